#!/bin/sh
# cmake --install into a scratch prefix, and with DESTDIR: what lands where,
# and that the installed programs run from there.
#
#   sh install_test.sh CMAKE_COMMAND BUILD_DIR

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
cmake=$1
build=$2

# The installed files below ROOT, one a line, sorted, with a compressed man
# page listed under its plain name.
installed_files() {
	(cd "$1" && find . -type f | sed 's|^\./||; s|\.gz$||' | LC_ALL=C sort)
}

expected_files() {
	LC_ALL=C sort <<EOF2
${1:+$1/}bin/tidyscan
${1:+$1/}bin/tidyscan-each
${1:+$1/}share/bash-completion/completions/tidyscan
${1:+$1/}share/bash-completion/completions/tidyscan-each
${1:+$1/}share/man/man1/tidyscan-each.1
${1:+$1/}share/man/man1/tidyscan.1
EOF2
}

# check_tree LABEL ROOT PREFIX_IN_ROOT: the files and whether they work.
check_tree() {
	label=$1
	root=$2
	prefix=$3
	expected_files "$prefix" >"$scratch/want"
	installed_files "$root" >"$scratch/got"
	same "$label: installed files" "$scratch/want" "$scratch/got"

	bin=$root/$prefix/bin
	for command in tidyscan tidyscan-each; do
		[ -x "$bin/$command" ] || fail "$label: $command is not executable"
	done
	for page in tidyscan tidyscan-each; do
		file=$root/$prefix/share/man/man1/$page.1
		if [ -f "$file.gz" ]; then
			head=$(gzip -dc "$file.gz" | sed -n 1p)
		else
			head=$(sed -n 1p "$file")
		fi
		case $head in
		.TH*) ;;
		*) fail "$label: $page.1 does not start with .TH" ;;
		esac
	done

	printf 'ok\n' >"$scratch/good.txt"
	printf 'x\001' >"$scratch/bad.txt"
	"$bin/tidyscan" "$scratch/good.txt" >"$scratch/out" 2>&1
	equal "$label: tidyscan on a clean file" 0 "$?"
	"$bin/tidyscan" --summary "$scratch/bad.txt" >"$scratch/out" 2>&1
	equal "$label: tidyscan on a bad file" 129 "$?"
	printf '%s\n' '<file> is NOEOL' 'Bad ASCII chars/Total bytes = 1/2' \
		'First bad ASCII (decimal 1) at offset 1' \
		'Coordinates: line 1; column 2' >"$scratch/want"
	same "$label: tidyscan output" "$scratch/want" "$scratch/out"

	# With no TIDYSCAN and no tidyscan on PATH, tidyscan-each must use
	# the one installed beside it.
	(
		unset TIDYSCAN
		PATH=/usr/bin:/bin
		cd "$scratch" && "$bin/tidyscan-each" --format=gcc good.txt bad.txt
	) >"$scratch/out" 2>&1
	equal "$label: tidyscan-each status" 129 "$?"
	printf '%s\n' 'bad.txt:1:2: error: bad byte 1 at offset 1' \
		'bad.txt:1:3: warning: no newline at end of file' >"$scratch/want"
	same "$label: tidyscan-each output" "$scratch/want" "$scratch/out"
}

"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/log" 2>&1 ||
	{ cat "$scratch/log"; fail "cmake --install --prefix"; }
check_tree prefix "$scratch/prefix" ""

DESTDIR=$scratch/stage "$cmake" --install "$build" --prefix /opt/tidyscan \
	>"$scratch/log" 2>&1 ||
	{ cat "$scratch/log"; fail "cmake --install with DESTDIR"; }
check_tree 'DESTDIR' "$scratch/stage" opt/tidyscan

finish
