# Fuzz targets. They are built only in a tree configured with clang and -DKORVANE_FUZZ=ON
# (scripts/fuzz does that); there every source is compiled for libFuzzer with ASan and UBSan.
# A target's seeds are the files in corpus/<name>/ beside its first source.
function(korvane_fuzz_target name)
  if(NOT KORVANE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LINK})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(korvane_fuzz ${name})
  list(GET F_SOURCES 0 first)
  get_filename_component(seeds ${first} DIRECTORY)
  set_property(GLOBAL APPEND PROPERTY KORVANE_FUZZ_TARGETS "${name} ${CMAKE_CURRENT_SOURCE_DIR}/${seeds}/corpus/${name}")
endfunction()
