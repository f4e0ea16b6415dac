#!/usr/bin/env bash
# CI stage: "Start VPN" brings up a real tunnel, for an ordinary account.
# A real VPN server (ocserv, tests/tunnel/ocserv.conf) in a network namespace
# of its own, joined by a veth pair to a second namespace in which the
# account's whole run happens; addresses only between the two and no route
# out, so nothing of this reaches the machine's own interfaces or routes. The
# real package installed in a private system with processes of its own
# (scripts/lib/private-system.sh), its sample template and the sudo rule it
# ships; the launcher under an Xvfb -> xdg-open -> xterm -> runner ->
# template -> sudo -> morvane-connect -> openconnect. The checks are
# tests/tunnel/*.sh, in this order:
#   10-sessions.sh     a tunnel and its clean end, sudo killed, a wrong password
#   15-second-factor.sh a site whose server asks a one-time code: the code
#                      typed into the terminal, a wrong code
#   20-helper.sh       the account calling the helper otherwise gets nothing
#   30-no-sudo-rule.sh without the sudo rule the template says whom to ask
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ ! -c /dev/net/tun ]]; then
  echo "65-tunnel: skipped: there is no /dev/net/tun here, so no tunnel can be made"
  exit 0
fi
. scripts/lib/private-system.sh
enter_private_system --own-processes 65-tunnel "$0" "$@"

. scripts/lib/stage.sh
. scripts/lib/xvfb.sh
. scripts/lib/vpn-server.sh
export LC_ALL=C
account=vpnkim group=vpnusers
site=vpn.example.com
# /run/netns is the machine's: the names must be this run's alone.
server=morvane-vpn-server-$private_id client=morvane-vpn-client-$private_id
server_ip=192.0.2.1 client_ip=192.0.2.2
pool=198.51.100.0/28 pool_prefix=198.51.100. server_tunnel_ip=198.51.100.1
# The second site's server, which asks a one-time code after the password:
# a second address of the server's namespace, a pool of its own.
otp_site=otp.example.com otp_server_ip=192.0.2.3 otp_pool=198.51.100.16/28 otp_server_tunnel_ip=198.51.100.17
otp_secret=3132333435363738393031323334353637383930
helper=/usr/libexec/morvane/morvane-connect
# Quotes, spaces, a $ and a backslash: the shell must take none of them.
# shellcheck disable=SC2016 # meant literally
password='Tun "nel" $HOME it'"'"'s \x'
marker=$work/pwned
start=$SECONDS

ocserv_pid=
cleanup() {
  vpn_stop "$client" "$server"
  stop_xvfb
}
trap cleanup EXIT

# The two namespaces, the server's and the client side's, and the servers: a
# throw-away CA and certificate each, one account, a small pool and a route to
# it alone (no default route, no DNS); the second one asks a one-time code.
vpn_namespaces "$server" "$client" "$server_ip" "$client_ip"
srv=$work/ocserv
vpn_server "$srv" "$server" "$server_ip" "$pool" "$account" "$password" 2>"$work/vpn-server.err" ||
  fail "$(cat "$work/vpn-server.err")"
site_pin=$pin
ip -n "$server" addr add "$otp_server_ip/24" dev vpn-srv
otp_srv=$work/ocserv-otp
vpn_server "$otp_srv" "$server" "$otp_server_ip" "$otp_pool" "$account" "$password" "otp=$otp_secret" \
  2>"$work/vpn-server.err" || fail "$(cat "$work/vpn-server.err")"
otp_pin=$pin pin=$site_pin

# The administrator's steps: the package, the deployment, the site table, the
# sudo rule from the package's examples, an account in the group.
private_install_package || fail "dpkg -i failed"
[[ $(stat -c '%U:%G %a' "$helper") == "root:root 755" ]] || fail "the helper is $(stat -c '%U:%G %a' "$helper")"
vpn_deployment "$srv" "$site" "$server_ip" "$account" "$group" "$password"
install -m 0644 "$otp_srv/ca.pem" /etc/morvane/vpn-otp-ca.pem
echo "$otp_site https://$otp_server_ip/ $otp_pin cafile=/etc/morvane/vpn-otp-ca.pem" >>/etc/morvane/sites
visudo -c >/dev/null || fail "visudo refuses the sudoers example"
morvane-admin check /etc/morvane/morvane.ini >"$work/check.out" 2>&1 || fail "check: $(cat "$work/check.out")"
home=/home/$account
runtime=$home/.run
as "$account" mkdir -m 700 "$runtime"
script=$runtime/logon.cmd
note "server up in $server, package and deployment in place ($((SECONDS - start)) s)"

# The account's desktop: the real launcher on an Xvfb, in the client's
# namespace. xterm keeps a log of what it showed.
start_xvfb "$work"
xterm_log=$home/terminal.log
# Read by the account's X programs when the server holds no resources.
printf 'XTerm*logging: true\nXTerm*logFile: %s\n' "$xterm_log" >"$home/.Xdefaults"
launch() {
  rm -f "$xterm_log"
  as --netns "$client" "$account" PATH=/usr/local/bin:/usr/bin:/bin USER="$account" LOGNAME="$account" \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" NO_AT_BRIDGE=1 \
    setsid timeout 30 dbus-run-session -- morvane </dev/null >"$work/launcher.out" 2>&1 ||
    fail_later "the launcher: $(cat "$work/launcher.out")"
}

# What the checks look at. The stage has a PID namespace of its own, so
# pgrep and /proc show only what it started.
in_client() { ip netns exec "$client" "$@"; }
tun_address() { ip -n "$client" -4 -o addr show type tun 2>/dev/null | grep -o "inet ${pool_prefix}[0-9]*" || true; }
tun_up() { [[ -n $(tun_address) ]]; }
tun_gone() { [[ -z $(ip -n "$client" -o link show type tun 2>/dev/null) ]]; }
client_gone() { ! pgrep -f "^/usr/sbin/openconnect --non-inter" >/dev/null; }
runner_gone() { ! pgrep -f "morvane-run-script $script" >/dev/null; }
# The terminal of a refused run waits for Enter; nobody will press it.
end_runner() { pkill -f "morvane-run-script $script" || true; }
# Whether any process's command line or environment holds the password.
password_anywhere() {
  local f
  for f in /proc/[0-9]*/cmdline /proc/[0-9]*/environ; do
    grep -qaF -- "$password" "$f" 2>/dev/null && echo "$f" && return 0
  done
  return 1
}
# The oldest: with use_pty (Debian's default) a second sudo watches the pty.
sudo_pid() { pgrep -o -f "^sudo -n -- $helper ${1:-$site} $account\$"; }
terminal_says() { grep -qF -- "$1" "$xterm_log" 2>/dev/null; }

# refused_with WANT WHAT COMMAND...: the account runs COMMAND in the client's
# namespace, the password on its standard input; it must fail saying WANT,
# with no tun device and no script run.
refused_with() {
  local want=$1 what=$2 status=0
  shift 2
  printf '%s\n' "$password" | as --netns "$client" "$account" "$@" >"$work/attempt.out" 2>&1 || status=$?
  if ((status == 0)); then
    fail_later "$what: exit 0: $(cat "$work/attempt.out")"
  elif ! grep -qF -- "$want" "$work/attempt.out"; then
    fail_later "$what: exit $status without '$want': $(cat "$work/attempt.out")"
  fi
  tun_gone || fail_later "$what: a tun device came up"
  [[ ! -e $marker ]] || fail_later "$what: a script ran"
  printf '  %-48s exit %d: %s\n' "$what" "$status" "$(head -n1 "$work/attempt.out")"
}

for checks in tests/tunnel/*.sh; do
  # shellcheck disable=SC1090 # the checks
  . "$checks"
done
note "the stage took $((SECONDS - start)) s in the private system"
end_stage
