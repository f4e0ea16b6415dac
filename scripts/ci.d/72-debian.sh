#!/usr/bin/env bash
# CI stage: the .deb as Debian expects it, on the package the private system
# installs (scripts/lib/private-system.sh):
# - lintian -I --pedantic reports no tag at all; what the package overrides
#   (packaging/linux/lintian-overrides) carries its reason there;
# - hardening-check on every ELF file of the package finds each hardening
#   feature dpkg-buildflags enables that it can see (PIE, stack protector,
#   fortified functions, read-only relocations, immediate binding); where it
#   finds no fortified call, lintian's finer check has the last word;
# - after dpkg -i, man shows the page of each program, and morvane-admin's
#   page says every line of the installed program's own help.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/private-system.sh
enter_private_system 72-debian "$0" "$@"

export LC_ALL=C
deb=${debs[0]}
overrides=packaging/linux/lintian-overrides

. scripts/lib/stage.sh

# ---- lintian
lintian -I --pedantic --show-overrides "$deb" >"$work/lintian" 2>&1 || true
tags=$(grep -E '^[EWIPX]: ' "$work/lintian" || true)
[[ -z $tags ]] || fail "lintian -I --pedantic on ${deb##*/}:"$'\n'"$tags"
note "lintian -I --pedantic: no tags; overridden, with the reasons in $overrides:"
sed -n 's/^O: /72-debian:   /p' "$work/lintian"

# ---- hardening-check on every ELF file
declare -A labels=(
  [pie]="Position Independent Executable" [stackprotector]="Stack protected" [fortify]="Fortify Source functions"
  [relro]="Read-only relocations" [bindnow]="Immediate binding" [stackclash]="Stack clash protection"
  [branch]="Control flow integrity")
mapfile -t enabled < <(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --query-features hardening |
  awk '/^Feature:/ { feature = $2 } /^Enabled: yes/ { print feature }')
root=$work/package
dpkg-deb -x "$deb" "$root"
elves=0
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' ') == 7f454c46 ]] || continue
  elves=$((elves + 1))
  path=${file#"$root"/}
  # Its exit status counts features dpkg-buildflags does not enable here.
  report=$(hardening-check "$file" || true)
  found=()
  for feature in "${enabled[@]}"; do
    label=${labels[$feature]:-}
    [[ -n $label ]] || continue # a compile-time check (format) leaves no trace in the file
    result=$(sed -n "s/^ $label: //p" <<<"$report")
    case $result in
      yes*) found+=("$feature") ;;
      "no, regular shared library (ignored)") found+=("$feature (a library)") ;;
      "no, only unprotected functions found!")
        # No call the compiler could check, or no -D_FORTIFY_SOURCE: only
        # lintian tells the two apart, as it knows which functions count
        # (hardening-check counts memcpy with a size known only at run
        # time). It found nothing, or an override says why.
        if grep -qxF "morvane: hardening-no-fortify-functions [$path]" "$overrides"; then
          found+=("$feature (no checked call: $overrides)")
        else
          found+=("$feature (no checked call: lintian finds none missing)")
        fi
        ;;
      *) fail "$path: hardening-check: $label: ${result:-not reported}"$'\n'"$report" ;;
    esac
  done
  note "$path: $(printf '%s, ' "${found[@]}" | sed 's/, $//')"
done < <(find "$root" -type f -print0 | sort -z)
((elves > 0)) || fail "no ELF file in ${deb##*/}"
note "hardening-check: $elves ELF files with every feature dpkg-buildflags enables (${enabled[*]})"

# ---- The manual pages, installed. Minimal images keep dpkg from installing
# manual pages; this /etc is the stage's own.
sed -i '\|^path-exclude=*/usr/share/man|d' /etc/dpkg/dpkg.cfg.d/* 2>/dev/null || true
private_install_package || fail "dpkg -i failed"
# page NAME SECTION: NAME's page, as man shows it, with white space squeezed.
page() {
  local name=$1 section=$2 where
  where=$(man -w "$name")
  [[ $where == "/usr/share/man/man$section/$name.$section.gz" ]] || fail "man -w $name: $where"
  MANWIDTH=80 man --warnings "$name" 2>"$work/man-warnings" | tr -s '[:space:]' ' '
  [[ ! -s $work/man-warnings ]] || fail "man $name warns: $(cat "$work/man-warnings")"
}
for entry in morvane:1 morvane-admin:8 morvane-connect:8 morvane-settings-helper:8; do
  name=${entry%:*} section=${entry#*:}
  shown=$(page "$name" "$section")
  upper=$(tr '[:lower:]' '[:upper:]' <<<"$name")
  [[ $shown == "$upper($section) "*" NAME $name - "* ]] || fail "man $name shows: ${shown:0:300}"
done
note "man shows morvane(1), morvane-admin(8), morvane-connect(8), morvane-settings-helper(8)"

# Every line of morvane-admin's help, and of each command's, is in its page:
# headings aside, which the page sets as its own, and the commands' NAME
# lines, which their subsections stand for.
admin_page=$(page morvane-admin 8)
commands=$(morvane-admin --help | sed -n '/^COMMANDS$/,/^[^ ]/{s/^    \([a-z][a-z-]*\)  .*/\1/p}')
lines=0
for command in "" $commands; do
  # shellcheck disable=SC2086 # no command: the tool's own page
  help=$(morvane-admin help $command)
  [[ -z $command ]] || help=$(sed '/^NAME$/,/^$/d' <<<"$help")
  [[ -z $command || $admin_page == *" morvane-admin $command Synopsis "* ]] ||
    fail "man morvane-admin has no subsection for $command"
  while IFS= read -r line; do
    [[ $line == " "* ]] || continue
    text=$(tr -s '[:space:]' ' ' <<<"$line")
    text=${text# }
    text=${text#- }
    text=${text% }
    [[ $admin_page == *"$text"* ]] || fail "man morvane-admin lacks this line of 'morvane-admin help $command': $text"
    lines=$((lines + 1))
  done <<<"$help"
done
note "man morvane-admin holds all $lines lines of the help of morvane-admin and its commands ($(wc -w <<<"$commands") commands)"
