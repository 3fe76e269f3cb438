#!/bin/sh
# --exclude= against git's own reading of the same pattern: for each case,
# a scratch repository whose .gitignore holds the pattern, the name made
# there (a file holding one clean line, or a directory), and
# "git check-ignore --no-index" telling whether git ignores it. tidyscan-each
# then gets the pattern and the name, and writes no record of it exactly
# when git ignores it.
#
#   sh exclude_git_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

use_scratch_git
repo=$scratch/repo
"$git" init -q "$repo" && cd "$repo" || exit 1

# The expected text of tidyscan-each --format=json --skip-non-regular.
end_line() {
	printf '{"type":"end","files":%s,"checked":%s,"skipped":%s,"status":0}\n' "$@"
}

# PATTERN NAME KIND (f: a file, d: a directory); names lead from the
# repository's top, and a leading "./" is dropped as git drops it.
while read -r pattern name kind; do
	find . -mindepth 1 -maxdepth 1 ! -name .git -exec rm -rf {} +
	made=${name#./}
	if [ "$kind" = d ]; then
		mkdir -p -- "$made"
	else
		mkdir -p -- "$(dirname -- "$made")"
		printf 'clean\n' >"$made"
	fi
	printf '%s\n' "$pattern" >.gitignore
	if "$git" check-ignore --no-index -q -- "$name"; then
		end_line 0 0 0 >"$scratch/want"
		: >"$scratch/want_err"
		want_status=0
	elif [ "$kind" = d ]; then
		printf '{"type":"skipped","file":{"text":"%s"},"reason":"directory"}\n' \
			"$name" >"$scratch/want"
		end_line 1 0 1 >>"$scratch/want"
		printf 'tidyscan-each: no file checked: every name was skipped by --skip-non-regular\n' >"$scratch/want_err"
		want_status=0
	else
		printf '{"type":"file","file":{"text":"%s"},"status":0}\n' "$name" \
			>"$scratch/want"
		end_line 1 1 0 >>"$scratch/want"
		: >"$scratch/want_err"
		want_status=0
	fi
	# Through a list, where a directory is a name to skip rather than a
	# tree to walk.
	printf '%s\0' "$name" |
		"$each" --format=json --skip-non-regular --exclude="$pattern" \
			--files0-from=- >"$scratch/out" 2>"$scratch/err"
	status=$?
	same "--exclude=$pattern on $name ($kind): standard output" \
		"$scratch/want" "$scratch/out"
	same "--exclude=$pattern on $name ($kind): standard error" \
		"$scratch/want_err" "$scratch/err"
	equal "--exclude=$pattern on $name ($kind): status" "$want_status" "$status"
done <<'CASES'
*.txt a.txt f
*.txt d/e/a.txt f
*.txt a.txt.bak f
*.txt ./d/a.txt f
*.txt .txt f
a?c abc f
a?c abbc f
a?c d/abc f
[abc]x bx f
[abc]x dx f
[!abc]x dx f
[!abc]x ax f
[^abc]x ax f
[a-c]x d/bx f
[a-c]x dx f
[]]x ]x f
[]a]x ax f
[[:digit:]]x 5x f
[[:digit:]]x ax f
[[:upper:][:digit:]]x Ax f
\*x *x f
\*x ax f
\[a] [a] f
\[a] a f
d/a.txt d/a.txt f
d/a.txt ./d/a.txt f
d/a.txt e/d/a.txt f
/a.txt a.txt f
/a.txt d/a.txt f
d/*.txt d/a.txt f
d/*.txt d/e/a.txt f
d/*/a.txt d/e/a.txt f
d/*/a.txt d/a.txt f
d/?/a.txt d/e/a.txt f
d/[e]/a.txt d/e/a.txt f
**/a.txt a.txt f
**/a.txt d/e/a.txt f
**/d/a.txt d/a.txt f
**/d/a.txt x/y/d/a.txt f
**/d/a.txt x/yd/a.txt f
d/** d/a.txt f
d/** d/e/a.txt f
d/** d d
d/** e/d/a.txt f
d/**/a.txt d/a.txt f
d/**/a.txt d/x/y/a.txt f
d/**/a.txt e/d/a.txt f
d/**/a.txt d/xa.txt f
** a.txt f
** d/e/a.txt f
a**b axyb f
a**b ax/yb f
d/a**b d/axyb f
d/a**b d/ax/yb f
d/**b d/x/yb f
**a.txt d/xa.txt f
d/ d d
d/ d/a.txt f
d/ e/d d
d/ e/d/a.txt f
d/ d f
e/d/ e/d d
e/d/ e/d/a.txt f
e/d/ x/e/d d
*/ d d
*/ a.txt f
*/ d/a.txt f
/d d d
/d e/d d
sub e/sub/a.txt f
sub e/sub d
a.txt/ a.txt f
*.c d/b.c f
*.c d/b.h f
CASES

# A symbolic link to a directory, walked as an operand: a link is no
# directory, to git as to a pattern for directories, so the pattern
# excludes it only where git ignores the link itself.
find . -mindepth 1 -maxdepth 1 ! -name .git -exec rm -rf {} +
mkdir real && printf 'clean\n' >real/a.txt && ln -s real dlink || exit 1
while read -r pattern; do
	printf '%s\n' "$pattern" >.gitignore
	if "$git" check-ignore --no-index -q -- dlink; then
		end_line 0 0 0 >"$scratch/want"
		printf 'tidyscan-each: no file checked: no file below the directories named\n' \
			>"$scratch/want_err"
	else
		printf '{"type":"file","file":{"text":"dlink/a.txt"},"status":0}\n' \
			>"$scratch/want"
		end_line 1 1 0 >>"$scratch/want"
		: >"$scratch/want_err"
	fi
	"$each" --format=json --no-git --exclude="$pattern" dlink \
		>"$scratch/out" 2>"$scratch/err"
	status=$?
	same "--exclude=$pattern on the walked link dlink: standard output" \
		"$scratch/want" "$scratch/out"
	same "--exclude=$pattern on the walked link dlink: standard error" \
		"$scratch/want_err" "$scratch/err"
	equal "--exclude=$pattern on the walked link dlink: status" 0 "$status"
done <<'CASES'
dlink/
*/
/dlink/
dlink
dl*
real/
CASES
finish
