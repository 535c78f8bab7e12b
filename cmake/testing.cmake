# Test registration. Windows tests run through CMAKE_CROSSCOMPILING_EMULATOR
# (wine), in a private prefix inside the build tree that one set-up test
# creates before the rest run.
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
    TIMEOUT 300)
endif()

function(tarv_add_test target)
  add_test(NAME ${target} COMMAND ${target} ${ARGN})
  set_tests_properties(${target} PROPERTIES TIMEOUT 300)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "${TARV_TEST_ENVIRONMENT}"
      FIXTURES_REQUIRED wine)
  endif()
endfunction()
