#!/bin/sh
# The README's Quick start on a fresh machine: a minimal Debian root made
# with debootstrap, of the release this machine runs, where the set-up
# line, the build-and-run command and the test command run as the README
# writes them, as root, from a copy of the source tree. It downloads some
# 200 MiB and takes minutes, so it runs only when TIDYSCAN_FRESH_ROOT=1 is
# set (label fresh; .ci/run does not set it); it is skipped, saying why,
# when the machine cannot make such a root: not root, no Debian, no
# debootstrap to install, no way to the mirror.
#
#   TIDYSCAN_FRESH_ROOT=1 sh fresh_root_test.sh SOURCE_DIR

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
source=$(cd -- "$1" && pwd) || exit 1
readme=$source/README.md

[ "${TIDYSCAN_FRESH_ROOT:-}" = 1 ] ||
	skip "set TIDYSCAN_FRESH_ROOT=1 to make a fresh Debian root and run the Quick start in it"
[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
. /etc/os-release 2>/dev/null
[ "${ID:-}" = debian ] && [ -n "${VERSION_CODENAME:-}" ] ||
	skip "not a Debian machine: no release to bootstrap"
if ! command -v debootstrap >/dev/null 2>&1; then
	{ apt-get update && apt-get install -y debootstrap; } >/dev/null 2>&1 ||
		skip "debootstrap is not installed and could not be"
fi

# The root is unmounted before the scratch directory goes.
root=$scratch/root
cleanup() {
	umount "$root/proc" 2>/dev/null
	rm -rf -- "$scratch"
}
trap cleanup EXIT

mirror=${TIDYSCAN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
debootstrap --variant=minbase "$VERSION_CODENAME" "$root" "$mirror" \
	>"$scratch/debootstrap.log" 2>&1 || {
	tail -n 5 "$scratch/debootstrap.log"
	skip "debootstrap could not make a $VERSION_CODENAME root from $mirror"
}
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" || fail 'mount of /proc in the root'

# The source tree as it stands, without build directories.
mkdir "$root/src"
(cd "$source" && tar -cf - --exclude='./build*' --exclude=./.git .) |
	(cd "$root/src" && tar -xf -) || fail 'copy of the source tree'

# block N: the Nth sh block of the Quick start.
block() {
	awk -v n="$1" '
	/^## / { section = ($0 == "## Quick start") }
	section && /^```sh$/ { count++; inside = (count == n); next }
	inside && /^```$/ { exit }
	inside { print }' "$readme"
}

# step LABEL N: block N run in the root's /src by its sh, as root, with a
# plain environment; its output kept, its tail shown when it fails.
step() {
	block "$2" >"$root/step.sh"
	[ -s "$root/step.sh" ] || fail "README: no Quick start block $2"
	env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb \
		chroot "$root" sh -c 'cd /src && sh /step.sh' </dev/null \
		>"$scratch/$2.log" 2>&1
	status=$?
	equal "$1: status" 0 "$status"
	[ "$status" -eq 0 ] || tail -n 40 "$scratch/$2.log"
}

step 'set-up line' 1
step 'build and run' 2
step 'test command' 3
# What the suite skipped on the fresh machine, for the log.
grep -E '\*\*\*Skipped|tests passed' "$scratch/3.log"
finish
