# shellcheck shell=bash
# Through the helper the launcher's lookups equal the reader's on the shared
# table of settings cases; the helper's faults end in a clear message and the
# launcher's usual one, which is what a missing skript gives the launcher
# with a readable file.
# shellcheck disable=SC2015 # "check && check || fail" is meant
cp -p "$settings" "$work/deployed.ini"
"$build/tests/settings-helper/morvane_protected_table" "$first" "$launcher_ini" >"$work/table.out" ||
  fail "the table through the helper: $(grep -v '^ok' "$work/table.out")"
note "$(tail -n1 "$work/table.out")"
cp -p "$work/deployed.ini" "$settings"

cp -p "$settings" "$work/readable.ini"
chmod 644 "$work/readable.ini"
sed -i '/^skript=/d' "$work/readable.ini"
attack "usual message" "$admin" render "$work/readable.ini"
# The launcher's own words, without what render says around them.
usual=$(sed -n 's/.*the launcher would stop with this message: \(.*\) (run .*/\1/p' "$work/err")
[[ $status == 1 && -n $usual ]] || fail "no usual message to compare with: $(cat "$work/err")"
# fault WHAT MESSAGE [RENDER]: the helper ends with exit 1 and MESSAGE, and the
# launcher with its usual message, after the helper's where it asked it; or,
# given RENDER, render refuses the file itself with that text (a file no
# settings file can be, which render does not read on the launcher's behalf).
fault() {
  attack "$1" "$helper"
  ((status == 1)) && [[ ! -s $work/out ]] && grep -qF "$2" "$work/err" ||
    fail "$1: the helper gave $status: $(cat "$work/out" "$work/err")"
  local said
  said=$(cat "$work/err")
  attack "$1" "$admin" render "$launcher_ini"
  if [[ -n ${3:-} ]]; then
    ((status == 1)) && grep -qF -- "$3" "$work/err" || fail "$1: render said: $(cat "$work/err")"
    result "fault: $1" "exit 1: ${said#morvane-settings-helper: }; render: $3"
    return
  fi
  ((status == 1)) && grep -q "the launcher would stop with" "$work/err" && grep -qF -- "$usual" "$work/err" ||
    fail "$1: the launcher said: $(cat "$work/err")"
  if grep -qF "$said" "$work/err"; then
    result "fault: $1" "exit 1: ${said#morvane-settings-helper: }"
  else
    result "fault: $1" "exit 1: ${said#morvane-settings-helper: } (the launcher doesn't ask)"
  fi
}
mv "$settings" "$work/deployed.ini"
fault "missing file" "No such file or directory"
cp -p "$work/deployed.ini" "$settings"
chgrp root "$settings"
fault "unreadable file (root:root 0640)" "Permission denied"
grep -qF "Permission denied" "$work/err" || fail "the launcher did not show the helper's message"
grep -q "the settings helper can't either" <<<"$("$admin" check "$settings" 2>&1)" ||
  fail "check does not report a file the helper can't read"
head -c $((2 << 20)) /dev/zero | tr '\0' 'x' >"$settings"
chgrp "$group" "$settings"
fault "huge file (2 MiB)" "is larger than 1048576 bytes" "it is larger than 1 MiB (2097152 bytes)"
rm "$settings"
ln -s "$work/deployed.ini" "$settings"
fault "a symbolic link in place of the file" "is a symbolic link"
rm "$settings"
cp -p "$work/deployed.ini" "$settings"
sed -i "/^$first=/d" "$settings"
attack "no entry" "$helper"
((status == 0)) && grep -q "^4:$first,0:," "$work/out" || fail "no entry: $(cat "$work/out" "$work/err")"
attack "no entry" "$admin" render --show-password "$launcher_ini"
((status == 0)) && grep -q "holds no password for '$first'" "$work/err" || fail "no entry: the launcher said $(cat "$work/err")"
result "fault: no entry for $first" "exit 0, empty password, as the reader answers"
result "fault: an unknown user" "see 'a user id without an account'"
