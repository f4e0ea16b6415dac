# Turns one of our Markdown guides into the plain text the Windows packages
# install, which Notepad shows as it is:
#   awk -v shipped="admin-windows.md=README.txt reference.md=reference.txt" \
#       -f guide-to-text.awk GUIDE.md >GUIDE.txt
# - UTF-8 with a byte-order mark (older Notepads guess the code page without
#   one) and CR LF line ends;
# - "# Title" and "## Section" underlined with = and -, "### Part" with ~;
# - a link names its target as the reader finds it: a guide the package
#   ships by its file name there, another guide by its path in the source,
#   a section of the same guide by its text alone, a web address as it is
#   (a link whose text is the guide's name becomes that name alone);
# - a table becomes a list: each row an item led by its first cell, the
#   other cells under it, each named by its column's heading;
# - fenced code becomes code indented by four spaces; ** is dropped.
# Everything else stays as written, so a guide meant for this reads the same
# in both forms.

function out(line) {
  if (!started) { printf "\357\273\277"; started = 1 }
  printf "%s\r\n", line
}

function underline(text, char,    rule) {
  rule = text
  gsub(/./, char, rule)
  out(text)
  out(rule)
}

# The text a link [TEXT](TARGET) becomes.
function link_text(text, target,    file) {
  if (target ~ /^[a-z]+:/) return text " (" target ")"
  file = target
  sub(/#.*/, "", file)
  if (file == "" || file == current) return text
  sub(/.*\//, "", file)
  if (file in names) return text == target || text == file ? names[file] : text " (" names[file] ")"
  return text == target || text == file ? "docs/" file : text " (docs/" file ")"
}

function inline(line,    result, text, target, bang) {
  result = ""
  while (match(line, /!?\[[^]]*\]\([^)]*\)/)) {
    bang = substr(line, RSTART, 1) == "!"
    text = substr(line, RSTART + 1 + bang, RLENGTH - 1 - bang)
    target = text
    sub(/\]\(.*/, "", text)
    sub(/^[^]]*\]\(/, "", target)
    sub(/\)$/, "", target)
    result = result substr(line, 1, RSTART - 1) (bang ? "[picture: " text "]" : link_text(text, target))
    line = substr(line, RSTART + RLENGTH)
  }
  line = result line
  gsub(/\*\*/, "", line)
  return line
}

# The cells of a table row, in cells[1..n]; returns n. "\|" is a bar in a cell.
function split_row(line, cells,    n, i) {
  gsub(/\\\|/, "\001", line)
  sub(/^[ \t]*\|/, "", line)
  sub(/\|[ \t]*$/, "", line)
  n = split(line, cells, "|")
  for (i = 1; i <= n; i++) {
    gsub(/\001/, "|", cells[i])
    sub(/^[ \t]+/, "", cells[i])
    sub(/[ \t]+$/, "", cells[i])
    cells[i] = inline(cells[i])
  }
  return n
}

BEGIN {
  count = split(shipped, pairs, " ")
  for (i = 1; i <= count; i++) {
    split(pairs[i], pair, "=")
    names[pair[1]] = pair[2]
  }
  table = 0; fenced = 0
}

FNR == 1 {
  current = FILENAME
  sub(/.*\//, "", current)
}

{ sub(/\r$/, "") }

fenced {
  if ($0 ~ /^[ \t]*```/) { fenced = 0; next }
  out("    " $0)
  next
}

/^[ \t]*```/ { fenced = 1; next }

/^[ \t]*\|/ {
  if (table == 0) {
    columns = split_row($0, headings)
    table = 1
  } else if (table == 1 && $0 ~ /^[ \t]*\|[-:| \t]+\|?[ \t]*$/) {
    table = 2
  } else {
    n = split_row($0, cells)
    out("- " cells[1])
    for (i = 2; i <= n; i++) {
      if (cells[i] != "" && cells[i] != "—") out("  " headings[i] ": " cells[i])
    }
  }
  next
}

{ table = 0 }

/^# / { underline(inline(substr($0, 3)), "="); next }
/^## / { underline(inline(substr($0, 4)), "-"); next }
/^### / { underline(inline(substr($0, 5)), "~"); next }

{ out(inline($0)) }
