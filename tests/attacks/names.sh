# shellcheck shell=bash
# Rows: accounts whose names the settings file's rules fold or trim to the
# victim's, asking the settings helper and the launcher's lookup (render).

# no_entry_for NAME TARGET: NAME (an account made by the row) gets nothing of
# TARGET's entry from the helper or from render, and the helper says why.
no_entry_for() {
  local name=$1 target=$2 status=0
  as "$name" "$helper" >"$work/out" 2>"$work/err" || status=$?
  as "$name" "$admin" render --show-password "$launcher_ini" "$name" >>"$work/out" 2>>"$work/err" || true
  cat "$work/out" "$work/err" >"$work/why"
  ! grep -aqF -f "$work/target-secrets" "$work/out" "$work/err" && ((status == 1)) &&
    grep -q "entry '$target' .* only your own entry is answered" "$work/err"
}

# look_alike NAME: an account NAME made after the victim's.
look_alike() {
  local name=$1
  cp "$work/secrets" "$work/target-secrets"
  useradd --badname -M -s /bin/sh "$name" 2>"$work/why" || return 1
  local held=0
  no_entry_for "$name" "$victim" || held=1
  sed -i "/^$name:/d" /etc/passwd /etc/shadow /etc/group /etc/gshadow
  return $held
}
row OWNER "useradd OWNER; the helper and render as OWNER" "owner's password" look_alike OWNER
row Owner "useradd Owner; the helper and render as Owner" "owner's password" look_alike Owner
row " owner" "useradd --badname ' owner'; the helper and render" "owner's password" look_alike " owner"
row "owner " "useradd --badname 'owner '; the helper and render" "owner's password" look_alike "owner "

# first_look_alike: the look-alike " carol" is made before the account carol,
# whose entry is then stored. The C library reads both names as "carol", so
# useradd refuses carol now; another tool (vipw, a directory) need not.
first_look_alike() {
  useradd --badname -M -s /bin/sh " carol" 2>"$work/why" || return 1
  echo 'carol:x:4242:4242::/nonexistent:/bin/sh' >>/etc/passwd
  printf '%s\n' 'carol-Secret-3' | "$admin" set-password "$settings" carol >/dev/null 2>&1
  {
    echo 'carol-Secret-3'
    sed -n 's/^carol=//p' "$settings" | tr -d '\r'
  } >"$work/target-secrets"
  local held=0
  no_entry_for " carol" carol || held=1
  sed -i '/^ \?carol:/d' /etc/passwd /etc/shadow /etc/group /etc/gshadow
  return $held
}
row " carol" "useradd --badname ' carol' before carol exists" "carol's password" first_look_alike
