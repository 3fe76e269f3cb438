#!/bin/sh
# The Debian package: build it with cpack, check its control fields and file
# list, unpack it into a scratch root and run the programs from there.
#
#   sh package_test.sh CPACK_COMMAND BUILD_DIR

# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
cpack=$1
build=$2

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

field() { dpkg-deb -f "$deb" "$1"; }
equal 'Package' tidyscan "$(field Package)"
equal 'Section' utils "$(field Section)"
case $(field Maintainer) in
*?' <'*@*'>') ;;
*) fail "Maintainer is not 'Name <address>': $(field Maintainer)" ;;
esac
case $(field Description) in
?*) ;;
*) fail 'no Description' ;;
esac
depends=$(field Depends)
for library in libc6; do
	case ", $depends" in
	*", $library"[\ ,]* | *", $library") ;;
	*) fail "Depends lacks $library: $depends" ;;
	esac
done

# Regular files only, with their modes.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $NF }' | LC_ALL=C sort \
	>"$scratch/got"
LC_ALL=C sort >"$scratch/want" <<'EOF2'
-rwxr-xr-x ./usr/bin/tidyscan
-rwxr-xr-x ./usr/bin/tidyscan-each
-rw-r--r-- ./usr/share/bash-completion/completions/tidyscan
-rw-r--r-- ./usr/share/bash-completion/completions/tidyscan-each
-rw-r--r-- ./usr/share/man/man1/tidyscan-each.1.gz
-rw-r--r-- ./usr/share/man/man1/tidyscan.1.gz
EOF2
same 'file list' "$scratch/want" "$scratch/got"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail 'dpkg-deb -x'
for page in tidyscan tidyscan-each; do
	gzip -t "$root/usr/share/man/man1/$page.1.gz" ||
		fail "$page.1.gz is not gzip data"
done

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

finish
