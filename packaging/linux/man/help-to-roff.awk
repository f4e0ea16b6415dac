# Turns a page in the layout of morvane-admin's help into the body of a
# manual page (man(7) macros), so the help and the manual are one text:
#   HEADING                    a line at the left margin: a section
#       text                   four spaces in: filled paragraphs, split by
#                              blank lines (kept line by line in SYNOPSIS)
#       term   description     two or more spaces after a term: a tagged
#                              paragraph; deeper lines continue it
#       term                   a term alone, with its description on
#                      the lines below, further in: tagged as well
#         - item               a list item; deeper lines continue it
#           example            eight or more spaces in elsewhere: kept as is
#   .request                   a line starting with "." passes through
# Everything else is text: backslashes, hyphens and a leading dot or quote
# are escaped, so nothing in the help can become a request.

function escape(text) {
  gsub(/\\/, "\\\\e", text)
  gsub(/-/, "\\-", text)
  if (text ~ /^[.']/) text = "\\&" text
  return text
}

function end_example() {
  if (mode == "example") print ".fi\n.RE"
}

function indent_of(line) {
  match(line, /^ */)
  return RLENGTH
}

{ lines[NR] = $0 }

END {
  mode = ""; new_paragraph = 0; section = ""
  for (n = 1; n <= NR; n++) convert(lines[n], lines[n + 1])
  end_example()
}

function convert(line, next_line,    indent, text, words) {
  if (line ~ /^\./) {
    end_example()
    print line
    split(line, words, " ")
    if (words[1] == ".SH" || words[1] == ".I") {
      section = toupper(substr(line, length(words[1]) + 2))
      gsub(/"/, "", section)
    }
    mode = ""; new_paragraph = 0
    return
  }
  if (line ~ /^[ \t]*$/) {
    end_example()
    mode = ""; new_paragraph = 1
    return
  }
  if (line ~ /^[^ ]/) {
    end_example()
    print ".SH \"" line "\""
    section = line; mode = ""; new_paragraph = 0
    return
  }

  indent = indent_of(line)
  text = substr(line, indent + 1)
  sub(/[ \t]+$/, "", text)

  if (indent >= 8 && mode != "tagged" && mode != "item") {
    if (mode != "example") print ".RS 4\n.nf"
    mode = "example"
    print escape(substr(line, 9))
    return
  }
  end_example()
  if (indent > 4 && text ~ /^- /) {
    print ".IP \\(bu 2"
    print escape(substr(text, 3))
    mode = "item"
    return
  }
  if (indent > 4 && (mode == "tagged" || mode == "item" || mode == "paragraph")) {
    print escape(text)
    return
  }
  if (match(text, /[^ ]  +[^ ]/)) {
    print ".TP"
    print "\\fB" escape(substr(text, 1, RSTART)) "\\fR"
    print escape(substr(text, RSTART + RLENGTH - 1))
    mode = "tagged"; new_paragraph = 0
    return
  }
  if (indent_of(next_line) >= 12 && next_line !~ /^ *- /) {
    print ".TP"
    print "\\fB" escape(text) "\\fR"
    mode = "tagged"; new_paragraph = 0
    return
  }
  if (new_paragraph || mode == "tagged" || mode == "item") print ".PP"
  print escape(text)
  if (section == "SYNOPSIS") print ".br"
  mode = "paragraph"; new_paragraph = 0
}
