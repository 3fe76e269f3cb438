#!/bin/sh
# The hidden-character rule on real text and against an independent reader.
#
#   sh hidden_test.sh reader TIDYSCAN_EACH_BINARY
#   sh hidden_test.sh clean TIDYSCAN_EACH_BINARY SOURCE_DIR
#
# reader: hidden_reader.py writes files of every Cf character, tag, near
# miss and RGI emoji sequence and compares the findings with Python's
# unicodedata and the emoji data. clean: the project's own tree and a
# sample of multilingual text with emoji give no finding.

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"

mode=$1
each=$2

case $mode in
reader)
	command -v python3 >/dev/null 2>&1 || skip "python3 is not installed"
	python3 "$(dirname -- "$0")/hidden_reader.py" "$each" "$scratch" \
		>"$scratch/reader.log" 2>&1
	status=$?
	cat "$scratch/reader.log"
	[ "$status" -eq 77 ] && exit 77
	equal "the reader agrees" 0 "$status"
	;;
clean)
	source_dir=$3
	# Persian with its non-joiners, Hindi, Arabic, Chinese, curly quotes and
	# dashes, emoji with skin tones, ZWJ families and professions, the
	# rainbow and pirate flags, England's flag, a keycap and a flag of two
	# regional indicators.
	# Written in octal escapes: the project's own text stays ASCII.
	{
		printf '\331\205\333\214\330\256\331\210\330\247\331\207\331\205 \332'
		printf '\251\330\252\330\247\330\250\342\200\214\331\207\330\247 \330'
		printf '\261\330\247 \330\250\330\256\331\210\330\247\331\206\331\205'
		printf '.'
		printf '\n'
		printf '\340\244\271\340\244\277\340\244\250\340\245\215\340\244\246\340'
		printf '\245\200 \340\244\256\340\245\207\340\244\202 \340\244\262'
		printf '\340\244\277\340\244\226\340\244\276 \340\244\227\340\244\257'
		printf '\340\244\276 \340\244\252\340\244\276\340\244\240\340\245\244'
		printf ' \340\244\225\340\245\215\340\244\267\340\244\244\340\245\215'
		printf '\340\244\260\340\244\277\340\244\257'
		printf '\n'
		printf '\330\247\331\204\331\204\330\272\330\251 \330\247\331\204\330'
		printf '\271\330\261\330\250\331\212\330\251 \330\254\331\205\331\212'
		printf '\331\204\330\251.'
		printf '\n'
		printf '\344\270\255\346\226\207\346\226\207\346\234\254\357\274\214\345'
		printf '\214\205\346\213\254\346\240\207\347\202\271\343\200\202'
		printf '\n'
		printf '\342\200\234Quoted\342\200\235 tex'
		printf 't \342\200\224 with dashe'
		printf 's \342\200\223 and ellips'
		printf 'es\342\200\246'
		printf '\n'
		printf '\360\237\221\213\360\237\217\275 \360\237\221\250\342\200\215'
		printf '\360\237\221\251\342\200\215\360\237\221\247\342\200\215\360\237'
		printf '\221\246 \360\237\221\251\360\237\217\276\342\200\215\360\237'
		printf '\222\273 \360\237\247\221\342\200\215\360\237\232\200 \342'
		printf '\235\244\357\270\217\342\200\215\360\237\224\245 \360\237\217'
		printf '\263\357\270\217\342\200\215\360\237\214\210 \360\237\217\264'
		printf '\342\200\215\342\230\240\357\270\217'
		printf '\n'
		printf '\360\237\217\264\363\240\201\247\363\240\201\242\363\240\201\245'
		printf '\363\240\201\256\363\240\201\247\363\240\201\277 #\357\270'
		printf '\217\342\203\243 \360\237\207\253\360\237\207\267 \360\237'
		printf '\207\257\360\237\207\265'
		printf '\n'
	} >"$scratch/multilingual.txt"
	"$each" --hidden-unicode --format=gcc "$scratch/multilingual.txt" \
		>"$scratch/out" 2>&1
	equal "multilingual text: status" 0 $?
	same "multilingual text: findings" /dev/null "$scratch/out"
	# The tree as git lists it, where git and the tree can be had.
	if command -v git >/dev/null 2>&1 &&
		git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
		(cd "$source_dir" && "$each" --hidden-unicode --format=gcc \
			--skip-binary .) >"$scratch/tree" 2>&1
		grep 'hidden character' "$scratch/tree" >"$scratch/tree-hidden"
		same "the project's tree: hidden characters" /dev/null \
			"$scratch/tree-hidden"
	fi
	;;
*)
	fail "unknown mode: $mode"
	;;
esac
finish
