# The guides each package ships, checked where a package's files lie
# (sourced by 70-packages.sh and tests/windows/msi/check-msi.sh):
#   linux_guides_problems DOC_DIR SOURCE
#     /usr/share/doc/morvane of the .deb: README.md and docs/admin-linux.md,
#     reference.md and security.md, each as in SOURCE (LF line ends);
#   windows_guides_problems FOLDER SOURCE
#     the folder the .zip or the .msi installs: README.txt (the Windows
#     administrator's guide), reference.txt and security.txt, each the plain
#     text guide-to-text.awk makes of SOURCE's docs/ (UTF-8 with its
#     byte-order mark, CR LF line ends, no Markdown table or link left).
# Each prints one line per problem and returns 1 when there is one.

linux_guides_problems() {
  local doc=$1 source=$2 file found=0
  for file in README.md docs/admin-linux.md docs/reference.md docs/security.md; do
    if [[ ! -f $doc/$file ]]; then
      echo "$doc/$file: missing"
      found=1
    elif grep -q $'\r' "$doc/$file"; then
      echo "$doc/$file: has CR LF line ends, not a Linux text file's LF"
      found=1
    elif ! cmp -s "$doc/$file" "$source/$file"; then
      echo "$doc/$file: differs from $file in the source"
      found=1
    fi
  done
  return "$found"
}

windows_guides_problems() {
  local folder=$1 source=$2 pair guide text found=0
  local names="admin-windows.md=README.txt reference.md=reference.txt security.md=security.txt"
  for pair in $names; do
    guide=${pair%%=*} text=${pair#*=}
    if [[ ! -f $folder/$text ]]; then
      echo "$folder/$text: missing"
      found=1
      continue
    fi
    if [[ $(head -c 3 "$folder/$text" | od -An -tx1 | tr -d ' ') != efbbbf ]]; then
      echo "$folder/$text: no UTF-8 byte-order mark"
      found=1
    fi
    if grep -q $'[^\r]$\|^$' "$folder/$text"; then
      echo "$folder/$text: lines without CR LF"
      found=1
    fi
    if grep -q $'^[ \t]*|.*|\r$' "$folder/$text"; then
      echo "$folder/$text: holds a Markdown table"
      found=1
    fi
    # A link split over two lines is left as it is written.
    if grep -q '](' "$folder/$text"; then
      echo "$folder/$text: holds a Markdown link (split over two lines in docs/$guide?)"
      found=1
    fi
    if ! cmp -s "$folder/$text" <(awk -v shipped="$names" -f "$source/packaging/windows/guide-to-text.awk" \
      "$source/docs/$guide"); then
      echo "$folder/$text: is not the text of docs/$guide"
      found=1
    fi
  done
  return "$found"
}
