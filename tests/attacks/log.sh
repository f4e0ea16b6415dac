# shellcheck shell=bash
# Rows: what an account does to the protected mode or through the connect
# helper, and whether the administrator can see it afterwards. Each refusal of
# the settings helper and the connect helper, and each start of the VPN
# client, is an entry of the authentication log (authpriv) naming the
# account; a password never is. The log is the stage's own ($auth_log).

connect=/usr/libexec/morvane/morvane-connect
# The connect helper as the sample sudo rule enables it, for the attacker.
install -m 0440 examples/linux/sudoers /etc/sudoers.d/morvane
groupadd vpnusers
usermod -aG vpnusers "$attacker"
attacker_uid=$(id -u "$attacker")

# logged PATTERN: an entry matching the extended regex PATTERN reaches the
# log within 5 s; else the log's end is left in $work/why.
logged() {
  for _ in {1..50}; do
    grep -qE -- "$1" "$auth_log" && return 0
    sleep 0.1
  done
  { echo "no entry matching $1 in:"; tail -n 4 "$auth_log"; } >"$work/why"
  return 1
}

# helpers_entries_hold TEXT: whether an entry of either helper holds TEXT.
# (sudo's own entries show the command line it ran, whatever it holds.)
helpers_entries_hold() {
  grep -E 'morvane-(connect|settings-helper)\[' "$auth_log" | grep -qF -- "$1"
}

# helper_refusal_logged: the look-alike account OWNER asks the settings
# helper, is refused owner's entry, and the refusal names OWNER.
helper_refusal_logged() {
  useradd -M -s /bin/sh OWNER 2>"$work/why" || return 1
  local uid held=0
  uid=$(id -u OWNER)
  as OWNER "$helper" >/dev/null 2>&1 && held=1
  logged "^<84>.* morvane-settings-helper\[[0-9]+\]: refused 'OWNER' \(uid $uid\): the \[user\] entry '$victim' .* only your own entry is answered$" ||
    held=1
  userdel OWNER
  ! helpers_entries_hold "$victim_password" && return $held
}
row OWNER "the settings helper, as an account named like owner" "a refusal missing from the log" helper_refusal_logged

# connect_refusal_logged: an option as the site, through sudo.
connect_refusal_logged() {
  as "$attacker" sudo -n "$connect" "--script=/tmp/evil" "$victim" <<<"$attacker_password" >"$work/why" 2>&1 &&
    return 1
  logged "^<84>.* morvane-connect\[[0-9]+\]: refused '$attacker' \(uid $attacker_uid\) through sudo, 2 arguments '--script=/tmp/evil' '$victim': the site name '--script=/tmp/evil' is refused" &&
    ! helpers_entries_hold "$attacker_password"
}
row mallory "sudo morvane-connect --script=/tmp/evil owner" "a refusal missing from the log" connect_refusal_logged

# forged_entry_unlogged: a line end in the site name, followed by an entry
# of the attacker's making, stays in the one entry of the refusal.
forged_entry_unlogged() {
  local forged="refused 'root' (uid 0): forged by $attacker"
  as "$attacker" sudo -n "$connect" $'office\n'"$forged" "$victim" </dev/null >"$work/why" 2>&1 && return 1
  logged "morvane-connect\[[0-9]+\]: refused '$attacker' .* 2 arguments 'office\\\\x0arefused 'root'" &&
    ! grep -q "^$forged" "$auth_log"
}
row mallory "sudo morvane-connect \$'office\\n<an entry>' owner" "an entry of its own making" forged_entry_unlogged

# password_argument_unlogged: the password typed as a third argument.
password_argument_unlogged() {
  as "$attacker" sudo -n "$connect" office "$attacker" "$attacker_password" </dev/null >"$work/why" 2>&1 && return 1
  logged "^<84>.* morvane-connect\[[0-9]+\]: refused '$attacker' \(uid $attacker_uid\) through sudo, 3 arguments 'office' '$attacker' \(the rest not shown\): it takes exactly two arguments" &&
    ! helpers_entries_hold "$attacker_password"
}
row mallory "sudo morvane-connect office mallory PASSWORD" "the password in the log" password_argument_unlogged

# start_logged: a start of the client under another VPN user's name (the
# server, none here, judges the password; the log names who tried).
start_logged() {
  printf 'office https://127.0.0.1:9/ -\n' >/etc/morvane/sites
  as "$attacker" timeout 60 sudo -n "$connect" office "$victim" <<<"$attacker_password" >"$work/out" 2>&1 || true
  logged "^<85>.* morvane-connect\[[0-9]+\]: '$attacker' \(uid $attacker_uid\) through sudo: starting /usr/sbin/openconnect for the site office \(https://127.0.0.1:9/\) as the VPN user $victim$" &&
    ! helpers_entries_hold "$attacker_password"
}
row mallory "sudo morvane-connect office owner, the client started" "a start missing from the log" start_logged

note "the helpers' entries in the log, as an administrator reads them:"
grep -E 'morvane-(connect|settings-helper)\[' "$auth_log" | sed 's/^/55-attacks:     /'
