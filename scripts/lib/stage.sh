# shellcheck shell=bash
# Sourced by the CI stages and the scripts they run: the few words every
# stage uses, each with one meaning. Messages start with the stage's name,
# $stage_name, which is the script's own name unless the script sets it.
#   note TEXT...
#       a line of the stage's report on standard output.
#   fail TEXT...
#       the stage stops here: "NAME: FAILED: TEXT" on standard error, exit 1.
#   fail_later TEXT...
#       the same line, but the stage goes on; end_stage counts them.
#   end_stage
#       exit 1 when fail_later was called, naming how often; else "all passed".
#   as [--netns NS] ACCOUNT COMMAND...
#       runs COMMAND as the account (its uid, group and groups from its line
#       in /etc/passwd, so also names the C library would trim or fold) in an
#       environment of HOME and PATH=/usr/bin:/bin only; VAR=VALUE words
#       before COMMAND add to it. With --netns, in that network namespace.
#   wait_for SECONDS COMMAND...
#       runs COMMAND every tenth of a second until it succeeds; 1 when it
#       never does within SECONDS.

: "${stage_name:=$(basename "$0" .sh)}"
stage_failures=${stage_failures:-0}

note() { echo "$stage_name: $*"; }

fail() {
  echo "$stage_name: FAILED: $*" >&2
  exit 1
}

fail_later() {
  echo "$stage_name: FAILED: $*" >&2
  stage_failures=$((stage_failures + 1))
}

end_stage() {
  ((stage_failures == 0)) || fail "$stage_failures failure(s)"
  note "all passed"
}

as() {
  local netns=()
  if [[ $1 == --netns ]]; then
    netns=(ip netns exec "$2")
    shift 2
  fi
  local entry uid gid home
  # The C library reads " owner" as "owner"; the file's own lines are exact.
  entry=$(awk -F: -v name="$1" '$1 == name' /etc/passwd)
  [[ -n $entry ]] || {
    echo "as: no account named '$1' in /etc/passwd" >&2
    return 127
  }
  IFS=: read -r _ _ uid gid _ home _ <<<"$entry"
  shift
  "${netns[@]}" setpriv --reuid="$uid" --regid="$gid" --init-groups -- env -i HOME="$home" PATH=/usr/bin:/bin "$@"
}

wait_for() {
  local tenths=$(($1 * 10)) i
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
