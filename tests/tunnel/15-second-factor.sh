# shellcheck shell=bash
# The second site, whose server asks a one-time code after the password: the
# user clicks "Start VPN" as before, the terminal shows the server's
# question, the user types the code into it (as keys of the terminal's
# window), and the tunnel comes up. A wrong code ends with the client's own
# message and no tunnel.

ini=/etc/morvane/morvane.ini
# use_site NAME: the deployment's FWsite, written into the file itself, so
# that the protected file keeps its owner, mode and ACL.
use_site() {
  sed "s/^FWsite=.*/FWsite=$1/" "$ini" >"$work/morvane.ini" && cat "$work/morvane.ini" >"$ini"
}
otp_tun_up() { ip -n "$client" -4 -o addr show type tun 2>/dev/null | grep -qE 'inet 198\.51\.100\.(1[7-9]|2[0-9]|30)/'; }
# type_into_terminal TEXT: TEXT and Enter, typed into the terminal's window.
type_into_terminal() {
  local window
  window=$(xdotool search --name "^Morvane: VPN to ${otp_site//./\\.}\$" 2>/dev/null | head -n1)
  [[ -n $window ]] && xdotool windowfocus --sync "$window" && xdotool type --delay 20 "$1" && xdotool key Return
}
# The code of now, unless its 30 s are nearly over: then the next one's.
otp_code() {
  while (($(date +%s) % 30 >= 25)); do sleep 0.5; done
  oathtool --totp "$otp_secret"
}
# asked_for_the_code: the terminal shows the server's question and the
# client's prompt, and nothing asked for the password.
asked_for_the_code() {
  wait_for 30 terminal_says "Please enter your OTP password." && wait_for 5 terminal_says "Password:"
}

use_site "$otp_site"
launch
if asked_for_the_code; then
  code=$(otp_code)
  type_into_terminal "$code" || fail_later "the code could not be typed into the terminal"
  if wait_for 30 otp_tun_up; then
    in_client ping -c 1 -W 5 "$otp_server_tunnel_ip" >/dev/null ||
      fail_later "no answer to a ping of $otp_server_tunnel_ip through the second site's tunnel"
    terminal_says "$code" && fail_later "the terminal shows the code the user typed: $(cat "$xterm_log")"
    pid=$(sudo_pid "$otp_site") || fail_later "no sudo process runs the helper for $otp_site"
    [[ -z ${pid:-} ]] || kill -INT "$pid"
    wait_for 10 tun_gone || fail_later "the second site's tun device is still there 10 s after SIGINT"
    wait_for 10 client_gone || fail_later "openconnect still runs 10 s after SIGINT"
    wait_for 10 runner_gone || fail_later "the terminal stays after a clean disconnect"
    note "a site with a one-time code: the question in the terminal, the code typed there (and not shown), a ping through the tunnel, a clean disconnect"
    note "the terminal showed:"
    sed 's/\x1b\][^\x07]*\x07//g; s/\r$//; s/^/  | /' "$xterm_log"
  else
    fail_later "no tunnel 30 s after the code was typed; the terminal showed: $(cat "$xterm_log")"
  fi
else
  fail_later "the terminal did not ask for the code: $(cat "$xterm_log" 2>/dev/null); ocserv: $(tail -5 "$otp_srv/ocserv.log")"
fi
end_runner

# A wrong code: the client's message, the script's failure, no tunnel.
launch
if asked_for_the_code; then
  type_into_terminal 000000 || fail_later "the wrong code could not be typed into the terminal"
  if wait_for 20 terminal_says "The VPN connection failed with code 1."; then
    terminal_says "Failed to complete authentication" ||
      fail_later "a wrong code: the client's message is missing: $(cat "$xterm_log")"
    tun_gone || fail_later "a wrong code brought up a tun device"
    client_gone || fail_later "openconnect still runs after a wrong code"
    note "a wrong code: 'Failed to complete authentication' and 'The VPN connection failed with code 1.', no tunnel"
  else
    fail_later "a wrong code: the terminal showed: $(cat "$xterm_log")"
  fi
else
  fail_later "the wrong code's run did not ask for the code: $(cat "$xterm_log" 2>/dev/null)"
fi
end_runner
wait_for 10 runner_gone || fail_later "the wrong code's terminal stays"
use_site "$site"
