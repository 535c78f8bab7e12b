#!/bin/bash
# The README's desktop entry and MIME type, set up by its three commands
# in a home of the test's own, and opened as a file manager opens files:
# `gio open` finds the entry by the file's type and starts tarvcmd, and
# `gio launch` hands it two files at once (%F). Each name reaches
# tarvlisten whole. Run inside private_run's /dev/shm and runtime folder.
# Arguments: the source folder, tarvcmd, tarvlisten.
set -euo pipefail
source=$1 tarvcmd=$2 tarvlisten=$3

fail() { echo "desktop_entry: $*" >&2; exit 1; }

[ -n "${XDG_RUNTIME_DIR:-}" ] || fail "no runtime folder of the run's own"
work=$(mktemp -d)
listener=
trap '[ -z "$listener" ] || kill "$listener" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_DIRS=/usr/share
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/mime/packages" \
  "$XDG_CONFIG_HOME" "$work/bin"
cp "$source/examples/notes-open.desktop" "$XDG_DATA_HOME/applications/"
cp "$source/examples/notes.xml" "$XDG_DATA_HOME/mime/packages/"
ln -s "$tarvcmd" "$work/bin/tarvcmd"
export PATH=$work/bin:$PATH

desktop-file-validate "$XDG_DATA_HOME/applications/notes-open.desktop" ||
  fail "desktop-file-validate finds fault with the entry"
# As the README has them, for ~ the test's home.
update-mime-database ~/.local/share/mime
update-desktop-database ~/.local/share/applications
# The entry offers itself for the type, as a file manager's "Open With"
# lists it, before it is made the default.
grep -qx "text/x-note=notes-open.desktop;" \
  "$XDG_DATA_HOME/applications/mimeinfo.cache" ||
  fail "the desktop database has no entry for text/x-note"
xdg-mime default notes-open.desktop text/x-note
[ "$(xdg-mime query default text/x-note)" = notes-open.desktop ] ||
  fail "the entry is not the type's default: $(xdg-mime query default text/x-note)"

folder="$work/my notes"
mkdir "$folder"
# Text, as a note is: an empty file GIO takes for plain text, whatever
# its name.
for note in "a b.note" "naïve.note"; do
  echo "a note" >"$folder/$note"
done

# Opens as $@ does, and ends when tarvlisten has shown the command with
# the arguments $expected.
opened() {
  "$tarvlisten" --context --count 1 >"$work/out" 2>"$work/err" &
  listener=$!
  for _ in $(seq 200); do
    grep -q listening "$work/err" && break
    sleep 0.05
  done
  grep -q listening "$work/err" || fail "tarvlisten: $(cat "$work/err")"
  (cd "$folder" && "$@") >"$work/launch" 2>&1 ||
    fail "$* failed: $(cat "$work/launch")"
  wait "$listener" || fail "tarvlisten ended with $?: $(cat "$work/err")"
  listener=
  [[ " $(cat "$work/out") " == *" argc=$expected "* ]] ||
    fail "$* forwarded: $(cat "$work/out")"
}

shown=${folder// /\\x20}
expected="2 arg=open arg=$shown/a\\x20b.note"
opened gio open "$folder/a b.note"
expected="3 arg=open arg=$shown/a\\x20b.note arg=$shown/naïve.note"
opened gio launch "$XDG_DATA_HOME/applications/notes-open.desktop" \
  "$folder/a b.note" "$folder/naïve.note"
echo "desktop_entry: the entry opens a .note file, and hands two at once, each whole"
