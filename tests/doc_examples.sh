#!/bin/bash
# The documents show the examples whole, as the tests run them: each code
# block marked "<!-- FILE, whole -->" must be FILE byte for byte, and each
# example must be shown so. A block copied once and left as the file
# moved on would show a program that no test runs.
# Arguments: the source folder, then the documents, below it.
set -euo pipefail
source=$1
shift
cd "$source"

fail() { echo "doc_examples: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shown=
for document in "$@"; do
  [ -f "$document" ] || fail "no $document"
  # Each marked block into a file of its own, its name the shown file's.
  awk -v out="$work" '
    copy && /^```$/ { copy = 0; close(file); next }
    copy { print > file; next }
    marked && /^```/ { copy = 1; marked = 0; printf "" > file; next }
    marked { print "a marked block that does not start at once: " name > "/dev/stderr"; exit 1 }
    match($0, /^<!-- [^ ,]+, whole -->$/) {
      name = substr($0, 6, length($0) - 16)
      file = name
      gsub("/", "%", file)
      file = out "/" file
      print name >> (out "/.names")
      marked = 1
    }' "$document" || fail "$document"
done
[ -f "$work/.names" ] || fail "no example shown whole in $*"
while read -r name; do
  [ -f "$name" ] || fail "a block shows $name, which is not there"
  cmp -s "$name" "$work/$(echo "$name" | tr / %)" ||
    fail "the block of $name is not the file as it stands:
$(diff "$name" "$work/$(echo "$name" | tr / %)")"
  shown="$shown $name"
done <"$work/.names"
for example in examples/receiver.c examples/receiver.py examples/receiver.cs; do
  [[ " $shown " == *" $example "* ]] || fail "no document shows $example whole"
done
echo "doc_examples:$shown shown whole"
