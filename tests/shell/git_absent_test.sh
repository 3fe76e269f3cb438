#!/bin/sh
# What a run says when git gave it nothing to check: a directory whose files
# git does not track, and a tree with a .git where git is not installed
# (PATH without it), which is walked as under --no-git. The first part is
# skipped without git.
#
#   sh git_absent_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

# run LABEL STATUS STDOUT STDERR ARGS...: in the working directory, with
# $run_path for PATH when it is set.
run() {
	label=$1 status=$2 out=$3 err=$4
	shift 4
	if [ -n "${run_path:-}" ]; then
		PATH=$run_path "$each" "$@" >"$scratch/out" 2>"$scratch/err"
	else
		"$each" "$@" >"$scratch/out" 2>"$scratch/err"
	fi
	equal "$label: status" "$status" "$?"
	equal "$label: standard output" "$out" "$(cat "$scratch/out")"
	equal "$label: standard error" "$err" "$(cat "$scratch/err")"
}

# Without git on PATH, a .git above the directory named: walked, said once.
mkdir -p "$scratch/bare/.git" "$scratch/bare/a" "$scratch/bare/b" "$scratch/plain"
printf 'x\001\n' >"$scratch/bare/a/bad.txt"
printf 'ok\n' >"$scratch/bare/b/ok.txt"
printf 'ok\n' >"$scratch/plain/ok.txt"
cd "$scratch/bare" || exit 1
missing="tidyscan-each: git was not found: the directories named were walked, every file below them checked, as under --no-git"
run_path=$scratch/nowhere
run 'no git, a .git above' 1 'a/bad.txt: Bad ASCII (decimal 1) at offset 1
a/bad.txt: <Coordinates : line 1 ; column 2>' "$missing" a b
run 'no git, --no-git says nothing' 1 'a/bad.txt: Bad ASCII (decimal 1) at offset 1
a/bad.txt: <Coordinates : line 1 ; column 2>' '' --no-git a
cd "$scratch/plain" || exit 1
run 'no git, no .git' 0 '' '' .
run_path=

use_scratch_git
mkdir "$scratch/repo"
cd "$scratch/repo" || exit 1
"$git" init -q . || exit 1
mkdir -p new/deeper empty/deeper tracked
printf 'x\001\n' >new/deeper/bad.txt
printf 'ok\n' >tracked/ok.txt
"$git" add tracked/ok.txt
run 'untracked files only' 0 '' \
	'tidyscan-each: no tracked file below new; --no-git checks every file' new
mkdir "a b"
printf 'y\n' >"a b/f"
run 'each such directory, named as names are' 0 '' \
	"tidyscan-each: no tracked file below new; --no-git checks every file
tidyscan-each: no tracked file below a b; --no-git checks every file" \
	new "a b"
run 'no file at all' 0 '' \
	'tidyscan-each: no file checked: no file below the directories named' empty
run 'a tracked file beside them' 0 '' '' new tracked
run '--no-git checks them' 1 'new/deeper/bad.txt: Bad ASCII (decimal 1) at offset 1
new/deeper/bad.txt: <Coordinates : line 1 ; column 2>' '' --no-git new
finish
