#!/bin/bash
# A test build without GoogleTest says so and fails, rather than passing
# on no tests: configured with GoogleTest out of sight, the build warns
# and ctest fails, telling what to install.
# Arguments: the source folder.
set -euo pipefail
source=$1

fail() { echo "missing_framework: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DTARV_GOOGLETEST_DIR="$work/none" >"$work/configure.log" 2>&1 ||
  fail "configuring failed: $(cat "$work/configure.log")"
grep -q "GoogleTest is missing" "$work/configure.log" ||
  fail "configuring said nothing: $(cat "$work/configure.log")"
status=0
(cd "$work/build" && ctest --output-on-failure) >"$work/ctest.log" 2>&1 ||
  status=$?
[ "$status" != 0 ] || fail "ctest passed: $(cat "$work/ctest.log")"
grep -q "sh tools/install-packages libgtest-dev" "$work/ctest.log" ||
  fail "ctest did not say what to install: $(cat "$work/ctest.log")"
echo "missing_framework: without GoogleTest, ctest fails and says what to install"
