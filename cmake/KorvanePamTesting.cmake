# Tests of the credential check run their PAM calls under pam_wrapper, against a service of
# our own (the pam_matrix test module reading the password file named in PAM_MATRIX_PASSWD,
# which each test writes), never against the machine's accounts.
set(KORVANE_PAM_TEST_SERVICE "veltrakorvane-teste")
find_package(pam_wrapper QUIET)
if(pam_wrapper_FOUND OR PAM_WRAPPER_LIBRARY)
  set(KORVANE_PAM_TEST_SERVICE_DIR ${CMAKE_BINARY_DIR}/pam-test-services)
  file(WRITE ${KORVANE_PAM_TEST_SERVICE_DIR}/${KORVANE_PAM_TEST_SERVICE}
    "auth required ${PAM_WRAPPER_MODULE_DIR}/pam_matrix.so\n"
    "account required ${PAM_WRAPPER_MODULE_DIR}/pam_matrix.so\n")
  set(KORVANE_PAM_TEST_ENVIRONMENT
    "LD_PRELOAD=${PAM_WRAPPER_LIBRARY}"
    "PAM_WRAPPER=1"
    "PAM_WRAPPER_SERVICE_DIR=${KORVANE_PAM_TEST_SERVICE_DIR}")
  if(KORVANE_SANITIZE)
    # The sanitizer runtime cannot come first when pam_wrapper is preloaded, and deep
    # binding hides its interceptors.
    # (this pam_wrapper release reads the second name)
    list(APPEND KORVANE_PAM_TEST_ENVIRONMENT "PAM_WRAPPER_DISABLE_DEEPBIND=1" "UID_WRAPPER_DISABLE_DEEPBIND=1")
    if(NOT KORVANE_SANITIZE STREQUAL "thread")
      list(APPEND KORVANE_PAM_TEST_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"
        "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-libpam.supp:print_suppressions=0")
    endif()
  endif()
else()
  message(WARNING "pam_wrapper not found: the credential tests will be skipped")
  set(KORVANE_PAM_TEST_ENVIRONMENT "")
endif()
