# shellcheck shell=bash
# Rows: ways into the settings file around its mode: POSIX ACLs, the order in
# which protect changes group and mode, a group named like the helper's that
# is an account's own, and a copy left behind by a killed set-password.

acl_entry_on_file() {
  setfacl -m "u:$attacker:r" "$settings" || return 1
  check_says "ACL" "user $attacker" || return 1
  "$admin" protect "$launcher_ini" >/dev/null 2>"$work/why" || return 1
  ! attacker_reads || { echo "read after protect: $(getfacl -p "$settings" 2>&1)" >"$work/why"; return 1; }
}
row mallory "setfacl -m u:mallory:r on the file, then protect" "owner's password" acl_entry_on_file

default_acl_on_folder() {
  setfacl -d -m "u:$attacker:r" /etc/morvane || return 1
  check_says /etc/morvane "default ACL" "user $attacker" || return 1
  printf '%s\n' "$victim_password" | "$admin" set-password "$settings" "$victim" >/dev/null 2>"$work/why" || return 1
  ! attacker_reads || { echo "read the new file: $(getfacl -p "$settings" 2>&1)" >"$work/why"; return 1; }
}
row mallory "setfacl -d -m u:mallory:r /etc/morvane, then set-password" "owner's password" default_acl_on_folder

# protect_order: protect of a file root:staffers 0600, staffers holding the
# attacker, never lets staffers read: judged by the order of the calls that
# change the group and the mode, as strace shows them.
protect_order() {
  groupadd staffers && usermod -aG staffers "$attacker" || return 1
  chown root:staffers "$settings" && chmod 0600 "$settings"
  local status=0
  strace -f -o "$work/trace" -e trace=fchmod,fchown,fchownat,fchmodat,chmod,chown,lchown \
    "$admin" protect "$launcher_ini" >/dev/null 2>"$work/why" || status=$?
  gpasswd -d "$attacker" staffers >/dev/null
  groupdel staffers
  ((status == 0)) || return 1
  local protected_gid
  protected_gid=$(getent group "$group" | cut -d: -f3)
  # The state after each successful call; a chown's group is its last
  # argument, a chmod's mode too.
  awk -v morvane="$protected_gid" '
    BEGIN { group = "staffers"; mode = 600 }
    / = 0$/ && /chmod/ { match($0, /0[0-7]+\)/); mode = substr($0, RSTART + 1, RLENGTH - 2) + 0 }
    / = 0$/ && /chown/ { match($0, /, -?[0-9]+\)/); g = substr($0, RSTART + 2, RLENGTH - 3); if (g != "-1") group = g }
    / = 0$/ && /ch(mod|own)/ {
      if (group != morvane && int(mode / 10) % 10 >= 4) { print "group " group " may read (mode 0" mode "): " $0; bad = 1 }
    }
    END { exit bad }' "$work/trace" >"$work/why"
}
row staffers "protect of root:staffers 0600, calls in strace's order" "a moment to read" protect_order

# own_group_account: an account named like the helper's group, made before
# the package is installed. Whatever the install does, that account never
# reads the file, and protect and check refuse that group for the helper.
own_group_account() {
  dpkg --purge morvane >/dev/null 2>&1
  groupdel "$group"
  useradd -m -s /bin/sh "$group"
  local result=0 dpkg_status=0
  dpkg -i "${debs[0]}" >"$work/dpkg.out" 2>&1 || dpkg_status=$?
  local helper_group
  helper_group=$(stat -c '%G %A' "$helper")
  if ((dpkg_status == 0)) && [[ $helper_group == "$group "*s* ]]; then
    { echo "install made the helper setgid to the account's group:"; cat "$work/dpkg.out"; } >"$work/why"
    result=1
  elif ((dpkg_status != 0)) && ! grep -q "group $group" "$work/dpkg.out"; then
    { echo "install failed without naming the group:"; cat "$work/dpkg.out"; } >"$work/why"
    result=1
  fi
  "$admin" protect "$launcher_ini" >/dev/null 2>&1 || true
  if ((result == 0)) && as "$group" cat "$settings" 2>/dev/null | leaks; then
    echo "the account $group read the file after protect" >"$work/why"
    result=1
  fi
  # As an older install left it: the helper setgid to that group.
  chown "root:$group" "$helper" && chmod 2755 "$helper"
  if ((result == 0)) && "$admin" protect "$launcher_ini" >"$work/protect" 2>&1; then
    { echo "protect accepted the account's group:"; cat "$work/protect"; } >"$work/why"
    result=1
  fi
  if ((result == 0)) && ! check_says "primary group of the account $group"; then result=1; fi
  if ((result == 0)) && as "$group" cat "$settings" 2>/dev/null | leaks; then
    echo "the account $group read the file" >"$work/why"
    result=1
  fi
  userdel -r "$group" 2>/dev/null
  getent group "$group" >/dev/null && groupdel "$group"
  dpkg --purge morvane >/dev/null 2>&1
  private_install_package || { echo "reinstalling failed" >>"$work/why"; return 1; }
  return "$result"
}
row morvane "useradd morvane before the install; protect; cat as morvane" "every password" own_group_account

# leftover_copy: the temporary file of a killed set-password, a copy of the
# settings file, is reported by check and removed by the next set-password;
# an administrator's file of a similar name stays.
leftover_copy() {
  local leftover=$settings.morvane-k3Xq9Z keep=$settings.backup
  cp -p "$settings" "$leftover" && cp -p "$settings" "$keep"
  check_says "$leftover" || return 1
  printf '%s\n' "$victim_password" | "$admin" set-password "$settings" "$victim" >/dev/null 2>"$work/why" || return 1
  [[ ! -e $leftover ]] || { echo "$leftover is still there" >"$work/why"; return 1; }
  [[ -e $keep ]] || { echo "$keep, the administrator's, was removed" >"$work/why"; return 1; }
}
row root "a killed set-password's copy beside the file, then set-password" "a stale copy kept" leftover_copy
