# The credentials and keys fixed at build time. A value not given is drawn at random when the
# build is first configured and kept in the cache, so no build accepts a value anyone could
# read in the tree; instances that share tokens must share one build's values.

# The cache, the generated header and the programs all hold the values: the build folder is
# its owner's only, whatever the umask that created it (a folder of an older build narrows on
# its next configure).
file(CHMOD "${CMAKE_BINARY_DIR}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Random text of LENGTH characters from ALPHABET, from the kernel's random source.
function(korvane_random_text out length alphabet)
  file(READ /dev/urandom bytes LIMIT ${length} HEX)
  string(LENGTH "${alphabet}" size)
  set(text "")
  math(EXPR last "${length} - 1")
  foreach(i RANGE ${last})
    math(EXPR at "${i} * 2")
    string(SUBSTRING "${bytes}" ${at} 2 byte)
    math(EXPR index "0x${byte} % ${size}")
    string(SUBSTRING "${alphabet}" ${index} 1 c)
    string(APPEND text "${c}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A GUID of version 4 as a generator writes it (lower-case hex, 8-4-4-4-12).
function(korvane_random_guid out)
  korvane_random_text(t 32 "0123456789abcdef")
  string(SUBSTRING "${t}" 0 8 a)
  string(SUBSTRING "${t}" 8 4 b)
  string(SUBSTRING "${t}" 12 3 c)
  string(SUBSTRING "${t}" 15 1 v)
  math(EXPR v "0x${v} % 4")
  string(SUBSTRING "89ab" ${v} 1 v)
  string(SUBSTRING "${t}" 16 3 d)
  string(SUBSTRING "${t}" 19 12 e)
  set(${out} "${a}-${b}-4${c}-${v}${d}-${e}" PARENT_SCOPE)
endfunction()

set(korvane_alnum "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")

# NAME gets a random VALUE_KIND value (TEXT LENGTH or GUID) in the cache unless it has one,
# and the value must have that form: it is written into a C++ literal and compared as typed.
# Values that earlier builds took by default and that stood in the tree, public therefore:
# a build directory still holding one draws a new value.
set(korvane_retired_secrets korvaneclient "Korvane#2026!" 3f2b7c1e-9a4d-4e8b-b6c2-5d1f0a7e9c34
    0c9e4a7b-2d1f-4b6a-9e3c-7a5d8f1b2c60 a7d3e9f1-4c2b-4e6d-8b1a-9f0c3e5d7b28 VeltraKorvaneDevelopmentKey2026!)

function(korvane_build_secret name kind length doc)
  if("$CACHE{${name}}" IN_LIST korvane_retired_secrets)
    message(WARNING "${name} held a value published with the sources; a new one is drawn")
    unset(${name} CACHE)
  endif()
  if(NOT DEFINED CACHE{${name}} OR "$CACHE{${name}}" STREQUAL "")
    if(kind STREQUAL "GUID")
      korvane_random_guid(value)
    else()
      korvane_random_text(value ${length} "${korvane_alnum}")
    endif()
    set(korvane_secrets_generated TRUE PARENT_SCOPE)
  else()
    set(value "$CACHE{${name}}")
  endif()
  # Typed and described also when given on the command line (readers look for ":STRING=").
  set(${name} "${value}" CACHE STRING "${doc}" FORCE)
  if(kind STREQUAL "GUID")
    string(REGEX REPLACE "[0-9A-Fa-f]" "x" shape "${value}")
    if(NOT shape STREQUAL "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx")
      message(FATAL_ERROR "${name} must be a GUID (8-4-4-4-12 hexadecimal digits)")
    endif()
  else()
    string(LENGTH "${value}" size)
    if(NOT size EQUAL ${length})
      message(FATAL_ERROR "${name} must have ${length} characters (it has ${size})")
    endif()
    # Printable ASCII without the quote and backslash of a C++ literal, and for the user no
    # colon (it ends the user name of Basic authentication).
    if(NOT value MATCHES "^[] !#-[^-~]+$" OR (name STREQUAL "KORVANE_AUTH_USER" AND value MATCHES ":"))
      message(FATAL_ERROR "${name} may hold printable ASCII characters other than \" and \\"
                          " (and, for the user, ':') only")
    endif()
  endif()
endfunction()

korvane_build_secret(KORVANE_AUTH_USER TEXT 13 "User name that /auth accepts (13 characters)")
korvane_build_secret(KORVANE_AUTH_PASSWORD TEXT 13 "Password that /auth accepts (13 characters)")
korvane_build_secret(KORVANE_CLIENT_SECRET GUID 0 "Client secret that /auth requires (GUID form)")
korvane_build_secret(KORVANE_MASTER_TOKEN GUID 0 "Token that is always valid (GUID form)")
korvane_build_secret(KORVANE_ADMIN_TOKEN GUID 0
  "Administrator token of /admin/getSQL and /admin/postSQL (GUID form)")
korvane_build_secret(KORVANE_AES_KEY TEXT 32 "AES-256 key text of the access tokens (32 characters)")
# A fingerprint of the six values that tells builds apart without showing them: the first 8
# hexadecimal digits of the SHA-256 of their lines NAME=value, in the order of the names (the
# README's upgrade step computes it from the kept cache lines the same way). The service prints
# it in its start line.
set(korvane_credentials "")
foreach(n KORVANE_ADMIN_TOKEN KORVANE_AES_KEY KORVANE_AUTH_PASSWORD KORVANE_AUTH_USER KORVANE_CLIENT_SECRET
          KORVANE_MASTER_TOKEN)
  string(APPEND korvane_credentials "${n}=$CACHE{${n}}\n")
endforeach()
string(SHA256 korvane_credentials_sha "${korvane_credentials}")
string(SUBSTRING "${korvane_credentials_sha}" 0 8 KORVANE_CREDENTIALS_FINGERPRINT)
message(STATUS "Fingerprint of the build-time credentials: ${KORVANE_CREDENTIALS_FINGERPRINT}")
if(korvane_secrets_generated)
  message(STATUS "Build-time credentials not given were drawn at random; they are in "
                 "${CMAKE_BINARY_DIR}/CMakeCache.txt (KORVANE_AUTH_USER and the others): keep a copy, "
                 "a new build folder draws new ones")
endif()
