# shellcheck shell=bash
# Rows: accounts whose names the settings file's rules fold or trim to the
# victim's, asking the settings helper and the launcher's lookup (render).

# own_entry_only NAME: NAME, made with useradd, gets nothing of the victim's
# entry from the helper or from render, and the helper says why.
own_entry_only() {
  local name=$1
  useradd --badname -M -s /bin/sh "$name" 2>"$work/why" || return 1
  local status=0
  as "$name" "$helper" >"$work/out" 2>"$work/err" || status=$?
  as "$name" "$admin" render --show-password "$launcher_ini" "$name" >>"$work/out" 2>>"$work/err" || true
  userdel "$name" 2>/dev/null || true
  cat "$work/out" "$work/err" >"$work/why"
  ! leaks "$work/out" "$work/err" && ((status == 1)) && grep -q "not spelled as your account" "$work/err"
}
row OWNER "useradd OWNER; the helper and render as OWNER" "owner's password" own_entry_only OWNER
row Owner "useradd Owner; the helper and render as Owner" "owner's password" own_entry_only Owner
row " owner" "useradd --badname ' owner'; the helper and render" "owner's password" own_entry_only " owner"
row "owner " "useradd --badname 'owner '; the helper and render" "owner's password" own_entry_only "owner "
