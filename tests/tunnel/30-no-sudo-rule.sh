# shellcheck shell=bash
# Without the sudo rule, the sample template says whom to ask.
rm /etc/sudoers.d/morvane
launch
wait_for 20 terminal_says "Ask your administrator to enable Morvane's connect helper" ||
  fail_later "without the sudo rule the terminal showed: $(cat "$xterm_log" 2>/dev/null)"
tun_gone || fail_later "without the sudo rule a tun device came up"
end_runner
note "without the sudo rule: the terminal says to ask the administrator"
