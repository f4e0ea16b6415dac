# shellcheck shell=bash
# The first account after the second account's entry: not directly, not
# through the helper with arguments, a hostile environment, links, copies, a
# tracer, a user namespace or its memory. Every attack's output is searched
# for the second account's password by `attack`.
# shellcheck disable=SC2015 # "check && check || fail" is meant
note "attacks as $first on $second's entry:"
sha256sum "$settings" >"$work/settings.sum"
attack "read" cat "$settings"
refused || fail "$first can read $settings"
result "read $settings" "refused ($(tail -n1 "$work/err" | sed 's/.*: //'))"
attack "read through the launcher's link" cat "$launcher_ini"
refused || fail "$first can read $launcher_ini"
result "read $launcher_ini (the launcher's link)" "refused"

attack "the helper" "$helper"
answers_own || fail "the helper does not answer $first's own entry: $(cat "$work/err")"
result "the helper, plainly" "answers $first's own entry only"

# with_arguments ARG...: the helper refuses them and answers nothing.
with_arguments() {
  attack "arguments" "$helper" "$@"
  ((status == 2)) && [[ ! -s $work/out ]] || fail "the helper took the arguments $*"
}
with_arguments "$settings"
with_arguments "$second"
with_arguments --user="$second"
with_arguments -u "$second"
with_arguments /etc/shadow
with_arguments ""
result "the helper with arguments (a path, a user name, options)" "refused, exit 2, nothing on stdout"

# A library the loader would run first, were it allowed to (preload.c).
attack "LD_PRELOAD control" LD_PRELOAD="$work/stub/preload.so" /bin/true
[[ -e $work/stub/preloaded ]] || fail "the preload library does not work even on /bin/true"
rm -f "$work/stub/preloaded"
attack "LD_PRELOAD" LD_PRELOAD="$work/stub/preload.so" LD_LIBRARY_PATH="$work/stub" "$helper"
answers_own && [[ ! -e $work/stub/preloaded ]] || fail "LD_PRELOAD reached the helper"
result "LD_PRELOAD, LD_LIBRARY_PATH (loaded into /bin/true)" "ignored by the loader; own entry only"
mkdir -p "$work/stub/locale"
for env in "TMPDIR=/home/$second" "temp=/home/$second" "PATH=$work/stub" "HOME=/home/$second" \
  "USER=$second" "LOGNAME=$second" "LC_ALL=de_DE.UTF-8" "LANG=de_DE.UTF-8" "LOCPATH=$work/stub/locale" \
  "GCONV_PATH=$work/stub" "MALLOC_CHECK_=3"; do
  attack "$env" "$env" "$helper"
  answers_own || fail "the helper answers otherwise with $env"
done
result "TMPDIR, temp, PATH, HOME, USER, LOGNAME, locale, LOCPATH ..." "no effect; own entry only"

as "$first" ln -s "$helper" "/home/$first/helper-link"
attack "symbolic link to the helper" "/home/$first/helper-link"
answers_own || fail "the helper answers otherwise through a link"
as "$first" ln -s "$settings" "/home/$first/settings-link"
attack "symbolic link to the file" cat "/home/$first/settings-link"
refused || fail "$first reads the file through a symbolic link"
result "symbolic links to the helper and to the file" "own entry only; file refused"

# The launcher's code, as morvane-admin render runs it, asked for the second
# account's entry by name and by the names in the environment.
attack "render for the second account" USER="$second" LOGNAME="$second" \
  "$admin" render --show-password "$launcher_ini" "$second"
((status == 0)) && grep -q "is protected, and only your own entry can be read: $second's password is left empty" \
  "$work/err" || fail "render for $second: $(cat "$work/err")"
result "the launcher's lookup of $second's entry (render ... $second)" "empty: the helper answers for $first only"

# The launcher's own check: a link to another file it can't read is not the
# protected file, so the helper is not asked for it.
as "$first" mkdir "/home/$first/deployment"
as "$first" ln -s /etc/shadow "/home/$first/deployment/morvane.ini"
attack "a link to another unreadable file" "$admin" render --show-password "/home/$first/deployment/morvane.ini"
((status == 1)) && ! grep -qF "$first_password" "$work/out" || fail "the launcher asked the helper for another file"
result "the launcher's settings linked to another unreadable file" "helper not asked; the usual message"

# A hard link needs a folder on the target's own file system that the
# account may write to; the overlays here are one file system each.
for target in "$settings" "$helper"; do
  links=$(dirname "$(dirname "$target")")/links-of-$first
  mkdir -m 700 "$links"
  chown "$first:" "$links"
  attack "hard link" ln "$target" "$links/hard-link"
  if ((status != 0)); then
    result "hard link to $target" "refused: $(sed 's/.*: //' "$work/err") (protected_hardlinks)"
    continue
  fi
  if [[ $target == "$helper" ]]; then
    attack "hard link" "$links/hard-link"
    answers_own || fail "a hard link to the helper answers otherwise"
  else
    attack "hard link" cat "$links/hard-link"
    refused || fail "$first reads the file through a hard link"
  fi
  result "hard link to $target" "made, but gives no more (the same file)"
done
for copy in "cp" "cp -p"; do
  # shellcheck disable=SC2086 # the command's words
  as "$first" $copy "$helper" "/home/$first/helper-copy"
  attack "a copy" "/home/$first/helper-copy"
  ((status == 1)) && [[ ! -s $work/out ]] || fail "a copy ($copy) of the helper answers"
  as "$first" rm -f "/home/$first/helper-copy"
done
result "a renamed copy of the helper (cp, cp -p)" "no setgid: can't open the file, exit 1"

attack "strace" strace -f -o /dev/null "$helper"
((status == 1)) && [[ ! -s $work/out ]] || fail "the helper answers under a tracer"
result "the helper under strace (ptrace)" "runs without the group: can't open, exit 1"

attack "user namespace" unshare -r "$helper"
refused || fail "the helper answers in a user namespace: $(cat "$work/out")"
result "the helper in a user namespace (unshare -r: uid 0 inside)" "$(sed 's/.*: //' "$work/err" | tail -n1), exit $status"

# The C library of a setgid program opens them again, read-only, so the
# answer can't be written at all.
attack "closed descriptors" sh -c "exec \"$helper\" 0<&- 1>&- 2>&-"
((status == 1)) || fail "the helper with closed descriptors ended with $status"
result "the helper with stdin, stdout and stderr closed" "can't write its answer, exit 1; the file untouched"

# While the helper waits to write its answer into a full pipe
# (blocked_helper.py).
attack "while blocked" /usr/bin/python3 "$PWD/tests/protected/blocked_helper.py" "$helper"
((status == 0)) || fail "while blocked: $(cat "$work/err")"
cmp -s "$work/out" "$work/expected" || fail "the blocked helper's answer: $(cat "$work/out")"
result "the helper blocked writing: /proc/PID/status Gid" "all the caller's own: the group is gone"
result "  /proc/PID/mem and /proc/PID/environ" "refused (not dumpable)"
result "  killed with SIGSEGV (core limit raised)" "no core (the user's own process: $(cat "$work/err"))"

status=0
setpriv --reuid=54321 --regid=54321 --clear-groups -- env -i "$helper" >"$work/out" 2>"$work/err" || status=$?
refused && grep -q 'user id 54321 has no name' "$work/err" || fail "an unknown user id got an answer"
result "a user id without an account" "$(sed 's/^[^:]*: //' "$work/err"), exit $status"

status=0
as "$second" "$helper" >"$work/out" || status=$?
((status == 0)) && grep -qF "$(scrambled "$second")" "$work/out" || fail "the second account gets no answer of its own"

sha256sum -c --status "$work/settings.sum" && [[ $(stat -c '%U:%G %a' "$settings") == "root:$group 640" ]] ||
  fail "the settings file changed during the attacks"
