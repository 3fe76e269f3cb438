#!/bin/sh
# --staged: the content the index holds, read through git itself, against a
# scratch repository whose staged and work tree contents differ both ways;
# a real commit whose hook runs it is stopped by a bad staged file alone.
#
#   sh git_staged_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

use_scratch_git

file() { printf '{"type":"file","file":{"text":"%s"},"status":%s}\n' "$1" "$2"; }
skipped() {
	printf '{"type":"skipped","file":{"text":"%s"},"reason":"%s"}\n' "$1" "$2"
}
bad() {
	printf '{"type":"bad_byte","file":{"text":"%s"},"value":%s,"offset":%s,"line":%s,"column":%s}\n' "$@"
}
end() {
	printf '{"type":"end","files":%s,"checked":%s,"skipped":%s,"status":%s}\n' "$@"
}

repo=$scratch/repo
"$git" init -q "$repo" && cd "$repo" || exit 1
"$git" init -q sub && (cd sub && printf 'ok\n' >s.txt && "$git" add s.txt &&
	commit -m sub) || exit 1
printf 'ok\n' >bad-staged.txt
printf 'x\001\n' >bad-on-disk.txt
printf 'ok\n' >gone.txt
printf 'ok\n' >mode.sh
printf 'bin\000ary\n' >blob.bin
ln -s bad-on-disk.txt link
# Over 16 MiB, scanned in parts: one bad byte in its last line.
awk 'BEGIN { for (i = 0; i < 1100000; i++) print "0123456789abcde" }' >big.txt
printf 'end\002\n' >>big.txt
"$git" add . 2>/dev/null && commit -m files || exit 1
# Each way: bad in the index, clean on disk; clean in the index, bad on
# disk; staged, then deleted; the executable bit alone changed.
printf 'x\003\n' >bad-staged.txt && "$git" add bad-staged.txt &&
	printf 'ok\n' >bad-staged.txt
printf 'ok\n' >bad-on-disk.txt && "$git" add bad-on-disk.txt &&
	printf 'x\001\n' >bad-on-disk.txt
rm gone.txt
chmod +x mode.sh && "$git" add mode.sh
equal "git's staged modes" "100644 100644 100644 100644 100644 120000 100755 160000 " \
	"$("$git" ls-files --stage | cut -d' ' -f1 | tr '\n' ' ')"

big_offset=$((1100000 * 16 + 3))
staged="$(file bad-on-disk.txt 0)
$(bad bad-staged.txt 3 1 1 2)
$(file bad-staged.txt 1)
$(bad big.txt 2 $big_offset 1100001 4)
$(file big.txt 1)
$(skipped blob.bin binary)
$(file gone.txt 0)
$(skipped link not-regular)
$(file mode.sh 0)
$(skipped sub submodule)
$(end 8 5 3 1)
"
for jobs in 1 4; do
	run_case "--staged -j$jobs" 1 "$staged" "" --format=json --skip-binary \
		--staged -j"$jobs" .
done
# Without it, the work tree: the other file is the bad one.
"$each" --format=json --skip-binary . >"$scratch/out" 2>"$scratch/err"
grep -q '"text":"bad-on-disk.txt"},"status":1' "$scratch/out" &&
	grep -q '"text":"bad-staged.txt"},"status":0' "$scratch/out" ||
	fail "the work tree run checks the work tree"

# Many jobs read the blobs through several git cat-file, each asked a share
# of the names in turn: each file still gets its own blob, as the work
# tree's run of the same files shows.
many=$scratch/many
"$git" init -q "$many" && cd "$many" || exit 1
mkdir d
i=0
while [ $i -lt 300 ]; do
	# A bad byte after as many bytes as the file's number, in one of three.
	case $((i % 3)) in
	0) printf '%*s\001\n' $((i % 97)) '' >"d/f$i.txt" ;;
	*) printf 'ok %s\n' $i >"d/f$i.txt" ;;
	esac
	i=$((i + 1))
done
"$git" add d && commit -m many || exit 1
"$each" --format=json -j16 . >"$scratch/want" 2>&1
timeout 60 "$each" --format=json --staged -j16 . >"$scratch/out" 2>&1
equal "several git cat-file: status" 1 "$?"
same "several git cat-file: the work tree's records" "$scratch/want" "$scratch/out"
cd "$repo" || exit 1

# Names given are looked up in the index by their path.
run_case "names given" 255 "$(bad bad-staged.txt 3 1 1 2)
$(file bad-staged.txt 1)
$(file bad-on-disk.txt 0)
{\"type\":\"error\",\"file\":{\"text\":\"untracked.txt\"},\"message\":\"not in the index\"}
$(file untracked.txt 255)
$(end 3 2 0 255)
" "untracked.txt: not in the index
" --format=json --staged bad-staged.txt bad-on-disk.txt untracked.txt
printf 'bad-staged.txt\000gone.txt\000' >"$scratch/list"
run_case "a list" 1 "$(bad bad-staged.txt 3 1 1 2)
$(file bad-staged.txt 1)
$(file gone.txt 0)
$(end 2 2 0 1)
" "" --format=json --staged --files0-from="$scratch/list"

# Outside a work tree there is no index.
mkdir "$scratch/plain" && printf 'ok\n' >"$scratch/plain/a.txt"
cd "$scratch/plain" || exit 1
run_case "outside a work tree" 255 "" \
	"a.txt: not in a git work tree: --staged checks what the index holds
" --staged .
run_case "--staged --no-git" 255 "" \
	"tidyscan-each: --staged and --no-git exclude each other
" --staged --no-git .

# A git cat-file that fails: each file not checked, with git's first line.
fake_failing_git cat-file 'fatal: objects broken'
cd "$repo" || exit 1
PATH=$scratch/fake:$PATH timeout 60 "$each" --staged bad-staged.txt gone.txt \
	>"$scratch/out" 2>"$scratch/err"
equal "git cat-file failing: status" 255 "$?"
printf '%s\n' "bad-staged.txt: git cat-file failed: fatal: objects broken" \
	"gone.txt: git cat-file failed: fatal: objects broken" >"$scratch/want"
same "git cat-file failing: standard error" "$scratch/want" "$scratch/err"

# A plain git hook: the commit is stopped by a bad staged file, and not by
# a bad file that is not staged.
hooked=$scratch/hooked
"$git" init -q "$hooked" && cd "$hooked" || exit 1
printf '#!/bin/sh\nexec "%s" --staged .\n' "$each" >.git/hooks/pre-commit
chmod +x .git/hooks/pre-commit
printf 'ok\n' >a.txt && "$git" add a.txt && printf 'x\001\n' >a.txt
commit -m clean-staged >"$scratch/hook_out" 2>&1
equal "a bad unstaged file does not stop the commit" 0 "$?"
printf 'x\001\n' >a.txt && "$git" add a.txt && printf 'ok\n' >a.txt
commit -m bad-staged >"$scratch/hook_out" 2>&1
equal "a bad staged file stops the commit" 1 "$?"
grep -q '^a.txt: Bad ASCII (decimal 1) at offset 1$' "$scratch/hook_out" ||
	fail "the hook says why: $(cat "$scratch/hook_out")"
equal "one commit made" 1 "$("$git" rev-list --count HEAD)"

finish
