# shellcheck shell=bash
# Sourced by the scripts that need a display of their own.
#   start_xvfb FOLDER [SCREEN]   starts Xvfb on a free display (SCREEN as WxHxD,
#                                default 1024x768x24), sets xvfb_pid and exports
#                                DISPLAY; the server's log is FOLDER/xvfb.log
#   stop_xvfb                    ends it again (safe to call twice)

start_xvfb() {
  local folder=$1 screen=${2:-1024x768x24}
  # -displayfd picks a free display number, so runs side by side don't collide;
  # -noreset keeps the server up between clients, so a program connecting
  # just as the last one leaves still finds it.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$folder/display" 2>"$folder/xvfb.log" &
  xvfb_pid=$!
  local _
  for _ in $(seq 100); do
    [[ -s $folder/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s $folder/display ]]; then
    echo "Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(head -n1 "$folder/display")"
  export DISPLAY
}

stop_xvfb() {
  if [[ -n ${xvfb_pid:-} ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
}
