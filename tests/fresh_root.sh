#!/bin/bash
# The README's install steps, as a new user runs them: on a fresh Debian
# root made by mmdebstrap (minbase, nothing else), as root, in a chroot
# with a /proc, a /dev and a /dev/shm of its own, each block of the
# README marked "fresh root" run as it is written, in order, with the
# sources' address standing for a clone of these sources as they are now.
# After the packages: the programs on PATH, a command from tarvcmd at
# tarvlisten, and the library's man page's example built by each of its
# build lines and run; after the install below /usr/local: the same
# example built and run again. Then the demo. Its own root, mounts and
# processes, in namespaces of its own, so that two runs side by side
# never meet and nothing is left when it ends. Needs root, mmdebstrap and
# Debian's mirror; run otherwise, it says so and checks nothing.
# Arguments: the source folder.
set -euo pipefail
source=$1

fail() { echo "fresh_root: $*" >&2; exit 1; }

if [ "$(id -u)" != 0 ]; then
  echo "fresh_root: not root, so no fresh root to try the README in: checks nothing"
  exit 0
fi
command -v mmdebstrap >/dev/null ||
  fail "no mmdebstrap: sh tools/install-packages mmdebstrap"

work=$(mktemp -d)
bound=
cleanup() {
  [ -z "$bound" ] || umount "$work" || true
  # The mounts went with their namespace; should one be left, nothing
  # below it is removed.
  if grep -q " $work/" /proc/self/mountinfo; then
    echo "fresh_root: mounts left below $work; not removed" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
root=$work/root

# The blocks, in order: each a fenced block right after its mark.
steps=$(awk '
  copy && /^```$/ { copy = 0; print "# end of " name; next }
  copy { print; next }
  marked && /^```sh$/ { copy = 1; marked = 0; print "# " name; next }
  marked { print "a fresh root mark with no sh block after it: " name > "/dev/stderr"; exit 1 }
  /^<!-- fresh root: [^>]* -->$/ { name = $0; marked = 1 }' "$source/README.md")
for block in "the sources" "the packages" "without the packages" "the demo"; do
  grep -qx "# <!-- fresh root: $block -->" <<<"$steps" ||
    fail "the README marks no block as \"fresh root: $block\""
done
address="<this repository's address>"
grep -qF "git clone $address tarvcmd" <<<"$steps" ||
  fail "the README's steps clone from no \"$address\""
steps=${steps//"$address"//srv/tarvcmd}

# The suite of this system, from the mirror that its apt uses.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
  awk -v suite="$suite" '$2 == suite { print $1; exit }')
mirror=${mirror:-http://deb.debian.org/debian/}
mmdebstrap --quiet --variant=minbase "$suite" "$root" "deb $mirror $suite main" \
  </dev/null >"$work/mmdebstrap.log" 2>&1 ||
  fail "mmdebstrap failed: $(tail -20 "$work/mmdebstrap.log")"

# These sources as they are now, tracked and new files alike, as one
# commit of a repository of their own in the root.
mkdir -p "$root/srv/tarvcmd"
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    [ -e "$file" ] && cp -a --parents "$file" "$root/srv/tarvcmd/"
  done)
git -C "$root/srv/tarvcmd" init -q
git -C "$root/srv/tarvcmd" add -A
GIT_AUTHOR_NAME=fresh GIT_AUTHOR_EMAIL=fresh@root GIT_COMMITTER_NAME=fresh \
  GIT_COMMITTER_EMAIL=fresh@root git -C "$root/srv/tarvcmd" commit -qm sources

# The man page's example, as installed, built by the command $@ and run:
# it takes one forward from tarvcmd.
cat >"$root/root/man-page-example" <<'EOF'
set -eu
zcat "$1" | awk '
  /^\.SH EXAMPLES/ { on = 1 }
  on && /^\.fi/ { exit }
  on && copy { gsub(/\\e/, "\\"); gsub(/\\-/, "-"); print }
  on && /^\.nf/ { copy = 1 }' >/tmp/receiver.c
shift
(cd /tmp && "$@" -o /tmp/receiver)
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
/tmp/receiver >/tmp/receiver.out 2>&1 &
for _ in $(seq 100); do
  [ ! -s /tmp/receiver.out ] || break
  tarvcmd from the man page
  sleep 0.05
done
kill -KILL $! 2>/dev/null || true
wait $! 2>/dev/null || true
[ "$(head -n 1 /tmp/receiver.out)" = "from the man page" ] || {
  echo "the example built by $* printed: $(cat /tmp/receiver.out)" >&2
  exit 1
}
echo "fresh_root: the man page's example, built by $*, took a forward"
EOF

{
  echo 'set -eu'
  echo 'cd /root'
  awk '/^# <!-- fresh root: the packages -->$/ { exit } { print }' <<<"$steps"
  awk '/^# <!-- fresh root: the packages -->$/ { on = 1 }
       on { print } /^# end of <!-- fresh root: the packages -->$/ { exit }' <<<"$steps"
  cat <<'EOF'
# The programs on PATH, their man pages, and a command that arrives.
[ "$(command -v tarvcmd)" = /usr/bin/tarvcmd ] &&
  [ "$(command -v tarvlisten)" = /usr/bin/tarvlisten ] &&
  [ -f /usr/share/man/man1/tarvcmd.1.gz ] || {
  echo "the packages put no programs on PATH" >&2
  exit 1
}
(
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  tarvlisten --count 1 >/tmp/listened 2>/tmp/listening &
  for _ in $(seq 100); do
    grep -q listening /tmp/listening && break
    sleep 0.05
  done
  tarvcmd hello from the packages
  wait $!
)
[ "$(cat /tmp/listened)" = "hello from the packages" ] || {
  echo "tarvlisten got: $(cat /tmp/listened)" >&2
  exit 1
}
echo "fresh_root: the packages' tarvcmd reached their tarvlisten"
page=/usr/share/man/man3/tarv.3.gz
sh /root/man-page-example "$page" cc receiver.c -ltarv
sh /root/man-page-example "$page" cc receiver.c -l:libtarv.a -lstdc++
! ldd /tmp/receiver | grep -q libtarv || {
  echo "the static build loads libtarv: $(ldd /tmp/receiver)" >&2
  exit 1
}
apt-get remove -y tarvcmd libtarv1 libtarv-dev >/dev/null
EOF
  awk '/^# <!-- fresh root: without the packages -->$/ { on = 1 }
       on { print } /^# end of <!-- fresh root: without the packages -->$/ { exit }' <<<"$steps"
  cat <<'EOF'
sh /root/man-page-example /usr/local/share/man/man3/tarv.3.gz cc receiver.c -ltarv
EOF
  awk '/^# <!-- fresh root: the demo -->$/ { on = 1 }
       on { print } /^# end of <!-- fresh root: the demo -->$/ { exit }' <<<"$steps"
  echo 'echo "fresh_root: the README ran to its end"'
} >"$root/root/steps"

cp /etc/resolv.conf "$root/etc/resolv.conf"
# A mount namespace and a process namespace of its own: the mounts and
# every process the steps leave go with it. Where / is no mount point, as
# in a chroot, unshare cannot make the mounts below it private; the work
# folder, bound onto itself, is a mount that can be made so.
propagation=private
if ! mountpoint -q /; then
  mount --bind "$work" "$work"
  bound=1
  propagation=unchanged
fi
status=0
unshare --mount --propagation "$propagation" --pid --fork --kill-child sh -c '
  root=$1
  [ -z "$2" ] || mount --make-rprivate "$2"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
    sh -x /root/steps' sh "$root" "${bound:+$work}" </dev/null \
  >"$work/steps.log" 2>&1 || status=$?
grep '^fresh_root: ' "$work/steps.log" || true
[ "$status" = 0 ] || fail "the README's steps failed ($status):
$(grep -v '^fresh_root: ' "$work/steps.log" | tail -40)"
