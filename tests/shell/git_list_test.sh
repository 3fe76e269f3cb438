#!/bin/sh
# A directory operand inside a git work tree: the files git ls-files lists,
# checked in its order, against scratch repositories that git itself makes
# and lists. Outside git, or with --no-git, the directory is walked.
#
#   sh git_list_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

use_scratch_git

file() { printf '{"type":"file","file":{"text":"%s"},"status":%s}\n' "$1" "$2"; }
skipped() {
	printf '{"type":"skipped","file":{"text":"%s"},"reason":"%s"}\n' "$1" "$2"
}
bad() {
	printf '{"type":"bad_byte","file":{"text":"%s"},"value":1,"offset":1,"line":1,"column":2}\n' "$1"
}
end() {
	printf '{"type":"end","files":%s,"checked":%s,"skipped":%s,"status":%s}\n' "$@"
}

# The repository: tracked files (one with a bad byte, one deleted since, a
# link to a file, a link to a directory, a dangling link), a submodule, an
# untracked and an ignored file.
repo=$scratch/repo
"$git" init -q "$repo" && cd "$repo" || exit 1
mkdir d
printf 'ok\n' >a.txt
printf 'ok\n' >gone.txt
printf 'ok\n' >'sp ace.txt'
printf 'x\001\n' >d/bad.c
printf 'ok\n' >d/z.txt
ln -s a.txt to-file
ln -s d to-dir
ln -s missing dangling
printf '*.log\n' >.gitignore
"$git" init -q sub
printf 'ok\n' >sub/inner.txt
(cd sub && "$git" add inner.txt && commit -m inner) || exit 1
"$git" add . 2>/dev/null && commit -m top || exit 1
rm gone.txt
printf 'x\001\n' >untracked.txt
printf 'x\001\n' >ignored.log

# What git lists, as git itself writes it, leads the expectations.
listed=$("$git" ls-files | tr '\n' ' ')
equal "git's own list" \
	".gitignore a.txt d/bad.c d/z.txt dangling gone.txt sp ace.txt sub to-dir to-file " \
	"$listed"

tracked="$(file .gitignore 0)
$(file a.txt 0)
$(bad d/bad.c)
$(file d/bad.c 1)
$(file d/z.txt 0)
$(skipped dangling dangling-link)
$(skipped gone.txt deleted)
$(file 'sp ace.txt' 0)
$(skipped sub submodule)
$(skipped to-dir directory)
$(file to-file 0)
$(end 10 6 4 1)
"
for jobs in 1 4; do
	run_case "git's list, -j$jobs" 1 "$tracked" "" --format=json -j"$jobs" .
done
run_case "git's list, ./ and a trailing slash" 1 "$tracked" "" --format=json ./
run_case "git's list below a subdirectory" 1 "$(bad d/bad.c)
$(file d/bad.c 1)
$(file d/z.txt 0)
$(end 2 2 0 1)
" "" --format=json d/
run_case "--exclude= on git's names" 0 "$(file .gitignore 0)
$(file a.txt 0)
$(skipped dangling dangling-link)
$(skipped gone.txt deleted)
$(file to-file 0)
$(end 5 3 2 0)
" "" --format=json --exclude=d/ --exclude='sp*' --exclude=sub/ \
	--exclude='to-d*' .

# Git's hooks in a linked work tree run with GIT_DIR set to the tree's part
# of the repository and no GIT_WORK_TREE: a subdirectory's list is still
# its own, and so is that of a GIT_DIR or GIT_WORK_TREE relative to where
# tidyscan-each runs. The untracked files tell git's list from a walk.
hooked=$scratch/hooked
"$git" init -q "$hooked" && cd "$hooked" || exit 1
mkdir d && printf 'ok\n' >a.txt && printf 'x\001\n' >d/bad.c &&
	printf 'ok\n' >d/z.txt || exit 1
"$git" add . && commit -m hooked && "$git" worktree add -q ../linked ||
	exit 1
printf 'x\001\n' >d/untracked.txt
printf 'x\001\n' >../linked/d/untracked.txt
cat >.git/hooks/pre-commit <<HOOK
#!/bin/sh
"$each" --format=json d >"$scratch/hook_out" 2>"$scratch/hook_err"
echo \$? >"$scratch/hook_status"
HOOK
chmod +x .git/hooks/pre-commit
below_d="$(bad d/bad.c)
$(file d/bad.c 1)
$(file d/z.txt 0)
$(end 2 2 0 1)
"
(cd ../linked && printf 'more\n' >>a.txt && commit -a -m more) ||
	fail "a commit in the linked work tree"
printf '%s' "$below_d" >"$scratch/want"
same "a hook in a linked work tree: standard output" "$scratch/want" \
	"$scratch/hook_out"
: >"$scratch/want_err"
same "a hook in a linked work tree: standard error" "$scratch/want_err" \
	"$scratch/hook_err"
equal "a hook in a linked work tree: status" 1 "$(cat "$scratch/hook_status")"
rm .git/hooks/pre-commit
runner="env GIT_DIR=.git"
run_case "a relative GIT_DIR" 1 "$below_d" "" --format=json d
runner="env GIT_WORK_TREE=."
run_case "a relative GIT_WORK_TREE" 1 "$below_d" "" --format=json d
cd .. || exit 1
runner="env GIT_DIR=hooked/.git GIT_WORK_TREE=hooked"
run_case "a relative GIT_DIR and GIT_WORK_TREE" 1 "$(bad hooked/d/bad.c)
$(file hooked/d/bad.c 1)
$(file hooked/d/z.txt 0)
$(end 2 2 0 1)
" "" --format=json hooked/d
runner=
cd "$repo" || exit 1

walked="$(file .gitignore 0)
$(file a.txt 0)
$(bad d/bad.c)
$(file d/bad.c 1)
$(file d/z.txt 0)
$(skipped dangling dangling-link)
$(bad ignored.log)
$(file ignored.log 1)
$(file 'sp ace.txt' 0)
$(file sub/inner.txt 0)
$(skipped to-dir directory)
$(file to-file 0)
$(bad untracked.txt)
$(file untracked.txt 1)
$(end 11 9 2 1)
"
run_case "--no-git walks" 1 "$walked" "" --format=json --no-git .
# Without git to be had, the directory is walked as outside a work tree,
# and the run says once why.
runner="env PATH=$scratch/nowhere"
run_case "no git installed" 1 "$walked" "tidyscan-each: git was not found: the directories named were walked, every file below them checked, as under --no-git
" --format=json .
runner=

# A git that is there but cannot be started is git failing: the reason, our
# line, status 255, and no walk in its place. Here one that may not be run,
# and one for which no descriptor is left.
cannot_start() {
	run_case "$1" 255 '{"type":"error","file":{"text":"."},"message":"git ls-files failed"}
{"type":"file","file":{"text":"."},"status":255}
{"type":"end","files":1,"checked":0,"skipped":0,"status":255}
' "tidyscan-each: git could not be started: $2
tidyscan-each: .: git ls-files failed
" --format=json .
}
mkdir "$scratch/not-executable" && printf 'x\n' >"$scratch/not-executable/git"
runner="env PATH=$scratch/not-executable"
cannot_start "a git that may not be run" "Permission denied"
# The standard three, the stop signals' pipe, the list's messages and its
# output leave no room for the messages of git's answer. One more would
# leave the sanitizers' runtime, which checks memory through a pipe of its
# own, without the two it needs once git's start has failed.
printf '#!/bin/sh\nexec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\nulimit -n 8 && exec "$@"\n' \
	>"$scratch/few-descriptors"
chmod +x "$scratch/few-descriptors"
runner=$scratch/few-descriptors
cannot_start "no descriptor for git's output" "Too many open files"
runner=

# A file with a merge conflict, which the index holds once for each of its
# stages, is checked once.
conflict=$scratch/conflict
"$git" init -q "$conflict" && cd "$conflict" || exit 1
printf 'base\n' >c.txt && "$git" add c.txt && commit -m base || exit 1
"$git" checkout -q -b other
printf 'other\n' >c.txt && commit -q -a -m other || exit 1
"$git" checkout -q -
printf 'mine\n' >c.txt && commit -q -a -m mine || exit 1
"$git" -c user.name=t -c user.email=t@t merge -q other >/dev/null 2>&1
equal "git lists the conflict by stage" "c.txt c.txt c.txt " \
	"$("$git" ls-files | tr '\n' ' ')"
run_case "a conflicted file is checked once" 0 "$(file c.txt 0)
$(end 1 1 0 0)
" "" --format=json .

# git_fails LABEL: git ls-files fails here, and so does `tidyscan-each .`:
# git's own words, then our line, status 255.
git_fails() {
	git_says=$("$git" ls-files -z 2>&1 >/dev/null)
	[ -n "$git_says" ] || fail "$1: git ls-files says nothing"
	run_case "$1" 255 '{"type":"error","file":{"text":"."},"message":"git ls-files failed"}
{"type":"file","file":{"text":"."},"status":255}
{"type":"end","files":1,"checked":0,"skipped":0,"status":255}
' "$git_says
tidyscan-each: .: git ls-files failed
" --format=json .
}

# git failing: its own message, then one line of ours, status 255, and no
# walk in its place. A damaged index fails ls-files while rev-parse still
# answers that the directory is in a work tree.
broken=$scratch/broken
"$git" init -q "$broken" && cd "$broken" || exit 1
printf 'ok\n' >a.txt && "$git" add a.txt && commit -m a || exit 1
printf 'junk\n' >.git/index
equal "rev-parse in the damaged repository" true \
	"$("$git" rev-parse --is-inside-work-tree 2>&1)"
git_fails "git ls-files failing"
run_case "--no-git past a damaged index" 0 "$(file a.txt 0)
$(end 1 1 0 0)
" "" --format=json --no-git .

# git refusing a repository it found (here for an extension it does not
# know) is git failing, not a directory outside git: its own message, our
# line, status 255, and no walk of the untracked files in its place.
refused=$scratch/refused
"$git" init -q "$refused" && cd "$refused" || exit 1
printf 'ok\n' >a.txt && "$git" add a.txt && commit -m a || exit 1
printf 'x\001\n' >untracked.txt
"$git" config core.repositoryformatversion 1 &&
	"$git" config extensions.unheardof yes || exit 1
git_fails "a repository git refuses"

# No work tree, as rev-parse answers: the directory is walked, and what git
# said meanwhile is not shown. Inside .git, ls-files still lists the work
# tree's files; in no repository it fails.
mkdir "$broken/.git/own" && printf 'ok\n' >"$broken/.git/own/x.txt"
cd "$broken/.git/own" || exit 1
run_case "a directory inside .git is walked" 0 "$(file x.txt 0)
$(end 1 1 0 0)
" "" --format=json .
plain=$scratch/plain
mkdir "$plain" && printf 'ok\n' >"$plain/p.txt" && cd "$plain" || exit 1
GIT_CEILING_DIRECTORIES=$scratch
export GIT_CEILING_DIRECTORIES
run_case "a directory in no repository is walked" 0 "$(file p.txt 0)
$(end 1 1 0 0)
" "" --format=json .
# Whatever git writes before it says so (here its trace) changes nothing.
runner="env GIT_TRACE=1"
run_case "git's trace before no repository" 0 "$(file p.txt 0)
$(end 1 1 0 0)
" "" --format=json .
runner=
unset GIT_CEILING_DIRECTORIES
# A tracked name longer than a name may be is not checked, as a walk
# reports it: it is no deleted file. Two such names alike in their first
# 1023 bytes are two files, not one listed twice.
longnames=$scratch/longnames
"$git" init -q "$longnames" && cd "$longnames" || exit 1
part=$(printf "%0200d" 0)
deep_dir=$part/$part/$part/$part/$part
mkdir -p "$deep_dir" || exit 1
tail=$(printf "%030d" 0)
printf 'ok\n' >"$deep_dir/${tail}1"
printf 'ok\n' >"$deep_dir/${tail}2"
printf 'ok\n' >a.txt
"$git" add . && commit -m long || exit 1
cut=$(printf '%s' "$deep_dir/$tail" | cut -c1-1023)
too_long() {
	printf '{"type":"error","file":{"text":"%s"},"message":"name longer than 1023 characters"}\n' "$1"
	file "$1" 255
}
run_case "tracked names too long" 255 "$(too_long "$cut")
$(too_long "$cut")
$(file a.txt 0)
$(end 3 1 0 255)
" "$cut: name longer than 1023 characters
$cut: name longer than 1023 characters
" --format=json .

# Workers start while git still writes its list: no worker's copy of the
# descriptor table may keep the pipe's write end open, or the list never
# ends. Many runs, since a copy made at the wrong moment is a matter of
# timing.
many=$scratch/many
"$git" init -q "$many" && cd "$many" || exit 1
for d in 1 2 3 4 5 6 7 8 9 10; do
	mkdir "$d"
	for f in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
		printf 'ok\n' >"$d/$f"
	done
done
"$git" add . && commit -m many || exit 1
round=0 hung=0
while [ "$round" -lt 25 ]; do
	for jobs in 4 8; do
		timeout 10 "$each" --quiet -j"$jobs" . || hung=$((hung + 1))
	done
	round=$((round + 1))
done
equal "runs that hung or failed over git's list" 0 "$hung"

# A walk does not enter an excluded directory, nor reports one it could
# not read: here one too deep to be opened by its name.
deep=$scratch/deep
mkdir -p "$deep/vendor" && printf 'ok\n' >"$deep/a.txt"
long=$(printf "%0200d" 0)
# Made from the bottom up, since no name of it can be used whole.
mkdir "$scratch/chain"
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21; do
	mkdir "$scratch/up" && mv "$scratch/chain" "$scratch/up/$long" &&
		mv "$scratch/up" "$scratch/chain" || exit 1
done
mv "$scratch/chain" "$deep/vendor/$long" || exit 1
cd "$deep" || exit 1
"$each" --format=json --no-git vendor >/dev/null 2>&1
equal "the deep directory cannot be read by its name" 255 "$?"
run_case "an excluded directory, not entered" 0 "$(file a.txt 0)
$(end 1 1 0 0)
" "" --format=json --no-git --exclude=vendor/ .
run_case "an excluded operand, not entered" 0 "$(end 0 0 0 0)
" "tidyscan-each: no file checked: no file below the directories named
" --format=json --no-git --exclude=vendor vendor
finish
