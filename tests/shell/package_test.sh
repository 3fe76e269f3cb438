#!/bin/sh
# The Debian package: build it with cpack, check its control fields and file
# list, unpack it into a scratch root and run the programs from there, and
# let lintian judge it where lintian is installed.
#
#   sh package_test.sh CPACK_COMMAND BUILD_DIR SOURCE_DIR HARDENED COMPILER
#
# HARDENED is 1 when the build uses the full hardening flags (not for a
# sanitizer or Debug build), and the binary is then checked for them.
# COMPILER is CMake's id of the C++ compiler (GNU, Clang...).

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
cpack=$1
build=$2
source=$3
hardened=$4
compiler=$5

command -v dpkg-deb >/dev/null 2>&1 ||
	skip "dpkg-deb is not installed (Debian package dpkg)"

(cd "$build" && "$cpack" -G DEB -B "$scratch/package") >"$scratch/log" 2>&1 ||
	{
		cat "$scratch/log"
		fail "cpack -G DEB"
		finish
	}
set -- "$scratch/package"/*.deb
equal 'one package built' 1 "$#"
deb=$1
arch=$(dpkg --print-architecture 2>/dev/null) || arch=amd64
equal 'file name' "tidyscan_1.0.0-1_$arch.deb" "${deb##*/}"

field() { dpkg-deb -f "$deb" "$1"; }
equal 'Package' tidyscan "$(field Package)"
equal 'Section' utils "$(field Section)"
equal 'Version' 1.0.0-1 "$(field Version)"
case $(field Maintainer) in
*?' <'*@*'>') ;;
*) fail "Maintainer is not 'Name <address>': $(field Maintainer)" ;;
esac
# A summary line and an extended description below it.
field Description >"$scratch/description"
case $(sed -n 1p "$scratch/description") in
?*) ;;
*) fail 'no summary in Description' ;;
esac
[ "$(wc -l <"$scratch/description")" -ge 2 ] ||
	fail 'no extended description'
# The C++ runtime is linked in statically: of the usual libraries only the
# C library is a dependency (a sanitizer build adds the sanitizers' own).
depends=$(field Depends)
case ", $depends," in
*', libc6,'* | *', libc6 ('*) ;;
*) fail "Depends lacks libc6: $depends" ;;
esac
case $depends in
*libstdc++* | *libgcc*) fail "Depends names the C++ runtime: $depends" ;;
esac
# tidyscan-each built with libeditorconfig needs its package.
if dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/tidyscan-each |
	grep -q -a libeditorconfig.so; then
	case ", $depends," in
	*', libeditorconfig0,'* | *', libeditorconfig0 ('*) ;;
	*) fail "Depends lacks libeditorconfig0: $depends" ;;
	esac
fi

# Regular files only, with their modes.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $NF }' | LC_ALL=C sort \
	>"$scratch/got"
LC_ALL=C sort >"$scratch/want" <<'EOF2'
-rwxr-xr-x ./usr/bin/tidyscan
-rwxr-xr-x ./usr/bin/tidyscan-each
-rw-r--r-- ./usr/share/bash-completion/completions/tidyscan
-rw-r--r-- ./usr/share/bash-completion/completions/tidyscan-each
-rw-r--r-- ./usr/share/doc/tidyscan/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/tidyscan/copyright
-rw-r--r-- ./usr/share/lintian/overrides/tidyscan
-rw-r--r-- ./usr/share/man/man1/tidyscan-each.1.gz
-rw-r--r-- ./usr/share/man/man1/tidyscan.1.gz
EOF2
same 'file list' "$scratch/want" "$scratch/got"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail 'dpkg-deb -x'
doc=$root/usr/share/doc/tidyscan
for gz in man/man1/tidyscan.1.gz man/man1/tidyscan-each.1.gz \
	doc/tidyscan/changelog.Debian.gz; do
	gzip -t "$root/usr/share/$gz" || fail "$gz is not gzip data"
	# gzip -n: no time stamp (bytes 4 to 7) and no file name (flag 8).
	equal "$gz: gzip -n header" '8 0 0 0 0 0' \
		"$(od -An -tu1 -j2 -N6 "$root/usr/share/$gz" | tr -s ' ' ' ' |
			sed 's/^ //; s/ $//')"
done
case $(gzip -dc "$doc/changelog.Debian.gz" | sed -n 1p) in
'tidyscan (1.0.0-1) '*) ;;
*) fail "changelog.Debian does not start with tidyscan (1.0.0-1)" ;;
esac

# The copyright file is DEP-5 and carries the LICENSE text word for word.
equal 'copyright: DEP-5 header' \
	'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
	"$(sed -n 1p "$doc/copyright")"
words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
sed -n '/^ Permission/,$p' "$doc/copyright" | sed 's/^ \.$//; s/^ //' |
	words >"$scratch/got"
sed -n '/^Permission/,$p' "$source/LICENSE" | words >"$scratch/want"
same 'copyright: license text as in LICENSE' "$scratch/want" "$scratch/got"
grep -qx 'Copyright: 2026 The tidyscan developers' "$doc/copyright" ||
	fail 'copyright: no Copyright line for The tidyscan developers'

printf 'one\r\ntwo\r\n' >"$scratch/crlf.txt"
"$root/usr/bin/tidyscan" "$scratch/crlf.txt" >"$scratch/out" 2>&1
equal 'unpacked tidyscan: status' 1 "$?"
printf '%s\n' 'Bad ASCII (decimal 13) at offset 3' \
	'<Coordinates : line 1 ; column 4>' >"$scratch/want"
same 'unpacked tidyscan: output' "$scratch/want" "$scratch/out"

(
	unset TIDYSCAN
	PATH=/usr/bin:/bin
	cd "$scratch" && "$root/usr/bin/tidyscan-each" --accept=13 crlf.txt &&
		"$root/usr/bin/tidyscan-each" crlf.txt
) >"$scratch/out" 2>&1
equal 'unpacked tidyscan-each: status' 1 "$?"
printf '%s\n' 'crlf.txt: Bad ASCII (decimal 13) at offset 3' \
	'crlf.txt: <Coordinates : line 1 ; column 4>' >"$scratch/want"
same 'unpacked tidyscan-each: output' "$scratch/want" "$scratch/out"

# Stripped, and with Debian's hardening: bound at start (BIND_NOW), a
# read-only relocation table, position independent, stack canaries and
# the checked libc calls.
bin=$root/usr/bin/tidyscan
if ! command -v readelf >/dev/null 2>&1; then
	printf 'readelf is not installed (binutils): no check of the binary\n'
else
	readelf -S "$bin" | grep -q '\.symtab' && fail 'tidyscan is not stripped'
	if [ "$hardened" = 1 ]; then
		readelf -d "$bin" | grep -q 'FLAGS.*NOW' || fail 'not linked with -z now'
		readelf -lW "$bin" | grep -q GNU_RELRO || fail 'not linked with -z relro'
		readelf -h "$bin" | grep -q 'Type: *DYN' || fail 'not a PIE'
		readelf --dyn-syms -W "$bin" >"$scratch/symbols"
		grep -q __stack_chk_fail "$scratch/symbols" ||
			fail 'no stack protector'
		grep -q '__[a-z]*_chk@' "$scratch/symbols" ||
			fail 'no checked libc calls (_FORTIFY_SOURCE)'
	else
		printf 'build without the full hardening: its flags not checked\n'
	fi
fi

# lintian: no error or warning, and no hardening hint either (those are
# only informational, hence -I).
if command -v lintian >/dev/null 2>&1; then
	lintian -I --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1
	equal 'lintian --fail-on error,warning: status' 0 "$?"
	# glibc's checked printf family needs GCC's __builtin_va_arg_pack, which
	# clang lacks: tidyscan-each, whose only libc calls that lintian counts
	# as checkable are snprintf's, then has no checked call for lintian.
	# The readelf check above still finds tidyscan's.
	unseen=NONE
	[ "$compiler" = Clang ] && unseen=hardening-no-fortify-functions
	if [ "$hardened" = 1 ] &&
		grep 'hardening-' "$scratch/lintian" | grep -qv "$unseen"; then
		fail 'lintian finds the hardening incomplete'
	fi
	sed 's/^/lintian: /' "$scratch/lintian"
else
	printf 'SKIPPED PART: lintian is not installed (Debian package lintian)\n'
fi

finish
