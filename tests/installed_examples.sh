#!/bin/bash
# The examples against the library as installed: the C receiver built
# once through CMake's find_package and once through pkg-config, and the
# Python receiver through ctypes. Each takes 45 forwards from tarvcmd in
# a row and must print every one, in order, and miss none. Each forward
# comes once the one before is printed, so that what a receiver prints
# speaks of it, not of how soon a busy machine woke it. In the
# single-instance applications, in C and in C# (built with Mono's mcs),
# the first instance receives and later ones hand over, or wait for its
# answer (below). The C and
# Python receivers, when stopped by a signal (the Python one by SIGHUP
# too), close their receivers, leave no object behind and end quietly; the
# Python one given no arguments prints its usage. Run inside private_run's
# /dev/shm and runtime folder.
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
# Every warning an error, and incompatible pointer types too, as GCC 14
# makes them: main's argv hands over without a cast.
strict=(-Wall -Wextra -Werror -Werror=incompatible-pointer-types)
# shellcheck disable=SC2086 # the flags are words
"$cc" "${strict[@]}" -o "$work/pkg-config-receiver" \
  "$source/examples/receiver.c" $flags || fail "the pkg-config build failed"

# private_run gives the run a runtime folder of its own, where the
# receivers make their object.
[ -n "${XDG_RUNTIME_DIR:-}" ] || fail "no runtime folder of the run's own"
object=$XDG_RUNTIME_DIR/TarvSharedValue

# Starts the receiver $@, as $name, and waits until it listens; its
# process id in $pid. A job of a script starts with SIGINT ignored, which
# Python and Mono keep; a user's Ctrl-C is not, so it is put back.
start() {
  local i
  LD_LIBRARY_PATH=$libdir LC_ALL=C.UTF-8 env --default-signal=INT "$@" \
    >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  for i in $(seq 200); do
    grep -q listening "$work/$name.err" && break
    sleep 0.05
  done
  grep -q listening "$work/$name.err" ||
    fail "$name: not listening: $(cat "$work/$name.err")"
}

# Waits, 5 s at the most, until $name has printed $1 commands: its lines
# but those of a command's context, each begun with two spaces.
printed() {
  local lines
  for _ in $(seq 1000); do
    mapfile -t lines < <(grep -v '^  ' "$work/$name.out")
    [ ${#lines[@]} -lt "$1" ] || return 0
    sleep 0.005
  done
}

# Ends when $name, started as $pid, ended with 0, printed the commands of
# $expected alone and missed nothing.
took_all() {
  wait "$pid" || fail "$name ended with $?: $(cat "$work/$name.err")"
  [ "$(grep -v '^  ' "$work/$name.out")"$'\n' = "$expected" ] ||
    fail "$name printed: $(cat "$work/$name.out")"
  ! grep -q missed "$work/$name.err" || fail "$name: $(cat "$work/$name.err")"
}

in_a_row() {  # name, receiver and its arguments before the count
  local name=$1 pid expected="" i
  shift
  start "$@" 45
  # A name outside ASCII, in UTF-8 as a UTF-8 system has it, arrives as
  # it went: in the command's text and in its context.
  for i in $(seq 45); do
    "$tarvcmd" forward "$i" "naïve ☃.txt"
    expected+="forward $i naïve ☃.txt"$'\n'
    printed "$i"
  done
  took_all
  # Each command's context after it: its arguments whole, and this folder.
  [ "$(grep -c "^  argument 2: " "$work/$name.out")" = 45 ] &&
    grep -qx "  argument 2: 45" "$work/$name.out" &&
    [ "$(grep -cx "  argument 3: naïve ☃.txt" "$work/$name.out")" = 45 ] &&
    [ "$(grep -cx "  folder: $(pwd -P)" "$work/$name.out")" = 45 ] ||
    fail "$name printed no context: $(cat "$work/$name.out")"
  echo "installed_examples: $name took all 45"
}

# A second receiver.py, refused, hands its words over whole to the first.
python_hands_over() {
  local name=python_hands_over pid expected="handed over python"$'\n'
  start python3 "$source/examples/receiver.py" "$library" 1
  LD_LIBRARY_PATH=$libdir python3 "$source/examples/receiver.py" "$library" 1 \
    "handed over" python 2>"$work/later.err" ||
    fail "the receiver.py that hands over ended with $?: $(cat "$work/later.err")"
  took_all
  grep -qx "  argument 1: handed over" "$work/$name.out" ||
    fail "$name got no whole argument: $(cat "$work/$name.out")"
  echo "installed_examples: a second receiver.py handed its words over whole"
}

stopped() {  # name, signal, receiver and its arguments before the count
  local name=$1 signal=$2 pid
  shift 2
  start "$@" 1000
  [ -e "$object" ] || fail "$name made no $object"
  kill "-$signal" "$pid"
  wait "$pid" || fail "$name ended with $? on SIG$signal: $(cat "$work/$name.err")"
  [ ! -e "$object" ] || fail "$name left $object behind after SIG$signal"
  [ "$(cat "$work/$name.err")" = "$(grep listening "$work/$name.err")" ] ||
    fail "$name said more on SIG$signal: $(cat "$work/$name.err")"
  echo "installed_examples: $name closed on SIG$signal, quietly"
}

# Starts a later instance with --wait, $@, in the background, as $held, and
# waits until $name, the first, has printed its command, the $1st: its last
# two words. One never answered ends after 20 s, with 124.
waiting() {
  local count=$1
  shift
  LD_LIBRARY_PATH=$libdir timeout 20 "$@" >"$work/waited.out" \
    2>"$work/waited.err" &
  held=$!
  expected+="${*: -2}"$'\n'
  printed "$count"
}

# Ends when the instance that waits, $held, ended with $1, having printed
# $2.
waited() {
  local status=0
  wait "$held" || status=$?
  [ "$status" = "$1" ] && [ "$(cat "$work/waited.out")" = "$2" ] ||
    fail "$name: the instance that waits ended with $status, printing:" \
      "$(cat "$work/waited.out" "$work/waited.err")"
}

# A single-instance application, the C one or the C# one under Mono: the
# first instance receives, and prints its own arguments first; each later
# one hands its arguments over, each whole, and ends with 0 once the first
# has taken them, between forwards from tarvcmd; a later one's "quit" ends the
# first, which leaves no object behind. A first one killed outright leaves
# its object, which the next first one takes over. A later one started with
# --wait prints the first's words and ends with its status: at once, the
# number of its arguments; for a command held, 0 once "release" comes; and
# one still held as the first quits is told that none comes, and ends with
# the status given for it.
single_instance() {  # name, that status, the program and its arguments
  local name=$1 unanswered=$2 pid expected i held
  shift 2
  later() {
    LD_LIBRARY_PATH=$libdir "$@" 2>"$work/later.err" ||
      fail "the instance that hands over ${*: -2} ended with $?: $(cat "$work/later.err")"
  }
  start "$@" killed
  kill -KILL "$pid"
  wait "$pid" || true
  [ -e "$object" ] || fail "$name killed left no object to take over"
  start "$@" first "of all"
  expected="first of all"$'\n'
  for i in $(seq 20); do
    if ((i % 2)); then
      later "$@" "handed over" "$i"
      expected+="handed over $i"$'\n'
    else
      "$tarvcmd" forward "$i"
      expected+="forward $i"$'\n'
    fi
    printed $((i + 1))
  done
  waiting 22 "$@" --wait "at once" 2
  waited 2 "took: at once 2"
  waiting 23 "$@" --wait hold "my file"
  kill -0 "$held" 2>/dev/null || fail "$name: a command held was answered"
  later "$@" release
  expected+="release"$'\n'
  waited 0 released
  waiting 25 "$@" --wait hold on
  later "$@" quit
  for _ in $(seq 1000); do
    [ -e "$object" ] || break
    sleep 0.005
  done
  [ ! -e "$object" ] || { kill -KILL "$pid"; fail "$name did not quit"; }
  waited "$unanswered" ""
  grep -qx ".*: no answer came: the receiver closed or ended first, or the command was stored over" \
    "$work/waited.err" ||
    fail "$name: one held at the quit was told: $(cat "$work/waited.err")"
  took_all
  [ "$(grep -cx "  argument 1: handed over" "$work/$name.out")" = 10 ] ||
    fail "$name got no whole arguments: $(cat "$work/$name.out")"
  echo "installed_examples: $name took a killed one's object over, its own" \
    "command and 20 more, 10 handed over whole, and answered those that" \
    "waited, at once, at a release and at the quit"
}

# A later instance with --wait, against tarvlisten as it stands in: given
# no answer, it takes the command, and the instance ends with 0 and
# prints nothing; given one, the instance prints its words and ends with
# its status.
waits_on_tarvlisten() {  # name, the program and its arguments
  local name=$1 pid expected held
  shift
  start "$prefix/bin/tarvlisten" --count 1
  expected=""
  waiting 1 "$@" --wait "to a" stand-in
  waited 0 ""
  took_all
  start "$prefix/bin/tarvlisten" --answer 7 --words "from a stand-in" --count 1
  expected=""
  waiting 1 "$@" --wait "to a" stand-in
  waited 7 "from a stand-in"
  took_all
  echo "installed_examples: $name waited on tarvlisten, which answered" \
    "none and then 7"
}

# The example of the library's man page, as installed: its C, built
# through pkg-config, takes a forward from tarvcmd. It closes on no
# signal, so it is killed, and the object it leaves is removed.
man_page_example() {
  local name=man_page pid
  zcat "$prefix/share/man/man3/tarv.3.gz" | awk '
    /^\.SH EXAMPLES/ { on = 1 }
    on && /^\.fi/ { exit }
    on && copy { gsub(/\\e/, "\\"); gsub(/\\-/, "-"); print }
    on && /^\.nf/ { copy = 1 }' >"$work/man_page.c"
  # shellcheck disable=SC2086 # the flags are words
  "$cc" "${strict[@]}" -o "$work/man_page" "$work/man_page.c" $flags ||
    fail "the man page's example does not build: $(cat "$work/man_page.c")"
  LD_LIBRARY_PATH=$libdir "$work/man_page" >"$work/$name.out" 2>&1 &
  pid=$!
  # It says nothing when it has begun to receive, and a command stored
  # while it starts may go by it: so the forward comes again until one
  # is printed.
  for _ in $(seq 100); do
    [ ! -s "$work/$name.out" ] || break
    "$tarvcmd" from the man page
    sleep 0.05
  done
  kill -KILL "$pid"
  wait "$pid" || true
  rm -f "$object"
  [ "$(head -n 1 "$work/$name.out")" = "from the man page" ] ||
    fail "the man page's example printed: $(cat "$work/$name.out")"
  echo "installed_examples: the man page's example took a forward"
}

command -v mcs >/dev/null && command -v mono >/dev/null ||
  fail "no mcs or mono: install Debian's mono-mcs and mono-runtime"
mcs -warnaserror -out:"$work/receiver.exe" "$source/examples/receiver.cs" \
  >"$work/mcs.log" 2>&1 || fail "mcs: $(cat "$work/mcs.log")"

in_a_row find_package "$work/cmake/receiver"
in_a_row pkg_config "$work/pkg-config-receiver"
in_a_row python python3 "$source/examples/receiver.py" "$library"
python_hands_over
# shellcheck disable=SC2086 # the flags are words
"$cc" "${strict[@]}" -o "$work/single_instance" \
  "$source/examples/single_instance.c" $flags ||
  fail "the single-instance example does not build"
single_instance c_single_instance 1 "$work/single_instance"
single_instance csharp 24 mono "$work/receiver.exe"
waits_on_tarvlisten c_waits "$work/single_instance"
waits_on_tarvlisten csharp_waits mono "$work/receiver.exe"
man_page_example
stopped c_interrupted INT "$work/cmake/receiver"
stopped c_terminated TERM "$work/cmake/receiver"
stopped python_interrupted INT python3 "$source/examples/receiver.py" "$library"
stopped python_terminated TERM python3 "$source/examples/receiver.py" "$library"
stopped python_hung_up HUP python3 "$source/examples/receiver.py" "$library"
# Given too few arguments, or a count that is none, it prints its usage
# and ends with 2, before it loads anything.
for arguments in "" "$library" "$library many"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  python3 "$source/examples/receiver.py" $arguments >"$work/usage.out" \
    2>"$work/usage.err" || status=$?
  [ "$status" = 2 ] && [ ! -s "$work/usage.out" ] &&
    [ "$(cat "$work/usage.err")" = \
      "usage: receiver.py LIBRARY COUNT [WORD...]" ] ||
    fail "receiver.py $arguments ended with $status: $(cat "$work/usage.err")"
done
echo "installed_examples: receiver.py without its arguments prints its usage"
