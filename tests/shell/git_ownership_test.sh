#!/bin/sh
# A work tree that git refuses for its owner (as in a CI container that
# runs as another user than the checkout's) gives git's own message, our
# line and status 255, not a walk of every untracked file in its place.
# Needs root, to give the repository to another user; skipped otherwise.
#
#   sh git_ownership_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

use_scratch_git
[ "$(id -u)" = 0 ] || skip "only root can give a repository to another user"

repo=$scratch/theirs
"$git" init -q "$repo" && cd "$repo" || exit 1
printf 'ok\n' >a.txt && "$git" add a.txt || exit 1
printf 'x\001\n' >untracked.txt
chown -R 65534 "$repo" || exit 1
git_says=$("$git" ls-files -z 2>&1 >/dev/null)
case $git_says in
*safe.directory*) ;;
*) skip "this git does not refuse another user's repository" ;;
esac

printf '%s\n' '{"type":"error","file":{"text":"."},"message":"git ls-files failed"}' \
	'{"type":"file","file":{"text":"."},"status":255}' \
	'{"type":"end","files":1,"checked":0,"skipped":0,"status":255}' \
	>"$scratch/want"
printf '%s\ntidyscan-each: .: git ls-files failed\n' "$git_says" \
	>"$scratch/want_err"
"$each" --format=json . >"$scratch/out" 2>"$scratch/err"
equal "status" 255 "$?"
same "standard output" "$scratch/want" "$scratch/out"
same "standard error" "$scratch/want_err" "$scratch/err"

# Marked safe, the same work tree is listed by git as any other.
"$git" config --global --add safe.directory "$repo"
printf '%s\n' '{"type":"file","file":{"text":"a.txt"},"status":0}' \
	'{"type":"end","files":1,"checked":1,"skipped":0,"status":0}' \
	>"$scratch/want"
"$each" --format=json . >"$scratch/out" 2>"$scratch/err"
equal "status once safe" 0 "$?"
same "standard output once safe" "$scratch/want" "$scratch/out"
: >"$scratch/want_err"
same "standard error once safe" "$scratch/want_err" "$scratch/err"

finish
