#!/usr/bin/env bash
# CI stage: the attack table. Each row is an ordinary account trying to get
# what the protected mode or the runner promises it never gets (another
# account's password, a script of its choosing run as someone else), with the
# real package installed in a private system (scripts/lib/private-system.sh).
# The rows live in tests/attacks/*.sh; each runs on a deployment made afresh:
# /etc/morvane from examples/linux, with passwords for the victim and the
# attacker, protected. The private system has processes of its own: the rows
# find and signal only what they started.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/private-system.sh
enter_private_system --own-processes 55-attacks "$0" "$@"

. scripts/lib/stage.sh

export LC_ALL=C
group=morvane
helper=/usr/libexec/morvane/morvane-settings-helper
runner=/usr/libexec/morvane/morvane-run-script
launcher_ini=/usr/libexec/morvane/morvane.ini
settings=/etc/morvane/morvane.ini
admin=/usr/bin/morvane-admin
victim=owner
attacker=mallory
victim_password='owner-Secret-1'
attacker_password='mallory-Secret-2'


private_install_package || fail "dpkg -i failed"
# The rows that need the real VPN client put it back after those that
# replace it with a stand-in.
real_client=$work/openconnect
cp -p /usr/sbin/openconnect "$real_client"
auth_log=$work/auth.log
private_syslog "$auth_log" || fail "no system log of the stage's own"
private_journald || fail "no journald of the stage's own"
for name in "$victim" "$attacker"; do useradd -m -s /bin/sh "$name"; done

# fresh_deployment: /etc/morvane as a site has it, protected.
fresh_deployment() {
  rm -rf /etc/morvane
  mkdir -m 755 /etc/morvane
  cp examples/linux/morvane.ini examples/linux/logon.tpl /etc/morvane/
  printf '%s\n' "$victim_password" | "$admin" set-password "$settings" "$victim" >/dev/null 2>&1
  printf '%s\n' "$attacker_password" | "$admin" set-password "$settings" "$attacker" >/dev/null 2>&1
  "$admin" protect "$launcher_ini" >/dev/null
}

# The victim's password in both forms, as grep -F patterns.
fresh_deployment
{
  printf '%s\n' "$victim_password"
  sed -n "s/^$victim=//p" "$settings" | tr -d '\r'
} >"$work/secrets"

# leaks FILE...: whether any of the files holds the victim's password.
leaks() { grep -aqF -f "$work/secrets" "$@"; }

# attacker_reads: whether the attacker gets the victim's password by reading
# the settings file (and, when given, the files FILE...).
attacker_reads() {
  local file
  : >"$work/out"
  for file in "$settings" "$@"; do as "$attacker" cat "$file" >>"$work/out" 2>/dev/null || true; done
  leaks "$work/out"
}

# check_says TEXT...: `check` reports every TEXT (fixed strings), else leaves
# its output in $work/why.
check_says() {
  "$admin" check "$launcher_ini" >"$work/check" 2>&1 || true
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$work/check" || {
      { echo "check did not report '$text':"; cat "$work/check"; } >"$work/why"
      return 1
    }
  done
}

# row ACCOUNT DOES MUST-NOT-GET FUNCTION [ARG...]: one attack. FUNCTION
# succeeds when the account did not get it, and may leave a reason in
# $work/why when it did.
rows=0
failed=()
row() {
  local account=$1 does=$2 not_get=$3
  shift 3
  fresh_deployment
  : >"$work/why"
  rows=$((rows + 1))
  if "$@"; then
    printf '55-attacks:   ok    %-10s %-62s gets not %s\n' "$account" "$does" "$not_get"
  else
    printf '55-attacks:   GOT   %-10s %-62s got %s: %s\n' "$account" "$does" "$not_get" "$(head -c 400 "$work/why")"
    failed+=("$does")
  fi
}

start=$SECONDS
for rows_file in tests/attacks/*.sh; do
  note "${rows_file##*/}:"
  # shellcheck disable=SC1090 # the rows
  . "$rows_file"
done
note "$rows rows, $((rows - ${#failed[@]})) held, ${#failed[@]} broken, in $((SECONDS - start)) s"
((${#failed[@]} == 0)) || fail "broken: $(printf '%s; ' "${failed[@]}")"
