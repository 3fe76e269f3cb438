#!/bin/sh
# No command that a scanned repository's configuration names runs when
# tidyscan-each asks git about it. Each row turns on, in a scratch
# repository of its own, a setting that makes git run a command, with a
# logging command in its place; git is then run as tidyscan-each runs
# every git (the probe, for the commands it does not run yet) and the
# program itself where its git would meet the setting, and neither may
# run it. Last, plain git runs the same command and must run it: the row
# is live. A pager is not among the rows: git pages only to a terminal,
# and no git of ours writes to one.
#
#   sh git_commands_test.sh TIDYSCAN_EACH GIT_PROBE

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")
probe=$(absolute "$2")

use_scratch_git

ran=$scratch/ran
log=$scratch/log.sh
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$ran" >"$log"
chmod +x "$log"

# arm ROW DIRECTORY: the repository DIRECTORY made, with ROW's setting on;
# $words is the git command that would run it.
arm() {
	repo=$scratch/$2
	"$git" init -q "$repo" && cd "$repo" || exit 1
	printf 'ok\n' >a.txt
	"$git" add a.txt && "$git" -c user.name=t -c user.email=t@t commit -qm a ||
		exit 1
	# A change for diff to show; the hook's row changes only the time.
	[ "$1" = hook ] || printf 'changed\n' >a.txt
	words="diff"
	case $1 in
	fsmonitor)
		"$git" config core.fsmonitor "$log $1"
		words="ls-files -z"
		;;
	fsmonitor-included)
		printf '[core]\n\tfsmonitor = %s %s\n' "$log" "$1" >"$scratch/included"
		"$git" config "includeIf.gitdir:$repo/.git.path" "$scratch/included"
		words="ls-files -z"
		;;
	fsmonitor-in-diff)
		"$git" config core.fsmonitor "$log $1"
		;;
	hook)
		# A refreshed index is written back, which runs this hook.
		printf '#!/bin/sh\n"%s" %s\n' "$log" "$1" >.git/hooks/post-index-change
		chmod +x .git/hooks/post-index-change
		touch -d '2000-01-01' a.txt
		;;
	external-diff)
		"$git" config diff.external "$log $1"
		;;
	driver-diff)
		printf 'a.txt diff=own\n' >.git/info/attributes
		"$git" config diff.own.command "$log $1"
		;;
	textconv)
		printf 'a.txt diff=own\n' >.git/info/attributes
		"$git" config diff.own.textconv "$log $1"
		;;
	filter)
		# What the program asks of a file's attributes, and of what
		# changed, runs none of the filters they name; git diff runs the
		# clean one on the file.
		printf 'a.txt filter=own diff=own\n' >.gitattributes
		"$git" config filter.own.clean "$log $1"
		"$git" config filter.own.smudge "$log $1"
		"$git" config diff.own.textconv "$log $1"
		words="diff"
		probe_words="check-attr -a a.txt"
		ours="--gitattributes --exclude=.gitattributes --changed-since=HEAD"
		;;
	changed-lines)
		# The diff that gives the changed lines runs no diff program.
		printf 'a.txt diff=own\n' >.git/info/attributes
		"$git" config diff.external "$log $1"
		"$git" config diff.own.command "$log $1"
		"$git" config diff.own.textconv "$log $1"
		ours="--gitattributes --changed-since=HEAD --changed-lines"
		;;
	esac
}

printf '%s\n' '{"type":"file","file":{"text":"a.txt"},"status":0}' \
	'{"type":"end","files":1,"checked":1,"skipped":0,"status":0}' \
	>"$scratch/want"
: >"$scratch/empty"
for row in fsmonitor fsmonitor-included fsmonitor-in-diff hook \
	external-diff driver-diff textconv filter changed-lines; do
	# Ours runs in a repository of its own: git diff writes the refreshed
	# index back, and the hook would not run again.
	ours=
	probe_words=
	arm "$row" "$row-ours"
	: >"$ran"
	case $words$ours in
	ls-files* | *--gitattributes*)
		# shellcheck disable=SC2086 # $ours is options
		timeout 60 "$each" --format=json $ours . >"$scratch/out" 2>"$scratch/err"
		equal "$row: the program's status" 0 "$?"
		same "$row: the program's output" "$scratch/want" "$scratch/out"
		same "$row: the program's messages" "$scratch/empty" "$scratch/err"
		;;
	esac
	# shellcheck disable=SC2086 # $words is a command's words
	timeout 60 "$probe" . ${probe_words:-$words} >/dev/null 2>"$scratch/err"
	same "$row: nothing ran" "$scratch/empty" "$ran"
	arm "$row" "$row-plain"
	# shellcheck disable=SC2086
	timeout 60 "$git" $words >/dev/null 2>&1
	equal "$row: plain git runs it" "$row" "$(sort -u "$ran")"
done
finish
