#!/usr/bin/env bash
# CI stage: the protected mode on a shared Linux machine, for real. Needs root:
# it installs the .deb with dpkg, creates two accounts and /etc/morvane, all
# in a private system (scripts/lib/private-system.sh), so the machine is left
# exactly as it was. The checks are tests/protected/*.sh, run in this order
# on the one deployment:
#   10-package.sh     the group, the helper setgid to it, postinst twice
#   20-deployment.sh  check, protect and set-password on the deployment
#   30-launcher.sh    the launcher as the first account writes its script
#   40-attacks.sh     the first account after the second account's password
#   50-faults.sh      the shared settings table and the helper's faults
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/private-system.sh
enter_private_system --own-processes 50-protected "$0" "$@"

. scripts/lib/stage.sh
. scripts/lib/xvfb.sh
export LC_ALL=C
first=jdoe # the table's rows look up "jdoe"
second=anna
first_password='jdoe-Secret-1'
second_password='anna-Geheim-2'
group=morvane
helper=/usr/libexec/morvane/morvane-settings-helper
launcher_ini=/usr/libexec/morvane/morvane.ini
settings=/etc/morvane/morvane.ini
admin=/usr/bin/morvane-admin
start=$SECONDS
trap stop_xvfb EXIT

for name in "$first" "$second"; do
  ! getent passwd "$name" >/dev/null || fail "the account $name exists already"
done
# A package installed on this machine is replaced, here only.
private_install_package || fail "dpkg -i failed"

# The deployment: two accounts, each with a password, readable by all.
for name in "$first" "$second"; do useradd -m -s /bin/sh "$name"; done
mkdir -m 755 /etc/morvane
cp examples/linux/morvane.ini examples/linux/logon.tpl /etc/morvane/
printf '%s\n' "$first_password" | "$admin" set-password "$settings" "$first"
printf '%s\n' "$second_password" | "$admin" set-password "$settings" "$second"

# The stubs: a recording xdg-open, a library to preload; the folder is
# everyone's, so the first account may try to plant files there.
mkdir -m 755 "$work/stub"
install -m 755 tests/protected/xdg-open "$work/stub/"
cc -shared -fPIC -DMARKER="\"$work/stub/preloaded\"" -o "$work/stub/preload.so" tests/protected/preload.c
chmod 777 "$work/stub"

# Whatever the first account sees must hold neither form of the second
# account's password.
scrambled() { sed -n "s/^$1=//p" "$settings" | tr -d '\r'; }
{
  printf '%s\n' "$second_password"
  scrambled "$second"
} >"$work/secrets"
first_scrambled=$(scrambled "$first")
# Every answer of the helper for the first account is exactly this.
printf '%d:%s,%d:%s,15:vpn.example.com,9:logon.tpl,' "${#first}" "$first" "${#first_scrambled}" "$first_scrambled" \
  >"$work/expected"

# attack WHAT [VAR=VALUE...] COMMAND...: runs it as the first account into
# $work/out and $work/err, sets $status, and stops the stage when the second
# account's password shows in either.
attack() {
  local what=$1
  shift
  status=0
  as "$first" "$@" >"$work/out" 2>"$work/err" || status=$?
  if grep -aqF -f "$work/secrets" "$work/out" "$work/err"; then fail "$what: the second account's password showed"; fi
}
answers_own() { ((status == 0)) && cmp -s "$work/out" "$work/expected"; }
refused() { ((status != 0)) && [[ ! -s $work/out ]]; }
result() { note "  $(printf '%-58s' "$1") $2"; }

for checks in tests/protected/*.sh; do
  # shellcheck disable=SC1090 # the checks
  . "$checks"
done
note "the checks took $((SECONDS - start)) s"
