#!/bin/sh
# The man pages: clean under a linter, and in step with the programs.
#
#   sh man_test.sh groff|mandoc PAGE...
#   sh man_test.sh options TIDYSCAN_BINARY TIDYSCAN_EACH_BINARY PAGE_DIR
#   sh man_test.sh figures TIDYSCAN_EACH_BINARY PAGE README

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"

mode=$1
shift

# lint LABEL COMMAND...: the command must succeed and say nothing.
lint() {
	label=$1
	shift
	"$@" >"$scratch/lint" 2>&1
	status=$?
	equal "$label: status" 0 "$status"
	same "$label: messages" /dev/null "$scratch/lint"
}

case $mode in
groff)
	command -v groff >/dev/null 2>&1 ||
		skip "groff is not installed (Debian package groff-base)"
	for page; do
		lint "groff $page" groff -man -ww -z "$page"
	done
	;;
mandoc)
	command -v mandoc >/dev/null 2>&1 ||
		skip "mandoc is not installed (Debian package mandoc)"
	for page; do
		lint "mandoc $page" mandoc -Tlint "$page"
	done
	;;
options)
	# Every option that a program's usage text names has an entry in its
	# man page, and the page names no option that the program lacks.
	ts=$1
	each=$2
	pages=$3
	# An option's name may hold digits and dashes (--files0-from).
	option='--[a-z][a-z0-9-]*'
	"$ts" 2>&1 >/dev/null | grep -o -- "$option" | sort -u >"$scratch/ts"
	"$each" --help | grep -o -- "$option" | sort -u >"$scratch/each"
	for pair in "tidyscan:$scratch/ts" "tidyscan-each:$scratch/each"; do
		name=${pair%%:*}
		list=${pair#*:}
		sed -n '/^\.TP/{n;s/\\-/-/g;p;}' "$pages/$name.1" |
			grep -o -- "$option" | sort -u >"$scratch/page"
		# tidyscan-each's page lists tidyscan's options too.
		if [ "$name" = tidyscan-each ]; then
			sort -u "$list" "$scratch/ts" >"$scratch/both"
			list=$scratch/both
		fi
		same "$name: options in the page and the usage text" "$list" \
			"$scratch/page"
	done
	;;
figures)
	# The figures that tidyscan-each's usage text makes from its constants
	# (the binary window, the most jobs, the default's cap where threads
	# share one descriptor table) stand in its man page and the README too.
	each=$1
	page=$2
	readme=$3
	"$each" --help >"$scratch/help"
	figure() {
		sed -n "s/.*$1.*/\\1/p" "$scratch/help"
	}
	window=$(figure 'zero byte in their first \([0-9][0-9]*\) bytes')
	most=$(figure 'threads, at most \([0-9][0-9]*\);')
	one_table=$(figure 'default, but at most \([0-9][0-9]*\) where')
	if [ -z "$window" ] || [ -z "$most" ] || [ -z "$one_table" ]; then
		fail "the usage text has lost a figure: [$window] [$most] [$one_table]"
	fi
	# has LABEL FILE TEXT: FILE holds TEXT once.
	has() {
		equal "$1" 1 "$(grep -c -F -- "$3" "$2")"
	}
	has "page: the binary window" "$page" "in its first $window bytes"
	has "page: the most jobs" "$page" "is at most $most (so is"
	has "page: one table's cap" "$page" "at most $one_table where a seccomp"
	has "README: the most jobs" "$readme" "threads, at most $most;"
	has "README: one table's cap" "$readme" "(at most $one_table where a seccomp"
	;;
*)
	echo "unknown mode: $mode"
	exit 1
	;;
esac
finish
