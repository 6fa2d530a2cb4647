#!/bin/sh
# Sends one operator message through brisko and fails visibly: status 1 and
# the reason on standard error when the message was not sent or brisko did
# not run; nothing on either stream when it was sent.
# Usage: send-message.sh TEXT [NODE]   (TEXT without tabs or line ends)
text=$1
node=${2:-localhost}
errors=$(mktemp) || exit 1
trap 'rm -f "$errors"' EXIT
printf 'computer\t%s\nevtm_text\t%s\nevtm_severity\tINF\n\n' "$node" "$text" | brisko 2> "$errors"
status=$?
[ "$status" -eq 0 ] && exit 0
echo "send-message: not sent, brisko ended with status $status" >&2
# What brisko said, without its banner.
awk '/^Welcome to Brisko/ { banner = 1 } !banner && NF { print } /^Brisko.exe was written by/ { banner = 0 }' "$errors" >&2
exit 1
