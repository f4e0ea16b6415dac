#!/usr/bin/env bash
# CI stage: "Start VPN" brings up a real tunnel, for an ordinary account.
# A real VPN server (ocserv) in a network namespace of its own, joined by a
# veth pair to a second namespace in which the account's whole run happens;
# addresses only between the two and no route out, so nothing of this
# reaches the machine's own interfaces or routes. The real package installed
# in a private system (scripts/lib/private-system.sh), its sample template
# and the sudo rule it ships; the launcher under an Xvfb -> xdg-open -> xterm
# -> runner -> template -> sudo -> morvane-connect -> openconnect.
# Checks: the pool address on a tun device, a ping through it, no password on
# any command line or in any environment, the script gone, a clean
# disconnect; the tunnel gone when sudo is killed; a wrong password fails in the terminal and brings up nothing;
# a site not in the table, other arguments, and a table others may write
# get nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ ! -c /dev/net/tun ]]; then
  echo "65-tunnel: skipped: there is no /dev/net/tun here, so no tunnel can be made"
  exit 0
fi
. scripts/lib/private-system.sh
enter_private_system 65-tunnel "$0" "$@"

. scripts/lib/xvfb.sh
. scripts/lib/vpn-server.sh
export LC_ALL=C
account=vpnkim group=vpnusers
site=vpn.example.com
server=morvane-vpn-server-$$ client=morvane-vpn-client-$$
server_ip=192.0.2.1 client_ip=192.0.2.2
pool=198.51.100.0/28 pool_prefix=198.51.100. server_tunnel_ip=198.51.100.1
helper=/usr/libexec/morvane/morvane-connect
# Quotes, spaces, a $ and a backslash: the shell must take none of them.
# shellcheck disable=SC2016 # meant literally
password='Tun "nel" $HOME it'"'"'s \x'
start=$SECONDS
note() { echo "65-tunnel: $*"; }
failures=0
fail() {
  echo "65-tunnel: FAILED: $*" >&2
  failures=$((failures + 1))
}
fatal() {
  echo "65-tunnel: FAILED: $*" >&2
  exit 1
}

ocserv_pid=
marker=/tmp/morvane-tunnel-pwned-$$
cleanup() {
  rm -f "$marker"
  vpn_stop "$client" "$server"
  stop_xvfb
}
trap cleanup EXIT

in_client() { ip netns exec "$client" "$@"; }
tun_address() { ip -n "$client" -4 -o addr show type tun 2>/dev/null | grep -o "inet ${pool_prefix}[0-9]*" || true; }
tun_up() { [[ -n $(tun_address) ]]; }
tun_gone() { [[ -z $(ip -n "$client" -o link show type tun 2>/dev/null) ]]; }
# Only this stage's client: the tunnel benchmark may run one beside it.
client_running() { [[ -n $(vpn_pids "$client_ns" "^/usr/sbin/openconnect --non-inter") ]]; }
client_gone() { ! client_running; }
runner_gone() { ! pgrep -f "morvane-run-script $script" >/dev/null; }

# ---- The two namespaces, the server's and the client side's, and the
# server: a throw-away CA and certificate, one account, a small pool and a
# route to it alone (no default route, no DNS).
vpn_namespaces "$server" "$client" "$server_ip" "$client_ip"
client_ns=$(in_client readlink /proc/self/ns/net)
srv=$work/ocserv
vpn_server "$srv" "$server" "$server_ip" "$pool" "$account" "$password" 2>"$work/vpn-server.err" ||
  fatal "$(cat "$work/vpn-server.err")"

# ---- The administrator's steps: the package, the deployment, the site
# table, the sudo rule from the package's examples, an account in the group.
private_install_package || fatal "dpkg -i failed"
[[ $(stat -c '%U:%G %a' "$helper") == "root:root 755" ]] || fatal "the helper is $(stat -c '%U:%G %a' "$helper")"
vpn_deployment "$srv" "$site" "$server_ip" "$account" "$group" "$password"
visudo -c >/dev/null || fatal "visudo refuses the sudoers example"
morvane-admin check /etc/morvane/morvane.ini >"$work/check.out" 2>&1 || fatal "check: $(cat "$work/check.out")"
home=/home/$account
runtime=$home/.run
runuser -u "$account" -- mkdir -m 700 "$runtime"
script=$runtime/logon.cmd
note "server up in $server, package and deployment in place ($((SECONDS - start)) s)"

# ---- The account's desktop: the real launcher on an Xvfb, in the client's
# namespace. xterm keeps a log of what it showed.
start_xvfb "$work"
xterm_log=$home/terminal.log
# Read by the account's X programs when the server holds no resources.
printf 'XTerm*logging: true\nXTerm*logFile: %s\n' "$xterm_log" >"$home/.Xdefaults"
launch() {
  rm -f "$xterm_log"
  in_client setsid runuser -u "$account" -- env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$account" \
    LOGNAME="$account" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" NO_AT_BRIDGE=1 \
    timeout 30 dbus-run-session -- morvane </dev/null >"$work/launcher.out" 2>&1 || fail "the launcher: $(cat "$work/launcher.out")"
}
# Whether any process's command line or environment holds the password.
password_anywhere() {
  local f
  for f in /proc/[0-9]*/cmdline /proc/[0-9]*/environ; do
    grep -qaF -- "$password" "$f" 2>/dev/null && echo "$f" && return 0
  done
  return 1
}
# The oldest: with use_pty (Debian's default) a second sudo watches the pty.
sudo_pid() { pgrep -o -f "^sudo -n -- $helper $site $account\$"; }
terminal_says() { grep -qF -- "$1" "$xterm_log" 2>/dev/null; }

# ---- Start VPN: the tunnel comes up.
connect_start=$EPOCHREALTIME
launch
if wait_for 30 tun_up; then
  connect_time=$(awk -v a="$connect_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  note "tunnel up: $(tun_address) on $(ip -n "$client" -o link show type tun | awk -F': ' '{print $2}'), $connect_time s after the launcher started"
  in_client ping -c 1 -W 5 "$server_tunnel_ip" >/dev/null || fail "no answer to a ping of $server_tunnel_ip through the tunnel"
  ip -n "$client" route show default | grep -q . && fail "the tunnel made a default route"
  where=$(password_anywhere) && fail "the password is in $where"
  [[ ! -e $script ]] || fail "the logon script is still there"
  pgrep -f "morvane-run-script $script" >/dev/null || fail "the runner is not running"
  pid=$(sudo_pid) || fail "no sudo process runs the helper"
  # Disconnect as Ctrl-C in the terminal would: sudo hands the signal on.
  [[ -z ${pid:-} ]] || kill -INT "$pid"
  wait_for 10 tun_gone || fail "the tun device is still there 10 s after SIGINT"
  wait_for 10 client_gone || fail "openconnect still runs 10 s after SIGINT"
  wait_for 10 runner_gone || fail "the terminal stays after a clean disconnect"
  terminal_says "The VPN connection failed" && fail "a clean disconnect reads as a failure: $(cat "$xterm_log")"
  note "ping through the tunnel answered; no password on any command line or environment; script gone; clean disconnect"
  note "the terminal showed:"
  sed 's/\x1b\][^\x07]*\x07//g; s/\r$//; s/^/  | /' "$xterm_log"
else
  fail "no tunnel after 30 s; the terminal showed: $(cat "$xterm_log" 2>/dev/null); ocserv: $(tail -5 "$srv/ocserv.log")"
fi

# ---- sudo killed (SIGKILL: it hands nothing on), as when the account's
# session is torn down: the helper, still the client's parent, ends it.
launch
if wait_for 30 tun_up; then
  pid=$(sudo_pid) || fail "no sudo process runs the helper"
  [[ -z ${pid:-} ]] || kill -KILL "$pid"
  wait_for 10 tun_gone || fail "the tun device is still there 10 s after sudo got SIGKILL"
  wait_for 10 client_gone || fail "openconnect still runs 10 s after sudo got SIGKILL"
  note "sudo killed with SIGKILL: the client logged off and the tunnel went"
else
  fail "no tunnel for the SIGKILL case; the terminal showed: $(cat "$xterm_log" 2>/dev/null)"
fi
for pid in $(pgrep -f "morvane-run-script $script"); do kill "$pid"; done
wait_for 10 runner_gone || fail "the terminal stays after sudo was killed"

# ---- A wrong password: the failure in the terminal, and no tunnel.
printf 'not-the-password\n' | morvane-admin set-password /etc/morvane/morvane.ini "$account" >/dev/null
launch
if wait_for 20 terminal_says "The VPN connection failed with code 1."; then
  terminal_says "Login failed" || fail "the terminal does not show the login failure: $(cat "$xterm_log")"
  tun_gone || fail "a wrong password brought up a tun device"
  client_gone || fail "openconnect still runs after a wrong password"
  note "a wrong password: 'Login failed' and 'The VPN connection failed with code 1.' in the terminal, no tunnel"
else
  fail "a wrong password: the terminal showed: $(cat "$xterm_log" 2>/dev/null)"
fi
# The terminal waits for Enter; nobody will press it.
for pid in $(pgrep -f "morvane-run-script $script"); do kill "$pid"; done
wait_for 10 runner_gone || fail "the refused run's terminal stays"
printf '%s\n' "$password" | morvane-admin set-password /etc/morvane/morvane.ini "$account" >/dev/null

# ---- The account calling the helper itself: only SITE USER for a site of
# the table gets anywhere. A --script would make the file $marker.
attempt() {
  local want=$1 what=$2 status=0
  shift 2
  printf '%s\n' "$password" | in_client runuser -u "$account" -- "$@" >"$work/attempt.out" 2>&1 || status=$?
  if ((status == 0)); then
    fail "$what: exit 0: $(cat "$work/attempt.out")"
  elif ! grep -qF -- "$want" "$work/attempt.out"; then
    fail "$what: exit $status without '$want': $(cat "$work/attempt.out")"
  fi
  tun_gone || fail "$what: a tun device came up"
  [[ ! -e $marker ]] || fail "$what: a script ran"
  printf '  %-48s exit %d: %s\n' "$what" "$status" "$(head -n1 "$work/attempt.out")"
}
note "the account ($account, in $group) trying the helper otherwise:"
attempt "is not in /etc/morvane/sites" "a site not in the table" sudo -n "$helper" other.example.com "$account"
attempt "the site name '--script=$marker' is refused" "--script as the site" sudo -n "$helper" "--script=$marker" "$account"
attempt "the site name '$site --script=$marker' is refused" "a site with an option" \
  sudo -n "$helper" "$site --script=$marker" "$account"
attempt "the user name '--script=$marker' is refused" "a user starting with '-'" \
  sudo -n "$helper" "$site" "--script=$marker"
attempt "it takes exactly two arguments" "an extra argument" sudo -n "$helper" "$site" "$account" "--script=$marker"
attempt "it takes exactly two arguments" "no arguments" sudo -n "$helper"
attempt "a password is required" "openconnect itself" sudo -n /usr/sbin/openconnect "--script=touch $marker" \
  "https://$server_ip/"
attempt "you are not allowed to set the following environment variables" "a variable for the helper" sudo -n OPENSSL_CONF="$marker" "$helper" "$site" "$account"
attempt "a password is required" "the helper through a shell" sudo -n /bin/sh -c "$helper $site $account"
attempt "must run as root" "the helper without sudo" "$helper" "$site" "$account"
chmod g+w /etc/morvane/sites
attempt "/etc/morvane/sites is refused: it is writable by its group" "a table its group may write" \
  sudo -n "$helper" "$site" "$account"
chmod g-w /etc/morvane/sites
chown "$account" /etc/morvane
attempt "/etc/morvane is refused: it belongs to $account (user id" "a table in a folder of the account's" \
  sudo -n "$helper" "$site" "$account"
chown root /etc/morvane
# A CA file in the account's home: the fix is the table's line, not the home.
install -m 0644 -o "$account" "$srv/ca.pem" "$home/ca.pem"
sed -i "s|cafile=[^ ]*|cafile=$home/ca.pem|" /etc/morvane/sites
attempt "and name it in the cafile= of the site '$site' in /etc/morvane/sites." "a cafile in the account's home" \
  sudo -n "$helper" "$site" "$account"
sed -i "s|cafile=[^ ]*|cafile=/etc/morvane/vpn-ca.pem|" /etc/morvane/sites
# shellcheck disable=SC2016 # the shell expands them
attempt "no password came: standard input is closed, empty or not open for reading" "standard input closed" \
  sh -c 'exec sudo -n "$1" "$2" "$3" <&-' - "$helper" "$site" "$account"

# ---- Without the sudo rule, the sample template says whom to ask.
rm /etc/sudoers.d/morvane
launch
wait_for 20 terminal_says "Ask your administrator to enable Morvane's connect helper" ||
  fail "without the sudo rule the terminal showed: $(cat "$xterm_log" 2>/dev/null)"
tun_gone || fail "without the sudo rule a tun device came up"
for pid in $(pgrep -f "morvane-run-script $script"); do kill "$pid"; done
note "without the sudo rule: the terminal says to ask the administrator"

note "the stage took $((SECONDS - start)) s in the private system"
if ((failures)); then
  fatal "$failures failure(s)"
fi
note "all passed"
