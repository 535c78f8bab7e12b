# Test registration. Windows tests run through CMAKE_CROSSCOMPILING_EMULATOR
# (wine), in a private prefix inside the build tree that one set-up test
# creates before the rest run.

# How long any one test may take, in seconds.
set(TARV_TEST_TIMEOUT 300)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(TARV_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(TARV_TEST_ENVIRONMENT
    WINEPREFIX=${TARV_WINEPREFIX}
    WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=)
  add_test(NAME wine_prefix COMMAND wineboot --init)
  set_tests_properties(wine_prefix PROPERTIES
    ENVIRONMENT "${TARV_TEST_ENVIRONMENT}"
    FIXTURES_SETUP wine
    TIMEOUT ${TARV_TEST_TIMEOUT})
endif()

# Registers a test named `name` that runs the command after it.
function(tarv_add_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${TARV_TEST_TIMEOUT})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${TARV_TEST_ENVIRONMENT}"
      FIXTURES_REQUIRED wine)
  endif()
endfunction()
