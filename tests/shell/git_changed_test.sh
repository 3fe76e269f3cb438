#!/bin/sh
# --changed-since=: the files that differ from a commit, against the list
# git diff itself gives on a scratch repository with commits, a rename, a
# deletion, a merge base, a change not staged and a subdirectory; a commit
# that does not exist is git's message, then ours, status 255.
#
#   sh git_changed_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

use_scratch_git

repo=$scratch/repo
"$git" init -q "$repo" && cd "$repo" || exit 1
"$git" symbolic-ref HEAD refs/heads/main
mkdir d
for name in keep.txt moved.txt gone.txt main-changes.txt d/in.txt; do
	printf 'ok\n' >"$name"
done
printf 'x\001\n' >old-bad.txt
"$git" add . && commit -m base || exit 1
"$git" checkout -q -b topic
"$git" mv moved.txt renamed.txt && printf 'x\002\n' >renamed.txt
"$git" rm -q gone.txt
printf 'new\003\n' >d/new.txt
"$git" add . && commit -m topic || exit 1
"$git" checkout -q main
printf 'changed on main\n' >main-changes.txt && commit -q -a -m main || exit 1
"$git" checkout -q topic
# Staged, and a change that is not.
printf 'staged\n' >keep.txt && "$git" add keep.txt
# Old times and a refreshed index, so that git's stat data settle what
# changed; then one change that is not staged.
find . -path ./.git -prune -o -type f -exec touch -d '2000-01-01' {} +
"$git" update-index -q --refresh
printf 'dirty\004\n' >d/in.txt

# ours LABEL OPTION...: the files of our records against those git diff
# lists with the same options.
compare() {
	label=$1 directory=$2
	shift 2
	(cd "$directory" && "$git" diff -z --name-only --diff-filter=d --relative "$@") |
		tr '\0' '\n' >"$scratch/git_list"
	[ -s "$scratch/git_list" ] || fail "$label: git lists nothing"
	case $directory in . | '') prefix= ;; *) prefix=$directory/ ;; esac
	sed "s|^|$prefix|" "$scratch/git_list" >"$scratch/want"
	staged=
	[ "$1" = --cached ] && { staged=--staged; shift; }
	merge=
	[ "$1" = --merge-base ] && { merge=--merge-base; shift; }
	timeout 60 "$each" --format=json $staged $merge --changed-since="$1" \
		"$directory" >"$scratch/out" 2>"$scratch/err"
	status=$?
	sed -n 's/^{"type":"file","file":{"text":"\([^"]*\)"}.*/\1/p' "$scratch/out" \
		>"$scratch/got"
	same "$label: the files git diff lists" "$scratch/want" "$scratch/got"
	same "$label: no message" /dev/null "$scratch/err"
	equal "$label: status" 1 "$status"
}

compare "against a branch" . main
compare "from the merge base" . --merge-base main
compare "the index" . --cached main
compare "the index from the merge base" . --cached --merge-base main
compare "a subdirectory" d main
# What the lists hold: the rename under its new name, no deletion, the
# merge base leaving out what main changed, the index without the change
# that is not staged.
"$each" --format=json --changed-since=main . >"$scratch/out"
grep -q '"text":"renamed.txt"},"status":1' "$scratch/out" || fail "the rename"
grep -q 'gone.txt\|moved.txt\|old-bad.txt' "$scratch/out" &&
	fail "a deleted, renamed or unchanged file is listed"
grep -q 'main-changes.txt' "$scratch/out" || fail "main's change, against main"
"$each" --format=json --changed-since=main --merge-base . >"$scratch/out"
grep -q 'main-changes.txt' "$scratch/out" && fail "main's change past the merge base"
"$each" --format=json --staged --changed-since=main . >"$scratch/out"
grep -q '"text":"keep.txt"},"status":0' "$scratch/out" &&
	! grep -q 'd/in.txt' "$scratch/out" || fail "the index's list"

# --changed-lines: only the findings on lines the change added or modified,
# as git diff -U0's hunks give them, and the file's end; the older ones are
# counted on standard error, and the status is that of what is reported.
lines=$scratch/lines
"$git" init -q "$lines" && cd "$lines" || exit 1
"$git" symbolic-ref HEAD refs/heads/main
printf 'old\001\nok\nok\n' >a.txt
printf 'end' >b.txt
printf 'x\002\n' >untouched.txt
printf 'old\001\n' >'q"uote.txt'
"$git" add . && commit -m base || exit 1
# A name git quotes in its diff.
printf 'old\001\nnew\002\n' >'q"uote.txt'
equal "git quotes the name" '+++ "b/q\"uote.txt"' \
	"$("$git" -c core.quotePath=false diff main -- 'q"uote.txt' | grep '^+++')"
printf 'old\001\nnew\003\nok\nmore\004\n' >a.txt
printf 'end\001' >b.txt
printf 'x\001\n' >new.txt && "$git" add new.txt
equal "git's hunks of a.txt" "@@ -1,0 +2 @@ @@ -3 +4 @@ " \
	"$("$git" diff -U0 main -- a.txt | grep '^@@' | cut -d' ' -f1-4 | tr '\n' ' ')"
timeout 60 "$each" --format=json --maxjunk=0 --changed-since=main --changed-lines . \
	>"$scratch/out" 2>"$scratch/err"
equal "--changed-lines: status" 129 "$?"
printf '%s\n' '{"type":"bad_byte","file":{"text":"a.txt"},"value":3,"offset":8,"line":2,"column":4}' \
	'{"type":"bad_byte","file":{"text":"a.txt"},"value":4,"offset":17,"line":4,"column":5}' \
	'{"type":"file","file":{"text":"a.txt"},"status":1}' \
	'{"type":"bad_byte","file":{"text":"b.txt"},"value":1,"offset":3,"line":1,"column":4}' \
	'{"type":"no_final_line_feed","file":{"text":"b.txt"}}' \
	'{"type":"file","file":{"text":"b.txt"},"status":129}' \
	'{"type":"bad_byte","file":{"text":"new.txt"},"value":1,"offset":1,"line":1,"column":2}' \
	'{"type":"file","file":{"text":"new.txt"},"status":1}' \
	'{"type":"bad_byte","file":{"text":"q\"uote.txt"},"value":2,"offset":8,"line":2,"column":4}' \
	'{"type":"file","file":{"text":"q\"uote.txt"},"status":1}' \
	'{"type":"end","files":4,"checked":4,"skipped":0,"status":129}' >"$scratch/want"
same "--changed-lines: standard output" "$scratch/want" "$scratch/out"
printf 'tidyscan-each: 2 findings on lines the change did not touch left out\n' \
	>"$scratch/want"
same "--changed-lines: standard error" "$scratch/want" "$scratch/err"
# --summary counts what is reported, its first finding one on a changed line.
timeout 60 "$each" --summary --changed-since=main --changed-lines . >"$scratch/out" 2>/dev/null
grep -qx 'a.txt: Bad ASCII chars/Total bytes = 2/19' "$scratch/out" &&
	grep -qx 'a.txt: First bad ASCII (decimal 3) at offset 8' "$scratch/out" ||
	fail "--changed-lines --summary: $(cat "$scratch/out")"
# Only an old finding in a changed file: it passes, and the limit counts
# what is reported.
printf 'old\001\nok\nok\nclean\n' >a.txt && rm new.txt && "$git" rm -q --cached new.txt
printf 'end' >b.txt
printf 'old\001\n' >'q"uote.txt'
timeout 60 "$each" --changed-since=main --changed-lines . >"$scratch/out" 2>"$scratch/err"
equal "--changed-lines, old findings only: status" 0 "$?"
same "--changed-lines, old findings only: nothing reported" /dev/null "$scratch/out"
# A file that holds REV's content, rewritten with the same bytes or only
# touched, differs from the index in its stat data alone, which are older
# than the file's here, and older than the index itself, so that git takes
# them as they stand: it is not listed, so its finding on the file's end is
# not reported, and the index is left as it was. git diff, run last as it
# writes the index back, lists the same.
for how in "rewritten:printf end >b.txt" "touched:touch b.txt"; do
	find . -path ./.git -prune -o -type f -exec touch -d '2000-01-01' {} +
	"$git" update-index -q --refresh && touch -d '2000-01-01' .git/index
	eval "${how#*:}"
	cp .git/index "$scratch/index"
	timeout 60 "$each" --format=json --changed-since=main . >"$scratch/out" 2>"$scratch/err"
	equal "${how%%:*}: status" 1 "$?"
	printf '%s\n' '{"type":"bad_byte","file":{"text":"a.txt"},"value":1,"offset":3,"line":1,"column":4}' \
		'{"type":"file","file":{"text":"a.txt"},"status":1}' \
		'{"type":"end","files":1,"checked":1,"skipped":0,"status":1}' >"$scratch/want"
	same "${how%%:*}: the list" "$scratch/want" "$scratch/out"
	same "${how%%:*}: no message" /dev/null "$scratch/err"
	timeout 60 "$each" --changed-since=main --changed-lines . >"$scratch/out" 2>/dev/null
	equal "${how%%:*}, --changed-lines: status" 0 "$?"
	same "${how%%:*}, --changed-lines: nothing reported" /dev/null "$scratch/out"
	cmp -s .git/index "$scratch/index" || fail "${how%%:*}: the index was written"
	equal "${how%%:*}: git diff's list" a.txt "$("$git" diff --name-only main)"
done
# The same below the work tree's top, for names that git's list of paths
# reads quoted, and an executable: git is asked about each by its name from
# the top, and a name it could not find would be listed.
touched=$scratch/touched
"$git" init -q "$touched" && cd "$touched" || exit 1
mkdir sub
for name in '"quoted' 'line
feed' plain changed; do
	printf 'end' >"sub/$name"
done
printf '#!/bin/sh\n' >sub/run && chmod +x sub/run
"$git" add . && commit -m base || exit 1
find . -path ./.git -prune -o -type f -exec touch -d '2000-01-01' {} +
"$git" update-index -q --refresh && touch -d '2000-01-01' .git/index
for name in '"quoted' 'line
feed' plain; do
	printf 'end' >"sub/$name"
done
touch sub/run
printf 'end\n' >sub/changed
timeout 60 "$each" --format=json --changed-since=HEAD sub >"$scratch/out" 2>"$scratch/err"
equal "below the top: status" 0 "$?"
printf '%s\n' '{"type":"file","file":{"text":"sub/changed"},"status":0}' \
	'{"type":"end","files":1,"checked":1,"skipped":0,"status":0}' >"$scratch/want"
same "below the top: the list" "$scratch/want" "$scratch/out"
same "below the top: no message" /dev/null "$scratch/err"
cd "$repo" || exit 1

# A commit that does not exist: git's words, then ours.
says=$("$git" diff-index --name-only nope -- 2>&1 >/dev/null)
[ -n "$says" ] || fail "git says nothing of a missing commit"
timeout 60 "$each" --format=json --changed-since=nope . >"$scratch/out" 2>"$scratch/err"
equal "a missing commit: status" 255 "$?"
printf '%s\ntidyscan-each: .: git diff-index failed\n' "$says" >"$scratch/want"
same "a missing commit: standard error" "$scratch/want" "$scratch/err"
printf '%s\n' '{"type":"error","file":{"text":"."},"message":"git diff-index failed"}' \
	'{"type":"file","file":{"text":"."},"status":255}' \
	'{"type":"end","files":1,"checked":0,"skipped":0,"status":255}' >"$scratch/want"
same "a missing commit: standard output" "$scratch/want" "$scratch/out"

# Nothing changed: the run says so, not that no file is tracked.
quiet=$scratch/quiet
"$git" init -q "$quiet" && cd "$quiet" || exit 1
printf 'ok\n' >a.txt && "$git" add a.txt && commit -m a || exit 1
timeout 60 "$each" --changed-since=HEAD . >"$scratch/out" 2>"$scratch/err"
equal "nothing changed: status" 0 "$?"
same "nothing changed: standard output" /dev/null "$scratch/out"
printf 'tidyscan-each: no file checked: none below the directories named changed since HEAD\n' \
	>"$scratch/want"
same "nothing changed: standard error" "$scratch/want" "$scratch/err"
# A touched file below a FIFO .gitattributes: its content is hashed as it
# stands, without git reading the attributes, which would wait on the FIFO.
mkdir d && printf 'ok\n' >d/b.txt && "$git" add d && commit -m d || exit 1
touch -d '2001-01-01' d/b.txt && mkfifo d/.gitattributes
timeout 20 "$each" --changed-since=HEAD . >"$scratch/out" 2>"$scratch/err"
equal "touched below a FIFO .gitattributes: status" 0 "$?"
same "touched below a FIFO .gitattributes: standard error" "$scratch/want" "$scratch/err"

# --changed-lines' git diff reads the attributes of every file it compares,
# and the content of each: it runs once the list has been read, leaving out
# what is below a .gitattributes that is no regular file (those names are
# not checked, and say why) and a FIFO in place of a changed file. Old
# times and a refreshed index keep git from reading unchanged files.
fifos=$scratch/fifos
"$git" init -q "$fifos" && cd "$fifos" || exit 1
mkdir -p d/e && printf 'ok\n' >a.txt && printf 'ok\n' >d/e/b.txt
printf 'ok\n' >d/c.txt && printf 'ok\n' >f.txt
"$git" add . && commit -m base || exit 1
printf 'ok\nx\001\n' >a.txt && printf 'ok\n\002\n' >d/e/b.txt
"$git" add a.txt d/e/b.txt
find . -path ./.git -prune -o -type f -exec touch -d '2000-01-01' {} +
"$git" update-index -q --refresh
rm f.txt && mkfifo f.txt d/.gitattributes
printf '%s\n' '{"type":"bad_byte","file":{"text":"a.txt"},"value":1,"offset":4,"line":2,"column":2}' \
	'{"type":"file","file":{"text":"a.txt"},"status":1}' \
	'{"type":"error","file":{"text":"d/e/b.txt"},"message":"./d/.gitattributes is not a regular file"}' \
	'{"type":"file","file":{"text":"d/e/b.txt"},"status":255}' >"$scratch/want"
cp "$scratch/want" "$scratch/want_staged"
printf '%s\n' '{"type":"skipped","file":{"text":"f.txt"},"reason":"not-regular"}' \
	'{"type":"end","files":3,"checked":1,"skipped":1,"status":255}' >>"$scratch/want"
printf '%s\n' '{"type":"end","files":2,"checked":1,"skipped":0,"status":255}' \
	>>"$scratch/want_staged"
for staged in "" --staged; do
	timeout 20 "$each" --format=json $staged --changed-since=HEAD --changed-lines . \
		>"$scratch/out" 2>"$scratch/err"
	equal "--changed-lines $staged, a FIFO .gitattributes: status" 255 "$?"
	same "--changed-lines $staged, a FIFO .gitattributes: standard output" \
		"$scratch/want${staged:+_staged}" "$scratch/out"
	equal "--changed-lines $staged, a FIFO .gitattributes: standard error" \
		"d/e/b.txt: ./d/.gitattributes is not a regular file" "$(cat "$scratch/err")"
done
# What git diff leaves out is said in its pathspecs' magic, which our
# environment would otherwise turn off: a.txt's finding stays.
GIT_LITERAL_PATHSPECS=1 timeout 20 "$each" --format=json --changed-since=HEAD \
	--changed-lines . >"$scratch/out" 2>/dev/null
grep -q '"type":"bad_byte","file":{"text":"a.txt"}' "$scratch/out" ||
	fail "--changed-lines under GIT_LITERAL_PATHSPECS: $(cat "$scratch/out")"
rm d/.gitattributes f.txt && mkfifo .git/info/attributes "$scratch/fifo-attributes"
printf '%s\n' 'a.txt: ./.git/info/attributes is not a regular file' \
	'd/e/b.txt: ./.git/info/attributes is not a regular file' >"$scratch/want"
timeout 20 "$each" --changed-since=HEAD --changed-lines . >"$scratch/out" 2>"$scratch/err"
equal "--changed-lines, a FIFO info/attributes: status" 255 "$?"
same "--changed-lines, a FIFO info/attributes: standard error" "$scratch/want" "$scratch/err"
rm .git/info/attributes
"$git" config core.attributesFile "$scratch/fifo-attributes"
sed "s|\./\.git/info/attributes|$scratch/fifo-attributes|" "$scratch/want" >"$scratch/want_configured"
timeout 20 "$each" --changed-since=HEAD --changed-lines . >"$scratch/out" 2>"$scratch/err"
equal "--changed-lines, a FIFO core.attributesFile: status" 255 "$?"
same "--changed-lines, a FIFO core.attributesFile: standard error" \
	"$scratch/want_configured" "$scratch/err"
cd "$repo" || exit 1

# An index older than its files makes each of them racily clean: git
# diff-index reads their content, and with it their attributes, to tell
# whether they changed, and would wait on a FIFO. Below one, what changed
# is told without git reading attributes, and is what git itself lists
# without the FIFO: a change, one of mode, a file added, not the unchanged
# nor the deleted. The names get what they get elsewhere: checked, and
# refused under --gitattributes or --changed-lines.
racy=$scratch/racy
"$git" init -q "$racy" && cd "$racy" || exit 1
mkdir -p d/e s
for name in a.txt d/c.txt d/e/b.txt d/m.txt d/gone.txt s/x.txt z.txt; do
	printf 'ok\n' >"$name"
done
"$git" add . && commit -m base || exit 1
printf 'k\001\n' >a.txt && printf 'k\002\n' >d/e/b.txt && printf 'k\003\n' >z.txt
chmod +x d/m.txt && rm d/gone.txt
printf 'new\n' >d/new.txt && "$git" add d/new.txt
touch -d '2000-01-01' .git/index
"$git" diff-index --name-only --diff-filter=d HEAD >"$scratch/want_names"
[ "$(wc -l <"$scratch/want_names")" -eq 5 ] || fail "racy: git lists $(cat "$scratch/want_names")"
sed 's/$/: ./' "$scratch/want_names" >"$scratch/racy_refused"
# racy LABEL FILE START HOW...: the runs with the FIFO FILE in place, with
# each option HOW (or none), each bounded; the names that start with START
# are below it.
racy() {
	label=$1 file=$2 start=$3
	shift 3
	for how in "" "$@"; do
		timeout 20 "$each" --format=json --changed-since=HEAD $how . \
			>"$scratch/out" 2>"$scratch/err"
		status=$?
		sed -n 's/^{"type":"file","file":{"text":"\([^"]*\)"}.*/\1/p' \
			"$scratch/out" >"$scratch/got"
		same "racy, a FIFO $label $how: the files git lists" \
			"$scratch/want_names" "$scratch/got"
		case $how in
		--gitattributes | --changed-lines)
			sed -n "s|^\([^:]*\): $file is not a regular file\$|\1: .|p" \
				"$scratch/err" >"$scratch/got"
			grep "^$start" "$scratch/racy_refused" >"$scratch/want" ||
				fail "racy, a FIFO $label: no name below it"
			same "racy, a FIFO $label $how: the names refused" "$scratch/want" "$scratch/got"
			equal "racy, a FIFO $label $how: status" 255 "$status"
			;;
		*)
			same "racy, a FIFO $label $how: no message" /dev/null "$scratch/err"
			equal "racy, a FIFO $label $how: status" 1 "$status"
			;;
		esac
	done
}
mkfifo d/.gitattributes
racy d/.gitattributes ./d/.gitattributes d/ --gitattributes --changed-lines \
	--merge-base
# With core.fileMode false, git does not count the executable bit.
"$git" config core.fileMode false
grep -v '^d/m.txt$' "$scratch/want_names" >"$scratch/want"
timeout 20 "$each" --format=json --changed-since=HEAD . >"$scratch/out" 2>&1
sed -n 's/^{"type":"file","file":{"text":"\([^"]*\)"}.*/\1/p' "$scratch/out" >"$scratch/got"
same "racy, a FIFO .gitattributes, core.fileMode false" "$scratch/want" "$scratch/got"
"$git" config --unset core.fileMode
# An operand beside it: git compared the whole index for it too.
timeout 20 "$each" --changed-since=HEAD --changed-lines s >"$scratch/out" 2>"$scratch/err"
equal "racy, beside a FIFO .gitattributes: status" "0 no file checked" \
	"$? $(sed -n 's/.*\(no file checked\).*/\1/p' "$scratch/err")"
# And after it, one whose own .gitattributes it is: each operand's are
# looked at.
timeout 20 "$each" --format=json --changed-since=HEAD s d >"$scratch/out" 2>"$scratch/err"
equal "racy, a second operand below a FIFO .gitattributes: status" 1 "$?"
sed -n 's/^{"type":"file","file":{"text":"\([^"]*\)"}.*/\1/p' "$scratch/out" >"$scratch/got"
grep '^d/' "$scratch/want_names" >"$scratch/want"
same "racy, a second operand below a FIFO .gitattributes" "$scratch/want" "$scratch/got"
rm d/.gitattributes && mkfifo .git/info/attributes
racy info/attributes ./.git/info/attributes '' --gitattributes --changed-lines
rm .git/info/attributes && mkfifo "$scratch/racy-attributes"
"$git" config core.attributesFile "$scratch/racy-attributes"
racy core.attributesFile "$scratch/racy-attributes" '' --changed-lines
cd "$repo" || exit 1

for refused in "--merge-base .:--merge-base needs --changed-since=" \
	"--changed-since=-x .:--changed-since= wants a commit: -x" \
	"--changed-since=main --no-git .:--changed-since= and --no-git exclude each other" \
	"--changed-lines .:--changed-lines needs --changed-since="; do
	# shellcheck disable=SC2086 # the options' words
	"$each" ${refused%%:*} >"$scratch/out" 2>"$scratch/err"
	equal "refused: ${refused%%:*}" "255 tidyscan-each: ${refused#*:}" "$? $(cat "$scratch/err")"
done

finish
