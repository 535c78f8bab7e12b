#!/bin/bash
# The examples against the library as installed: the C receiver built
# once through CMake's find_package and once through pkg-config, and the
# Python receiver through ctypes. Each takes 45 forwards from tarvcmd in
# a row and must print every one, in order, and miss none. Each forward
# comes once the one before is printed, so that what a receiver prints
# speaks of it, not of how soon a busy machine woke it. Each, when stopped
# by a signal, closes its receiver and leaves no object behind. Run inside
# private_run's /dev/shm and runtime folder.
# Arguments: the build folder, the source folder, tarvcmd, the C compiler.
set -euo pipefail
build=$1 source=$2 tarvcmd=$3 cc=$4

fail() { echo "installed_examples: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
library=$(find "$prefix" -name libtarv.so.1)
[ -n "$library" ] || fail "no libtarv.so.1 installed"
libdir=$(dirname "$library")

cmake -S "$source/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >"$work/cmake.log" 2>&1 ||
  fail "find_package: $(cat "$work/cmake.log")"
cmake --build "$work/cmake" >"$work/build.log" 2>&1 ||
  fail "the find_package build: $(cat "$work/build.log")"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs tarv)
# shellcheck disable=SC2086 # the flags are words
"$cc" -Wall -Werror -o "$work/pkg-config-receiver" \
  "$source/examples/receiver.c" $flags || fail "the pkg-config build failed"

# private_run gives the run a runtime folder of its own, where the
# receivers make their object.
[ -n "${XDG_RUNTIME_DIR:-}" ] || fail "no runtime folder of the run's own"
object=$XDG_RUNTIME_DIR/TarvSharedValue

# Starts receiver $2... with the count $1, as $name, and waits until it
# listens; its process id in $pid. A job of a script starts with SIGINT
# ignored, which Python keeps; a user's Ctrl-C is not, so it is put back.
start() {
  local count=$1 i
  shift
  LD_LIBRARY_PATH=$libdir env --default-signal=INT "$@" "$count" \
    >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  for i in $(seq 200); do
    grep -q listening "$work/$name.err" && break
    sleep 0.05
  done
  grep -q listening "$work/$name.err" ||
    fail "$name: not listening: $(cat "$work/$name.err")"
}

in_a_row() {  # name, receiver and its arguments before the count
  local name=$1 pid expected="" i lines
  shift
  start 45 "$@"
  for i in $(seq 45); do
    "$tarvcmd" forward "$i"
    expected+="forward $i"$'\n'
    for _ in $(seq 1000); do
      mapfile -t lines < <(grep -v '^  ' "$work/$name.out")
      [ ${#lines[@]} -lt "$i" ] || break
      sleep 0.005
    done
  done
  wait "$pid" || fail "$name ended with $?: $(cat "$work/$name.err")"
  [ "$(grep -v '^  ' "$work/$name.out")"$'\n' = "$expected" ] ||
    fail "$name printed: $(cat "$work/$name.out")"
  # Each command's context after it: its arguments whole, and this folder.
  [ "$(grep -c "^  argument 2: " "$work/$name.out")" = 45 ] &&
    grep -qx "  argument 2: 45" "$work/$name.out" &&
    [ "$(grep -cx "  folder: $(pwd -P)" "$work/$name.out")" = 45 ] ||
    fail "$name printed no context: $(cat "$work/$name.out")"
  ! grep -q missed "$work/$name.err" || fail "$name: $(cat "$work/$name.err")"
  echo "installed_examples: $name took all 45"
}

stopped() {  # name, signal, receiver and its arguments before the count
  local name=$1 signal=$2 pid
  shift 2
  start 1000 "$@"
  [ -e "$object" ] || fail "$name made no $object"
  kill "-$signal" "$pid"
  wait "$pid" || true
  [ ! -e "$object" ] || fail "$name left $object behind after SIG$signal"
  echo "installed_examples: $name closed on SIG$signal"
}
in_a_row find_package "$work/cmake/receiver"
in_a_row pkg_config "$work/pkg-config-receiver"
in_a_row python python3 "$source/examples/receiver.py" "$library"
stopped c_interrupted INT "$work/cmake/receiver"
stopped c_terminated TERM "$work/cmake/receiver"
stopped python_interrupted INT python3 "$source/examples/receiver.py" "$library"
