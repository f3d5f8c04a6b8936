#!/bin/sh
# The Windows program's password prompt on a console, run by CTest on the
# build machine: wine gives a program a console only on a pseudo-terminal,
# which script(1) provides. The typing waits for the prompts, as a user's
# would.
set -eu
program=$1
transcript=$(mktemp)
trap 'rm -f "$transcript"' EXIT

# Types LINE1 and LINE2 at the prompts; sets status, and text to the
# transcript without line ends and the terminal's control sequences, so that
# wrapped lines join again.
session() {
  status=0
  (sleep 3; printf '%s\r' "$1"; sleep 1; printf '%s\r' "$2"; sleep 2) |
    script -qec "wine '$program'" /dev/null >"$transcript" || status=$?
  text=$(tr -d '\r\n' <"$transcript" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g')
}

fail() {
  echo "prompt test: $1" >&2
  echo "transcript:" >&2
  cat -v "$transcript" >&2
  exit 1
}

session 'S3cret pass' 'S3cret pass'
[ "$status" -eq 0 ] || fail "status $status"
case $text in
  *"Password:"*"Confirm password:"*) ;;
  *) fail "no prompts" ;;
esac
case $text in
  *S3cret*) fail "the password was echoed" ;;
esac
case $text in
  *'$argon2id$v=19$m=19456,t=2,p=1$'*) ;;
  *) fail "no hash" ;;
esac

session one two
[ "$status" -eq 1 ] || fail "status $status after different passwords"
case $text in
  *"Passwords don't match!"*) ;;
  *) fail "no mismatch message" ;;
esac
echo "prompt test: hidden input, confirmation and mismatch on a console"
