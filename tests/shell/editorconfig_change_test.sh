#!/bin/sh
# tidyscan-each --editorconfig on a .editorconfig that changes during the
# run: every file gets what one version of it gives. The names come one at
# a time from a FIFO to one worker, and the .editorconfig is rewritten after
# the first file's record is out: version A ([b*]) leaves b1 and b2 checked,
# version B ([b1]) skips b1; b2 is checked under either, so a kept answer
# of B's for b1 given to b2 (whose sections under A are b1's) is a fault.
# The run reads each .editorconfig once, so all three files get A's answer.
#
#   sh editorconfig_change_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

case $("$each" --editorconfig 2>&1) in
*"not built in"*) skip "this build has no libeditorconfig" ;;
esac

cd "$scratch" || exit 1
printf 'root = true\n[b*]\nend_of_line = lf\n' >.editorconfig
for name in a b1 b2; do
	printf 'x\001\n' >"$name"
done
mkfifo list
"$each" -j1 --editorconfig --files0-from=list >out 2>err &
pid=$!
exec 3>list
printf 'a\0' >&3
# a's record out means the .editorconfig has been read (at most 10 s).
tries=0
while [ ! -s out ] && [ $tries -lt 200 ]; do
	sleep 0.05
	tries=$((tries + 1))
done
printf 'root = true\n[b1]\ntidyscan = skip\n' >new
mv new .editorconfig
printf 'b1\0b2\0' >&3
exec 3>&-
wait "$pid"
equal "status" 1 $?
for name in a b1 b2; do
	printf '%s: Bad ASCII (decimal 1) at offset 1\n' "$name"
	printf '%s: <Coordinates : line 1 ; column 2>\n' "$name"
done >expected
same "every file by the version read first" expected out
: >expected
same "nothing on standard error" expected err
finish
