# What the benchmark scripts share; sourced, with the script's own path
# as $1 and its arguments after it.

# The stand-in receivers publish the one name, so a run takes a /dev/shm
# (and a runtime folder, below) of its own where the system gives one (as root a mount namespace,
# otherwise a user namespace in which it is root): then it neither meets a
# real receiver nor a test run. The script starts again inside it.
if [ -z "${TARV_BENCH_PRIVATE_SHM:-}" ]; then
  namespace=(--mount --propagation unchanged)
  [ "$(id -u)" -eq 0 ] || namespace=(--user --map-root-user "${namespace[@]}")
  # In a chroot / need not be a mount point; then /dev/shm's own mount,
  # which the tmpfs goes onto, is made private.
  private_shm='{ mount --make-rprivate / 2>/dev/null ||
    mount --make-rprivate /dev/shm; } &&
    mount -t tmpfs -o mode=1777 tmpfs /dev/shm'
  if unshare "${namespace[@]}" sh -c "$private_shm" 2>/dev/null; then
    export TARV_BENCH_PRIVATE_SHM=1
    exec unshare "${namespace[@]}" sh -c "$private_shm"' && exec bash "$0" "$@"' \
      "$@"
  fi
  echo "$1: no namespace of its own here, so the stand-in receivers use" \
    "the machine's /dev/shm" >&2
fi
cd "$(dirname "$1")/.."
# The stand-in receivers make their object in the user's runtime folder,
# so the run has one of its own: in its own /dev/shm, or else in the build
# tree.
if [ -n "${TARV_BENCH_PRIVATE_SHM:-}" ]; then
  XDG_RUNTIME_DIR=/dev/shm/runtime
else
  XDG_RUNTIME_DIR=$PWD/build/bench-runtime
fi
mkdir -p "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
failed=0

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b / a }'; }

# A row of the table: figure, floor, floor's figure, tarvcmd's, ratio,
# bound or "" (the ratio, or with no ratio the figure, must not be over
# it).
row() {
  local verdict="" measured=${5:-$4}
  if [ -n "$6" ]; then
    if awk -v r="$measured" -v b="$6" 'BEGIN { exit !(r > b) }'; then
      verdict="<= $6 OVER"
      failed=1
    else
      verdict="<= $6 ok"
    fi
  fi
  printf '| %-38s | %-20s | %10s | %10s | %6s | %-10s |\n' \
    "$1" "$2" "$3" "$4" "$5" "$verdict"
}

machine() {
  echo "Machine: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
    "$(nproc) cores, Linux $(uname -r)$(command -v wine >/dev/null && echo ", $(wine --version)")"
}

have_wine() {
  command -v wine >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null
}

# A Wine prefix apart from the tests', whose objects are apart too.
enter_wine_prefix() {
  export WINEPREFIX="$PWD/build/mingw/bench-wineprefix" WINEARCH=win64 \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1
}

# Starts receiver $2... in the background, as $1 names it, and waits until
# it listens; its process id in $receiver.
start_receiver() {
  local log=$1 i
  shift
  "$@" >/dev/null 2>"$log" &
  receiver=$!
  for i in $(seq 200); do
    grep -q listening "$log" && return 0
    kill -0 "$receiver" 2>/dev/null || break
    sleep 0.05
  done
  cat "$log" >&2
  return 1
}
