#!/bin/sh
# --exclude= with a pattern of 30 stars against a listed name of 1,000
# bytes that starts and ends as the pattern does, which a backtracking
# matcher took for ever over: the run answers at once (CTest's timeout ends
# it otherwise) and passes over the name, which the second pattern excludes
# once the first has failed to match.
#
#   sh exclude_glob_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")
cd "$scratch" || exit 1

pattern='*'
long=
i=0
while [ "$i" -lt 30 ]; do
	pattern=${pattern}a*
	i=$((i + 1))
done
pattern=${pattern}c*b
i=0
while [ "$i" -lt 99 ]; do
	long=${long}aaaaaaaaaa
	i=$((i + 1))
done
long=${long}aaaaaaaaab
printf 'clean\n' >clean.txt

printf '{"type":"file","file":{"text":"clean.txt"},"status":0}\n' >want
printf '{"type":"end","files":1,"checked":1,"skipped":0,"status":0}\n' >>want
for listed in "$long" "dir/$long" "$long/clean.txt"; do
	printf '%s\0clean.txt\0' "$listed" |
		"$each" --format=json --exclude="$pattern" --exclude='a*' \
			--files0-from=- >out 2>err
	equal "status with $pattern" 0 $?
	same "standard output with $pattern" want out
	same "standard error with $pattern" /dev/null err
done
finish
