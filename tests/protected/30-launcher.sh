# shellcheck shell=bash
# The launcher, as the first account, in a window on an Xvfb: it writes that
# account's logon script from the file it can't read, as root renders it.
start_xvfb "$work"
as "$first" mkdir "/home/$first/temp"
# A session bus of its own keeps the toolkit from starting one that stays. A
# desktop the launcher does not know leaves the opening to xdg-open, here the
# stub that records what it was asked to open.
attack "the launcher" DISPLAY="$DISPLAY" GDK_BACKEND=x11 NO_AT_BRIDGE=1 PATH="$work/stub:/usr/bin:/bin" \
  XDG_CURRENT_DESKTOP=X-Morvane-Stage temp="/home/$first/temp" dbus-run-session -- timeout 60 /usr/bin/morvane
((status == 0)) || fail "the launcher ended with $status: $(cat "$work/err")"
# The launcher doesn't wait for the opener.
wait_for 5 test -s "/home/$first/opened.txt" || true
[[ $(cat "/home/$first/opened.txt") == "/home/$first/temp/logon.cmd" ]] || fail "the launcher opened no logon script"
"$admin" render --show-password "$settings" "$first" | cmp -s - "/home/$first/temp/logon.cmd" ||
  fail "the first account's logon script differs from what root renders from the file"
grep -qF "$first_password" "/home/$first/temp/logon.cmd" || fail "the logon script lacks the password"
stop_xvfb
note "the launcher, as $first, wrote $first's logon script from the protected file, as root renders it"
