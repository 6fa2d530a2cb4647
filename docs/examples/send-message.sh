#!/bin/sh
# Sends one operator message through brisko and fails visibly: status 1 and
# the reason on standard error when brisko did not run or the message was
# not sent; nothing on either stream when it was sent.
# Usage: send-message.sh TEXT [NODE]   (TEXT without tabs or line ends)
text=$1
node=${2:-localhost}
errors=$(mktemp) || exit 1
trap 'rm -f "$errors"' EXIT
printf 'computer\t%s\nevtm_text\t%s\nevtm_severity\tINF\n\n' "$node" "$text" | brisko 2> "$errors"
status=$?
if [ "$status" -ne 0 ]; then
  echo "send-message: brisko ended with status $status" >&2
  cat "$errors" >&2
  exit 1
fi
# brisko's banner is always on standard error: a message that was not sent
# is told by a line of its own.
if grep -q '^Error writing to ' "$errors"; then
  echo "send-message: not sent:" >&2
  grep '^Error writing to ' "$errors" >&2
  exit 1
fi
exit 0
