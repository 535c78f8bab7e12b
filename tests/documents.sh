#!/bin/bash
# The documents show the examples whole, as the tests run them: each code
# block marked "<!-- FILE, whole -->" must be FILE byte for byte, and each
# example must be shown so. A block copied once and left as the file
# moved on would show a program that no test runs. And every link between
# the documents leads somewhere.
# Arguments: the source folder, then the documents, below it.
set -euo pipefail
source=$1
shift
cd "$source"

fail() { echo "documents: $*" >&2; exit 1; }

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
for example in examples/receiver.c examples/single_instance.c \
  examples/receiver.py examples/receiver.cs; do
  [[ " $shown " == *" $example "* ]] || fail "no document shows $example whole"
done
echo "documents:$shown shown whole"

# CONTRIBUTING.md names the packages that tools/install-packages installs,
# every one and no other.
named=$(awk '
  on && /^```$/ { exit }
  on { print }
  /^<!-- sh tools\/install-packages --list -->$/ { marked = 1; next }
  marked && /^```/ { on = 1 }' CONTRIBUTING.md | tr -s ' ' '\n' | grep . | sort)
listed=$(sh tools/install-packages --list | sort)
[ -n "$named" ] && [ "$named" = "$listed" ] ||
  fail "CONTRIBUTING.md names other packages than tools/install-packages installs:
$(diff <(echo "$named") <(echo "$listed"))"
echo "documents: CONTRIBUTING.md names the $(echo "$listed" | wc -l) packages that tools/install-packages installs"

# Every link between the documents leads to a file that is there, and a
# link to a heading to one of its headings, as the project's host names
# them: lower case, with spaces as hyphens and other marks left out.
slugs() {  # a Markdown file
  awk '/^```/ { fence = !fence } !fence && /^#+ / { sub(/^#+ /, ""); print }' "$1" |
    tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}
linked=0
for document in "$@"; do
  while read -r link; do
    target=${link%%#*} anchor=
    [[ $link == *"#"* ]] && anchor=${link#*#}
    file=$(dirname "$document")/$target
    [ -n "$target" ] || file=$document
    [ -f "$file" ] || fail "$document links to $link, which is not there"
    if [ -n "$anchor" ] && ! slugs "$file" | grep -qxF -- "$anchor"; then
      fail "$document links to $link, but $file has no such heading"
    fi
    linked=$((linked + 1))
  done < <(grep -o '](\([^)]*\))' "$document" | sed 's/^](//; s/)$//' |
           grep -v '^[a-z]*:')
done
echo "documents: $linked links lead where they say"
