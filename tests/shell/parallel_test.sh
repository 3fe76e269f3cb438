#!/bin/sh
# The README's recipe for spreading a name list over machines with GNU
# parallel, run on the local host only (-S :): every file's result arrives
# exactly once, each batch's output stands together and ends in its "end"
# object, and both ways of combining the batches' statuses give the OR of
# all the files' statuses.
#
#   sh parallel_test.sh TIDYSCAN_EACH
#
# TIDYSCAN_GNU_PARALLEL names the GNU parallel to run, where the parallel
# first on PATH is another program (moreutils has one of that name).

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"

each=$(absolute "$1")
parallel=${TIDYSCAN_GNU_PARALLEL:-parallel}
command -v "$parallel" >/dev/null 2>&1 ||
	skip "GNU parallel is not installed (Debian package parallel)"
# moreutils' parallel takes other options and would run nothing of the
# recipe; GNU parallel names itself on the first line of its version.
case $("$parallel" --version </dev/null 2>/dev/null | head -n 1) in
"GNU parallel"*) ;;
*)
	not_gnu="$parallel is not GNU parallel (moreutils' parallel?)"
	skip "$not_gnu: install Debian's package parallel or set TIDYSCAN_GNU_PARALLEL"
	;;
esac
command -v python3 >/dev/null 2>&1 || skip "python3 is not installed"

cd "$scratch" || exit 1
mkdir tree
# Names that a shell between parallel and the program would break, and
# each kind of verdict.
i=0
# shellcheck disable=SC2016 # a literal $ in a name
for name in plain 'two words' "it's" 'say "hi"' 'back\slash' '$HOME' \
	'semi;colon' 'star*' '-dash' '--' '%25:,' "$(printf 'line\nfeed')" \
	"$(printf 'tab\there')" "$(printf 'not utf-8 \351')"; do
	for kind in clean bad noeol both; do
		i=$((i + 1))
		case $kind in
		clean) printf 'text\n' ;;
		bad) printf 'te\001xt\n' ;;
		noeol) printf 'text' ;;
		both) printf '\001' ;;
		esac >"tree/$name.$i"
	done
done
(cd tree && for f in *; do printf '%s\0' "$f"; done) >list

# The recipe, with the local host in place of the machines, small batches
# so that there are many, and a job log.
(cd tree && "$parallel" --will-cite -0 -X -n 5 -S 4/: --joblog ../jobs.log \
	"$each" --format=json -- <../list >../results.jsonl 2>../errors)
equal "standard error of the batches" "" "$(cat errors)"

# The statuses combined as the README does it: from the "end" objects,
# with the count of names reported...
s=0 n=0
while read -r files status; do
	[ -n "$files" ] || continue # no end object at all
	s=$((s | status)) n=$((n + files))
done <<EOF
$(sed -n 's/^{"type":"end","files":\([0-9]*\),.*"status":\([0-9]*\)}$/\1 \2/p' results.jsonl)
EOF
[ "$n" -eq "$(tr -cd '\0' <list | wc -c)" ] || s=255
# ...and from the job log.
j=0
for t in $(tail -n +2 jobs.log | cut -f 7); do j=$((j | t)); done

# The results read by a real JSON parser, checked against the files
# themselves.
python3 - list results.jsonl tree "$s" "$j" >report 2>&1 <<'EOF'
import base64, collections, json, os, sys

names = open(sys.argv[1], 'rb').read().split(b'\0')[:-1]
tree = os.fsencode(sys.argv[3])
accepted = set(range(32, 127)) | {9, 10}

def status(name):
    data = open(os.path.join(tree, name), 'rb').read()
    bad = any(b not in accepted for b in data)
    noeol = len(data) > 0 and data[-1] != 10
    return (1 if bad else 0) | (128 if noeol else 0)

def name_of(f):
    if 'text' in f:
        return f['text'].encode('utf-8')
    return base64.b64decode(f['bytes'])

seen = collections.Counter()
batches = []
files = []  # the file objects of the batch being read
problems = []
for line in open(sys.argv[2], 'rb').read().split(b'\n')[:-1]:
    o = json.loads(line)
    if o['type'] == 'file':
        n = name_of(o['file'])
        seen[n] += 1
        files.append(o['status'])
        if o['status'] != status(n):
            problems.append('status %d for %r' % (o['status'], n))
    elif o['type'] == 'end':
        ored = 0
        for s in files:
            ored |= s
        if o['files'] != len(files) or o['status'] != ored:
            problems.append('batch %r after %r' % (o, files))
        batches.append(o['status'])
        files = []
    elif o['type'] not in ('bad_byte', 'no_final_line_feed'):
        problems.append('unexpected %r' % o)
if files:
    problems.append('results after the last end object')
for n in set(names) | set(seen):
    if seen[n] != names.count(n):
        problems.append('%r: %d results' % (n, seen[n]))
expected = 0
for n in names:
    expected |= status(n)
if len(batches) < 2:
    problems.append('one batch only')
for label, got in (('end objects', sys.argv[4]), ('job log', sys.argv[5])):
    if int(got) != expected:
        problems.append('%s combine to %s, not %d' % (label, got, expected))
print('\n'.join(problems) if problems else
      '%d names, %d batches, status %d' % (len(names), len(batches), expected))
EOF
equal "the results of the batches" "56 names, 12 batches, status 129" \
	"$(cat report)"
finish
