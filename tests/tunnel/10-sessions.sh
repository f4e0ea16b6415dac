# shellcheck shell=bash
# "Start VPN" from the launcher, three times: a clean disconnect (Ctrl-C in
# the terminal), sudo killed under a live tunnel, and a wrong password.

# Start VPN: the pool address on a tun device, a ping through it, no password
# on any command line or in any environment, the script gone, and a clean
# disconnect as Ctrl-C in the terminal makes it (sudo hands the signal on).
connect_start=$EPOCHREALTIME
launch
if wait_for 30 tun_up; then
  connect_time=$(awk -v a="$connect_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  note "tunnel up: $(tun_address) on $(ip -n "$client" -o link show type tun | awk -F': ' '{print $2}'), $connect_time s after the launcher started"
  in_client ping -c 1 -W 5 "$server_tunnel_ip" >/dev/null || fail_later "no answer to a ping of $server_tunnel_ip through the tunnel"
  ip -n "$client" route show default | grep -q . && fail_later "the tunnel made a default route"
  where=$(password_anywhere) && fail_later "the password is in $where"
  [[ ! -e $script ]] || fail_later "the logon script is still there"
  runner_gone && fail_later "the runner is not running"
  pid=$(sudo_pid) || fail_later "no sudo process runs the helper"
  [[ -z ${pid:-} ]] || kill -INT "$pid"
  wait_for 10 tun_gone || fail_later "the tun device is still there 10 s after SIGINT"
  wait_for 10 client_gone || fail_later "openconnect still runs 10 s after SIGINT"
  wait_for 10 runner_gone || fail_later "the terminal stays after a clean disconnect"
  terminal_says "The VPN connection failed" && fail_later "a clean disconnect reads as a failure: $(cat "$xterm_log")"
  note "ping through the tunnel answered; no password on any command line or environment; script gone; clean disconnect"
  note "the terminal showed:"
  sed 's/\x1b\][^\x07]*\x07//g; s/\r$//; s/^/  | /' "$xterm_log"
else
  fail_later "no tunnel after 30 s; the terminal showed: $(cat "$xterm_log" 2>/dev/null); ocserv: $(tail -5 "$srv/ocserv.log")"
fi

# sudo killed (SIGKILL: it hands nothing on), as when the account's session
# is torn down: the helper, still the client's parent, ends it.
launch
if wait_for 30 tun_up; then
  pid=$(sudo_pid) || fail_later "no sudo process runs the helper"
  [[ -z ${pid:-} ]] || kill -KILL "$pid"
  wait_for 10 tun_gone || fail_later "the tun device is still there 10 s after sudo got SIGKILL"
  wait_for 10 client_gone || fail_later "openconnect still runs 10 s after sudo got SIGKILL"
  note "sudo killed with SIGKILL: the client logged off and the tunnel went"
else
  fail_later "no tunnel for the SIGKILL case; the terminal showed: $(cat "$xterm_log" 2>/dev/null)"
fi
end_runner
wait_for 10 runner_gone || fail_later "the terminal stays after sudo was killed"

# A wrong password: the server's refusal and the helper's message in the
# terminal, no question for the password, and no tunnel.
printf 'not-the-password\n' | morvane-admin set-password /etc/morvane/morvane.ini "$account" >/dev/null
launch
if wait_for 20 terminal_says "The VPN connection failed with code 1."; then
  terminal_says "Login failed" || fail_later "the terminal does not show the login failure: $(cat "$xterm_log")"
  terminal_says "morvane-connect: the VPN server refused the stored password for $account. Ask your administrator" ||
    fail_later "the terminal does not say that the stored password was refused: $(cat "$xterm_log")"
  terminal_says "Password:" && fail_later "the user was asked for the password: $(cat "$xterm_log")"
  tun_gone || fail_later "a wrong password brought up a tun device"
  client_gone || fail_later "openconnect still runs after a wrong password"
  note "a wrong password: 'Login failed', the helper's message and 'The VPN connection failed with code 1.' in the terminal, no question, no tunnel"
else
  fail_later "a wrong password: the terminal showed: $(cat "$xterm_log" 2>/dev/null)"
fi
# The terminal waits for Enter; nobody will press it.
end_runner
wait_for 10 runner_gone || fail_later "the refused run's terminal stays"
printf '%s\n' "$password" | morvane-admin set-password /etc/morvane/morvane.ini "$account" >/dev/null
