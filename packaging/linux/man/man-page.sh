#!/usr/bin/env bash
# Writes a manual page, compressed as Debian installs them:
#   man-page.sh OUT.gz NAME SECTION VERSION DATE PAGE.txt
#   man-page.sh OUT.gz NAME SECTION VERSION DATE --help PROGRAM
# PAGE.txt is a page in the layout of morvane-admin's help (help-to-roff.awk);
# with --help the page is PROGRAM's own help: its main page, then the page of
# each command its COMMANDS section lists, as `PROGRAM help COMMAND` prints
# it, so the manual says what the program says.
set -euo pipefail

out=$1 name=$2 section=$3 version=$4 date=$5
shift 5
here=$(dirname "$0")

# command_pages PROGRAM: each command's page under a subsection of its own,
# its headings as labels, without its NAME (the subsection names it).
command_pages() {
  local program=$1 command title commands
  commands=$("$program" --help | sed -n '/^COMMANDS$/,/^[^ ]/{s/^    \([a-z][a-z-]*\)  .*/\1/p}')
  [[ -n $commands ]] || { echo "man-page.sh: $program --help lists no COMMANDS" >&2; exit 1; }
  for command in $commands; do
    title="${program##*/} $command"
    echo ".SS \"${title//-/\\-}\""
    "$program" help "$command" | sed -e '/^NAME$/,/^$/d' \
      -e 's/^\([A-Z]\)\([A-Z ]*\)$/.PP\n.I "\1\L\2"\n.br/'
  done
}

# help_page PROGRAM: the main page, with every command's page after its
# COMMANDS section.
help_page() {
  local program=$1 help split
  help=$("$program" --help)
  # shellcheck disable=SC2016 # awk's $0
  split='/^[^ ]/ { if (commands) past = 1; if ($0 == "COMMANDS") commands = 1 }'
  awk "$split !past" <<<"$help"
  command_pages "$program"
  awk "$split past" <<<"$help"
}

if [[ $1 == --help ]]; then
  text=$(help_page "$2")
else
  text=$(cat "$1")
fi
upper=$(tr '[:lower:]' '[:upper:]' <<<"$name")
case $section in
  1) manual="User Commands" ;;
  8) manual="System Administration" ;;
  *) manual="" ;;
esac
{
  printf '.TH %s %s "%s" "Morvane %s" "%s"\n' "${upper//-/\\-}" "$section" "$date" "$version" "$manual"
  # Commands and paths in the text break at no hyphen of their own, and
  # long paths leave no gaps in the lines before them.
  printf '.nh\n.ad l\n'
  awk -f "$here/help-to-roff.awk" <<<"$text"
} | gzip -9n >"$out.tmp"
mv "$out.tmp" "$out"
