# Test registration. Windows tests run through CMAKE_CROSSCOMPILING_EMULATOR
# (wine), in a private prefix inside the build tree that one set-up test
# creates before the rest run. The prefix is 64-bit, as nearly every
# user's Windows is, so the 32-bit programs run in it under WoW64. Wine
# takes each process's ANSI code page from the Unix locale it starts in,
# by name alone (the locale need not be installed): C.UTF-8 gives 1252,
# as on a Western Windows, and ja_JP.UTF-8 gives 932. File names outside
# ASCII take a locale that is there, as C.UTF-8 is in every glibc: in
# ja_JP.UTF-8, where none is installed, Wine makes none.

# How long any one test may take, in seconds.
set(TARV_TEST_TIMEOUT 300)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # Registers the fixture `fixture`: a test that opens the prefix `folder`
  # of the build tree, creating it the first time, and one that closes it
  # after the last test in it; sets `environment` to what a test needs to
  # run in it.
  function(tarv_wine_prefix folder fixture environment)
    set(settings
      WINEPREFIX=${CMAKE_BINARY_DIR}/${folder}
      WINEARCH=win64
      WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml=
      LC_ALL=C.UTF-8)
    set(script ${PROJECT_SOURCE_DIR}/tests/wine_prefix.sh)
    add_test(NAME ${fixture}_prefix COMMAND sh ${script} open)
    add_test(NAME ${fixture}_prefix_close COMMAND sh ${script} close)
    set_tests_properties(${fixture}_prefix ${fixture}_prefix_close PROPERTIES
      ENVIRONMENT "${settings}"
      TIMEOUT ${TARV_TEST_TIMEOUT})
    set_tests_properties(${fixture}_prefix PROPERTIES FIXTURES_SETUP ${fixture})
    set_tests_properties(${fixture}_prefix_close PROPERTIES
      FIXTURES_CLEANUP ${fixture})
    set(${environment} "${settings}" PARENT_SCOPE)
  endfunction()
  tarv_wine_prefix(wineprefix wine TARV_TEST_ENVIRONMENT)
endif()

# Registers a test named `name` that runs the command after it. A test
# program's own code builds with little optimization, and none under the
# sanitizers, which check it the same: it compiles in two thirds of the
# time, a fifth under the sanitizers, and runs about as fast, since its
# time goes to the code under test, which keeps the build's flags.
function(tarv_add_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${TARV_TEST_TIMEOUT})
  if(TARV_TESTS AND TARGET ${ARGV1})
    if(TARV_SANITIZE)
      target_compile_options(${ARGV1} PRIVATE -O0)
    else()
      target_compile_options(${ARGV1} PRIVATE -O1)
    endif()
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${TARV_TEST_ENVIRONMENT}"
      FIXTURES_REQUIRED wine)
  endif()
endfunction()
