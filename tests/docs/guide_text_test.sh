#!/usr/bin/env bash
# The Windows packages' plain-text guides: the converter on a fixture
# (headings, links of each kind, code, a table with a bar in a cell), and
# the real guides converted as the packages convert them, judged as the
# package checks judge them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=../../scripts/lib/package-guides.sh
. "$source_dir/scripts/lib/package-guides.sh"

awk -v shipped="admin-windows.md=README.txt reference.md=reference.txt" \
  -f "$source_dir/packaging/windows/guide-to-text.awk" "$here/guide.md" >"$work/guide.txt"
[[ $(head -c 3 "$work/guide.txt" | od -An -tx1 | tr -d ' ') == efbbbf ]] || { echo "no byte-order mark"; exit 1; }
! grep -q $'[^\r]$\|^$' "$work/guide.txt" || { echo "a line without CR LF"; exit 1; }
diff <(tail -c +4 "$work/guide.txt" | tr -d '\r') "$here/guide.expected" || { echo "the text differs"; exit 1; }

names="admin-windows.md=README.txt reference.md=reference.txt security.md=security.txt"
for pair in $names; do
  awk -v shipped="$names" -f "$source_dir/packaging/windows/guide-to-text.awk" "$source_dir/docs/${pair%%=*}" \
    >"$work/${pair#*=}"
done
windows_guides_problems "$work" "$source_dir"
