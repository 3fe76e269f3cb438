#!/bin/sh
# --fix on a full disk and on a read-only file system: a small tmpfs in a
# mount namespace of its own (unshare -rm), where even root cannot write
# past its size or onto it once it is mounted read-only. The file keeps its
# bytes, no new file is left beside it, and the status is 255 with one line.
# Skipped where no such namespace can be made.
#
#   sh fix_tmpfs_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$1
mnt=$scratch/mnt
mkdir -p "$mnt"
unshare -rm sh -c "mount -t tmpfs -o size=64k tmpfs '$mnt'" 2>/dev/null ||
	skip "no mount namespace with a tmpfs (unshare -rm)"

# In the namespace: a 44 KiB file of trailing white space on a 64 KiB tmpfs
# leaves no room for its fixed copy; then the same on the tmpfs mounted
# read-only. Each run's status, standard error, and what the directory
# holds after it.
# shellcheck disable=SC2016 # expanded by the shell in the namespace
unshare -rm sh -c '
	mnt=$1 each=$2
	mount -t tmpfs -o size=64k tmpfs "$mnt" || exit 1
	cd "$mnt" || exit 1
	awk "BEGIN { for (i = 0; i < 5000; i++) print \"line    \" }" >full.txt
	before=$(cksum full.txt)
	"$each" --fix --quiet --trailing-whitespace full.txt 2>&1
	echo "status $?"
	[ "$(cksum full.txt)" = "$before" ] && echo "full.txt kept"
	ls -A
	printf "x \n" >ro.txt
	mount -o remount,ro "$mnt" || exit 1
	"$each" --fix --quiet --trailing-whitespace ro.txt
	echo "status $?"
	cat ro.txt | od -An -c
	ls -A
' sh "$mnt" "$each" >"$scratch/out" 2>&1

cat >"$scratch/want" <<'WANT'
full.txt: not fixed: cannot write the new file: No space left on device
status 255
full.txt kept
full.txt
ro.txt: not fixed: cannot create a file beside it: Read-only file system
status 255
   x      \n
full.txt
ro.txt
WANT
same 'a full tmpfs, then a read-only one' "$scratch/want" "$scratch/out"
finish
