#!/bin/sh
# The layout rules that git defines against git's own checker: a scratch
# repository commits files of trailing white space, blank lines at the end
# and indents of every mix, and for each rule (core.whitespace set to that
# rule alone, with cr-at-eol, since a CR LF's CR is never white space here)
# the lines that "git diff-tree --check" reports against the empty tree are
# the lines of tidyscan-each's findings of that rule.
#
#   sh layout_git_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

use_scratch_git
repo=$scratch/repo
"$git" init -q "$repo" && cd "$repo" || exit 1

# Every file ends with a line feed but d.txt and i.txt; e.txt and h.txt end
# their lines with CR LF.
printf 'x \ny\t\n \t\n\tz \nclean\n' >a.txt
printf 'ok\n\n \n\t\n' >b.txt
printf '  \tx\n\t  \ty\n        z\n\t        w\n    \tv\n \t \tu\n\t\tt\n' >c.txt
printf 'no final  ' >d.txt
printf 'a\r\nb \r\n\r\n' >e.txt
printf '\n \n' >f.txt
printf '   x\n     \n\t    y\n' >g.txt
printf '\t a\r\n  \tb\r\n' >h.txt
printf 'x\n\n\t' >i.txt
"$git" add . &&
	"$git" -c user.name=t -c user.email=t@t commit -q -m files || exit 1
empty=$("$git" hash-object -t tree /dev/null)
files="a.txt b.txt c.txt d.txt e.txt f.txt g.txt h.txt i.txt"

# RULE TABWIDTH OPTION WORDS: git's rule, and our option and the words of
# its findings in the gcc format.
while read -r rule width option words; do
	ws="-blank-at-eol,-blank-at-eof,-space-before-tab,cr-at-eol,$rule"
	[ "$width" = - ] || ws="$ws,tabwidth=$width"
	"$git" -c core.whitespace="$ws" diff-tree --check --no-color -r \
		"$empty" HEAD | grep -v '^+' | sed 's/^\([^:]*:[0-9]*\):.*/\1/' |
		sort >"$scratch/git"
	tab=
	[ "$width" = - ] || tab=--tab-width=$width
	# shellcheck disable=SC2086 # the files and the tab width are words
	"$each" --format=gcc --maxjunk=0 --crlf --final-newline=ignore \
		"$option" $tab -- $files | grep -F ": error: $words at offset" |
		cut -d: -f1,2 | sort >"$scratch/ours"
	same "$rule${width#-}" "$scratch/git" "$scratch/ours"
done <<'CASES'
blank-at-eol - --trailing-whitespace trailing white space
blank-at-eof - --blank-at-eof blank line at end of file
space-before-tab - --indent=tab space before tab in indent
indent-with-non-tab - --indent=tab indent with spaces
indent-with-non-tab 4 --indent=tab indent with spaces
indent-with-non-tab 2 --indent=tab indent with spaces
tab-in-indent - --indent=space tab in indent
CASES
finish
