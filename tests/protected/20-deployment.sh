# shellcheck shell=bash
# The administrator's tool on the deployment: `check` reports a settings file
# every user can read, `protect` takes only the file the helper reads and
# set-password keeps it protected; a template of another name is judged as
# the installed launcher, which takes it from its own folder, would.
# shellcheck disable=SC2015 # "check && check || fail" is meant
[[ $(stat -c '%a' "$settings") == 644 ]] || fail "the settings file did not start readable by all"
# The postinst leaves an unprotected deployment as it is.
dpkg-reconfigure morvane >/dev/null 2>&1
[[ $(stat -c '%U:%G %a' "$settings") == "root:root 644" ]] || fail "the postinst changed the settings file"

status=0
"$admin" check "$settings" >"$work/check.out" 2>&1 || status=$?
((status == 1)) && grep -q 'every user can read this file' "$work/check.out" ||
  fail "check does not report a file every user can read: $(cat "$work/check.out")"
cp examples/linux/morvane.ini "$work/other.ini"
status=0
"$admin" protect "$work/other.ini" >"$work/protect.out" 2>&1 || status=$?
((status == 1)) && [[ $(stat -c '%U:%G %a' "$work/other.ini") == "root:root 644" ]] ||
  fail "protect accepted a file the helper does not read"
"$admin" protect "$launcher_ini" >/dev/null
[[ $(stat -c '%U:%G %a' "$settings") == "root:$group 640" ]] || fail "protect left $(stat -c '%U:%G %a' "$settings")"
printf '%s\n' "$first_password" | "$admin" set-password "$launcher_ini" "$first"
[[ $(stat -c '%U:%G %a' "$settings") == "root:$group 640" ]] || fail "set-password unprotected the file"
[[ -L $launcher_ini ]] || fail "set-password replaced the launcher's link"
"$admin" check "$settings" >/dev/null || fail "check reports a protected deployment: $("$admin" check "$settings")"
note "protect: root:$group 0640, kept by set-password; check reports the readable file, not the protected one"

# A template of another name: the package links only logon.tpl into the
# launcher's folder; check says so, and the fix it names works.
cp /etc/morvane/logon.tpl /etc/morvane/vpn.tpl
sed -i 's/^skript=.*/skript=vpn.tpl/' "$settings"
for given in "$settings" "$launcher_ini"; do
  status=0
  "$admin" check "$given" >"$work/check.out" 2>&1 || status=$?
  ((status == 1)) &&
    grep -q "^$given: read by the installed launcher /usr/libexec/morvane/morvane, which takes its template from /usr/libexec/morvane/vpn.tpl$" "$work/check.out" &&
    grep -q "the template /usr/libexec/morvane/vpn.tpl can't be opened: Datei nicht gefunden.*ln -s /etc/morvane/vpn.tpl /usr/libexec/morvane/vpn.tpl" "$work/check.out" ||
    fail "check $given passes a template the installed launcher can't find: $(cat "$work/check.out")"
  "$admin" render "$given" "$first" >/dev/null 2>"$work/err" && fail "render $given works where the launcher would not"
  grep -q 'the launcher would stop with this message: Datei nicht gefunden' "$work/err" || fail "render: $(cat "$work/err")"
done
ln -s /etc/morvane/vpn.tpl /usr/libexec/morvane/vpn.tpl
"$admin" check "$settings" >"$work/check.out" 2>&1 || fail "check after the fix it names: $(cat "$work/check.out")"
rm /usr/libexec/morvane/vpn.tpl /etc/morvane/vpn.tpl
sed -i 's/^skript=.*/skript=logon.tpl/' "$settings"
note "skript=vpn.tpl: check and render judge it as the installed launcher does, and the fix check names works"
