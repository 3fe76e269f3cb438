#!/bin/bash
# Times tidyscan against ordinary tools reading the same files, with a warm
# page cache, and prints a Markdown table: medians, ratio, throughput and
# peak memory. Needs hyperfine and GNU time (/usr/bin/time), ripgrep for
# the many-file cases of tidyscan-each, and git for the repository cases.
#
#   bench/run.sh                      build in Release, make bench/data, run
#                                     every case
#   ROUNDS=8 bench/run.sh             more alternating rounds (default 5)
#   BASELINE=DIR bench/run.sh         also time the tidyscan and tidyscan-each
#                                     of the build directory DIR in the key
#                                     cases, in the same rounds
#   CASES="many memory" bench/run.sh  only these groups of cases: big (one
#                                     file), many (many files), memory (many
#                                     files with big texts), text (--utf8 and
#                                     --crlf), repo (a whole repository and
#                                     /usr/lib walked), git (--gitattributes,
#                                     --staged and --changed-since= on the
#                                     repository), layout (the layout rules,
#                                     through bench/layout_scan.cpp), fix
#                                     (--fix on files with nothing to fix,
#                                     and on 1,000 to fix); default all
#
# Each case runs in ROUNDS hyperfine rounds that rotate which command goes
# first; the median is taken over the runs of all rounds.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=$ROOT/bench/data
BUILD=$ROOT/build-bench
ROUNDS=${ROUNDS:-5}
MEMORY_ROUNDS=${MEMORY_ROUNDS:-3}
CASES=${CASES:-big many memory text repo git layout fix}

for group in $CASES; do
  case $group in
  big | many | memory | text | repo | git | layout | fix) ;;
  *)
    echo "CASES: unknown group $group (big, many, memory, text, repo, git, layout, fix)" >&2
    exit 1
    ;;
  esac
done

wants() {
  [[ " $CASES " == *" $1 "* ]]
}

# The other build, absolute, since the cases run inside bench/data.
if [ -n "${BASELINE:-}" ]; then
  BASELINE=$(cd "$BASELINE" && pwd)
  for program in tidyscan tidyscan-each; do
    [ -x "$BASELINE/$program" ] || {
      echo "BASELINE: no $program in $BASELINE" >&2
      exit 1
    }
  done
fi
BASELINE=${BASELINE:-}

for tool in hyperfine /usr/bin/time python3 cmake rg git; do
  command -v "$tool" >/dev/null || {
    echo "missing: $tool" >&2
    exit 1
  }
done

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTIDYSCAN_TESTS=OFF \
  >/dev/null
# A bounded -j: without a number, make starts every job at once.
cmake --build "$BUILD" -j "${BUILD_JOBS:-$(nproc)}" >/dev/null
TIDYSCAN=$BUILD/tidyscan
# The layout rules' driver on this build's scan library, until the programs
# have their options (see bench/layout_scan.cpp).
"${CXX:-c++}" -O2 -std=c++20 -I"$ROOT/src/scan/include" \
  "$ROOT/bench/layout_scan.cpp" "$BUILD/src/scan/libtidyscan_scan.a" \
  -lpthread -o "$BUILD/layout_scan"

make_data() {
  mkdir -p "$DATA"
  cd "$DATA"
  if [ ! -f text-1g.txt ]; then
    # base64 lines of 76 characters, cut to 1 GiB with a final line feed.
    # Cut by truncating the file, not by a second head: under pipefail the
    # writer it leaves behind would end the script with SIGPIPE. Made under
    # another name so that an interrupted run leaves no short file behind.
    head -c 805306368 /dev/urandom | base64 >text-1g.tmp
    truncate -s 1073741823 text-1g.tmp
    echo >>text-1g.tmp
    mv text-1g.tmp text-1g.txt
  fi
  [ -f random-256m.bin ] || head -c 268435456 /dev/urandom >random-256m.bin
  [ -f random-16m.bin ] || head -c 16777216 /dev/urandom >random-16m.bin
  # Sparse: 8 GiB of zero bytes, so the first byte is already bad.
  [ -f sparse-8g.bin ] || truncate -s 8G sparse-8g.bin
  [ -f zero-100.bin ] || head -c 100 /dev/zero >zero-100.bin
  if [ ! -f small-1k.txt ]; then
    { head -c 1023 text-1g.txt | tr '\n' ' ' && echo; } >small-1k.txt
  fi
  cd - >/dev/null
}

warm() {
  for f in "$@"; do cat "$f" >/dev/null; done
}

# Median wall time of each command over ROUNDS rounds: prints the medians in
# seconds, in the order of the commands. Arguments: runs, shell (none or
# bash), the commands. Each round starts one place further along the list,
# so every command goes first as often as the others: the machine's load
# drifts, and a command run right after another may find its caches cold.
time_commands() {
  local runs=$1 shell=$2 json=()
  shift 2
  local commands=("$@") count=$#
  local flags=(-i -w 2 -r "$runs" --style none)
  if [ "$shell" = none ]; then flags+=(-N); else flags+=(--shell "$shell"); fi
  for round in $(seq 0 $((ROUNDS - 1))); do
    local out order=() i
    out=$(mktemp)
    for i in $(seq 0 $((count - 1))); do
      order+=("${commands[$(((round + i) % count))]}")
    done
    hyperfine "${flags[@]}" --export-json "$out" "${order[@]}" >/dev/null
    json+=("$out")
  done
  # Results are matched by place, not by command text: the same command may
  # stand twice when BASELINE is this build.
  python3 - "$count" "${json[@]}" <<'EOF'
import json, statistics, sys
count, files = int(sys.argv[1]), sys.argv[2:]
times = [[] for _ in range(count)]
for round, name in enumerate(files):
    for place, result in enumerate(json.load(open(name))["results"]):
        times[(round + place) % count] += result["times"]
print(" ".join(str(statistics.median(t)) for t in times))
EOF
  rm -f "${json[@]}"
}

# The command with this build's programs replaced by the baseline's, or
# nothing without BASELINE.
baseline_of() {
  [ -n "$BASELINE" ] || return 0
  echo "${1//"$BUILD/"/"$BASELINE/"}"
}

# Peak resident set in KiB, the median of three runs. tidyscan's exit status
# tells what it found, so it is not a failure here.
peak_kib() {
  local shell=$1 command=$2 log
  log=$(mktemp)
  for _ in 1 2 3; do
    if [ "$shell" = none ]; then
      # shellcheck disable=SC2086
      /usr/bin/time -o "$log" -a -f %M $command >/dev/null 2>&1 || true
    else
      /usr/bin/time -o "$log" -a -f %M bash -c "$command" >/dev/null 2>&1 ||
        true
    fi
  done
  grep -E '^[0-9]+$' "$log" | sort -n | sed -n 2p
  rm -f "$log"
}

ROWS=()

# Arguments: label, target, file for throughput (or -), runs, shell,
# tidyscan command, peer label, peer command, and "key" for a key case,
# which times the baseline's command too.
run_case() {
  local label=$1 target=$2 file=$3 runs=$4 shell=$5 mine=$6 peer_label=$7
  local peer=$8 key=${9:-} old="" times mem_old=-
  [ "$key" != key ] || old=$(baseline_of "$mine")
  echo "timing: $label vs $peer_label${old:+ and the baseline}" >&2
  if [ -n "$old" ]; then
    times=$(time_commands "$runs" "$shell" "$mine" "$peer" "$old")
    mem_old=$(peak_kib "$shell" "$old")
  else
    times="$(time_commands "$runs" "$shell" "$mine" "$peer") -"
  fi
  local mem_mine mem_peer bytes=0
  mem_mine=$(peak_kib "$shell" "$mine")
  mem_peer=$(peak_kib "$shell" "$peer")
  [ "$file" = - ] || bytes=$(stat -c %s "$file")
  ROWS+=("$label;$peer_label;$times;$target;$bytes;$mem_mine;$mem_peer;$mem_old")
}

# --- many files: tidyscan-each against rg and grep ----------------------------

# 10,000 and 100,000 one-line files, one in ten with a bad byte, each set in
# a directory of its own, and the names of the 100,000 as a NUL-separated
# list beside their directory.
make_many_files_data() {
  python3 - "$DATA" <<'EOF'
import os, sys
root = sys.argv[1]
for count in (10000, 100000):
    folder = os.path.join(root, "many-%dk" % (count // 1000))
    if os.path.isdir(folder) and len(os.listdir(folder)) == count:
        continue
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        line = (b"line %d with a \x01 bad byte\n" % i if i % 10 == 0
                else b"line %d of plain text\n" % i)
        with open(os.path.join(folder, "f%06d.txt" % i), "wb") as out:
            out.write(line)
    with open(folder + ".list", "wb") as out:
        out.write(b"".join(name.encode() + b"\0"
                           for name in sorted(os.listdir(folder))))
EOF
}

# Peak resident set in KiB of COMMAND, split into words as hyperfine -N
# splits it, the median of three runs.
peak_kib_of() {
  local log words
  eval "words=($1)"
  log=$(mktemp)
  for _ in 1 2 3; do
    /usr/bin/time -o "$log" -a -f %M "${words[@]}" >/dev/null 2>&1 || true
  done
  grep -E '^[0-9]+$' "$log" | sort -n | sed -n 2p
  rm -f "$log"
}

# Peak resident set in KiB of COMMAND, run as the shell (none or bash)
# runs it.
peak_kib_in() {
  if [ "$1" = none ]; then peak_kib_of "$2"; else peak_kib "$1" "$2"; fi
}

# Arguments: label, target, runs, tidyscan-each command, peer label, peer
# command, and optionally the shell (none, the default, or bash) and "-"
# for a case that is not key (the baseline may lack what it times); by
# default every one is a key case.
many_files_case() {
  local label=$1 target=$2 runs=$3 mine=$4 peer_label=$5 peer=$6 times
  local shell=${7:-none} key=${8:-key} old="" mem_old=-
  [ "$key" != key ] || old=$(baseline_of "$mine")
  echo "timing: $label vs $peer_label${old:+ and the baseline}" >&2
  if [ -n "$old" ]; then
    times=$(time_commands "$runs" "$shell" "$mine" "$peer" "$old")
    mem_old=$(peak_kib_in "$shell" "$old")
  else
    times="$(time_commands "$runs" "$shell" "$mine" "$peer") -"
  fi
  ROWS+=("$label;$peer_label;$times;$target;0;$(peak_kib_in "$shell" "$mine");$(peak_kib_in "$shell" "$peer");$mem_old")
}

MANY_PEAK_KIB=-
MANY_PEAK_KIB_OLD=-

run_many_files_cases() {
  local each=$BUILD/tidyscan-each names bad="'[^\t\n -~]'"
  make_many_files_data
  cd "$DATA/many-10k"
  names=$(echo f*.txt)
  cat -- f*.txt >/dev/null
  many_files_case "10,000 one-line files" 0.5 20 "$each -- $names" \
    "rg -c $bad -- NAMES" "rg -c $bad -- $names"
  many_files_case "10,000 one-line files, -j1" 1.0 20 "$each -j1 -- $names" \
    "grep -c -P $bad -- NAMES" "grep -c -P $bad -- $names"
  # One file of 1 MiB: what a run costs beyond the scan, against cat.
  head -c 1048576 ../many-100k.list | tr '\0' '\n' >../text-1m.txt
  cat ../text-1m.txt >/dev/null
  many_files_case "one 1 MiB text file" 1.0 50 "$each ../text-1m.txt" \
    "cat" "cat ../text-1m.txt"
  cd "$DATA/many-100k"
  find . -type f -print0 | xargs -0 cat >/dev/null
  many_files_case "100,000 files, --files0-from" 1.0 10 \
    "$each --files0-from=../many-100k.list" "rg -c $bad ." "rg -c $bad ."
  MANY_PEAK_KIB=$(peak_kib_of "$each --files0-from=../many-100k.list")
  if [ -n "$BASELINE" ]; then
    MANY_PEAK_KIB_OLD=$(peak_kib_of \
      "$BASELINE/tidyscan-each --files0-from=../many-100k.list")
  fi
  cd "$DATA"
}

# --- many files with big texts: memory and time by -j ------------------------

# 8,000 files of 8 KiB random bytes: with --maxjunk=0 each file's text runs
# to some hundreds of KiB, and to some MiB in SARIF, so what the run holds
# while files wait for their turn to be written shows in its peak memory.
make_random_files_data() {
  python3 - "$DATA" <<'EOF'
import os, sys
root = sys.argv[1]
folder = os.path.join(root, "random-8k")
if not (os.path.isdir(folder) and len(os.listdir(folder)) == 8000):
    os.makedirs(folder, exist_ok=True)
    for i in range(8000):
        with open(os.path.join(folder, "r%04d.bin" % i), "wb") as out:
            out.write(os.urandom(8192))
with open(folder + ".list", "wb") as out:
    out.write(b"".join(b"random-8k/" + name.encode() + b"\0"
                       for name in sorted(os.listdir(folder))))
EOF
}

# Wall time and peak resident set of each command from the same runs of
# /usr/bin/time, MEMORY_ROUNDS rounds, each round starting one command
# further along; a run takes seconds, so time's 10 ms steps are fine.
# Prints one line "median_seconds median_kib" per command, in their order.
time_and_peak() {
  local count=$# logs=() i round
  local commands=("$@")
  for i in $(seq 0 $((count - 1))); do logs+=("$(mktemp)"); done
  for round in $(seq 0 $((MEMORY_ROUNDS - 1))); do
    for i in $(seq 0 $((count - 1))); do
      local place=$(((round + i) % count)) words
      eval "words=(${commands[$place]})"
      echo "  ${commands[$place]}" >&2
      /usr/bin/time -o "${logs[$place]}" -a -f '%e %M' "${words[@]}" \
        >/dev/null 2>&1 || true
    done
  done
  for i in $(seq 0 $((count - 1))); do
    python3 - "${logs[$i]}" <<'EOF'
import statistics, sys
runs = [line.split() for line in open(sys.argv[1])
        if line[:1].isdigit() and len(line.split()) == 2]
print(statistics.median(float(r[0]) for r in runs),
      int(statistics.median(int(r[1]) for r in runs)))
EOF
  done
  rm -f "${logs[@]}"
}

MEMORY_ROWS=()

# Every -j at once per format, the baseline's beside, so that the rounds
# rotate over all of them.
run_memory_cases() {
  local each=$BUILD/tidyscan-each format jobs commands figures
  make_random_files_data
  cd "$DATA"
  cat random-8k/* >/dev/null
  for format in default sarif; do
    commands=()
    for jobs in 1 2 8 default; do
      local command=$each
      [ "$jobs" = default ] || command+=" -j$jobs"
      command+=" --maxjunk=0 --files0-from=random-8k.list"
      [ "$format" = default ] || command+=" --format=$format"
      commands+=("$command")
      [ -z "$BASELINE" ] || commands+=("$(baseline_of "$command")")
    done
    echo "timing: 8,000 random files, --maxjunk=0, $format format" >&2
    mapfile -t figures < <(time_and_peak "${commands[@]}")
    local step=1 i=0
    [ -z "$BASELINE" ] || step=2
    for jobs in 1 2 8 "default ($(nproc))"; do
      local old="- -"
      [ -z "$BASELINE" ] || old=${figures[$((i + 1))]}
      MEMORY_ROWS+=("$format;$jobs;${figures[$i]};$old")
      i=$((i + step))
    done
  done
}

# --- the cases on one file ----------------------------------------------------

T=$TIDYSCAN

# One big file is scanned in parts on every CPU this process may use, so
# these cases run once on all CPUs and once with both commands pinned to two.
# The baseline is timed on all CPUs only.
parallel_cases() {
  local pin key
  for pin in "" "taskset -c 0,1 "; do
    local where="" clean=0.5 summary=0.5 accept=0.6
    key=key
    if [ -n "$pin" ]; then
      where=", 2 CPUs"
      clean=0.85 summary=0.85 accept=0.85
      key=""
    fi
    run_case "clean 1 GiB text$where" $clean text-1g.txt 10 none \
      "${pin}$T text-1g.txt" "cat" "${pin}cat text-1g.txt" $key
    run_case "--summary, 256 MiB random$where" $summary random-256m.bin 10 \
      none "${pin}$T --summary random-256m.bin" "cat" \
      "${pin}cat random-256m.bin" $key
    run_case "--summary --accept=0,13,233, 256 MiB random$where" $accept \
      random-256m.bin 10 none \
      "${pin}$T --summary --accept=0,13,233 random-256m.bin" "cat" \
      "${pin}cat random-256m.bin"
  done
}

one_file_cases() {
  make_data
  cd "$DATA"
  warm text-1g.txt random-256m.bin random-16m.bin zero-100.bin small-1k.txt
  parallel_cases
  run_case "clean 1 GiB text" 0.9 text-1g.txt 10 none \
    "$T text-1g.txt" "wc -l" "wc -l text-1g.txt"
  run_case "--summary, 256 MiB random" 0.1 random-256m.bin 3 bash \
    "$T --summary random-256m.bin" "tr -d ... | wc -c" \
    "LC_ALL=C tr -d '\11\12\40-\176' < random-256m.bin | wc -c"
  run_case "--maxjunk=0, 16 MiB random" 0.5 random-16m.bin 3 none \
    "$T --maxjunk=0 random-16m.bin" "od -An -tu1 -v" \
    "od -An -tu1 -v random-16m.bin"
  run_case "first byte bad, 8 GiB sparse" 1.5 - 50 none \
    "$T sparse-8g.bin" "same, 100-byte file" "$T zero-100.bin"
  run_case "small clean file (1 KiB)" 1.5 small-1k.txt 50 none \
    "$T small-1k.txt" "cat" "cat small-1k.txt"
  MEM_BIG=$(peak_kib none "$T text-1g.txt")
  MEM_SMALL=$(peak_kib none "$T small-1k.txt")
}

# --- --utf8 and --crlf --------------------------------------------------------

# 256 MiB of mixed text, 58% of its bytes in characters of two to four
# bytes (Cyrillic, CJK, accented Latin, a few emoji), the same text with CR
# LF line ends, 256 MiB of plain ASCII text, and that text with CR LF.
make_text_data() {
  python3 - "$DATA" <<'EOF'
import os, random, sys
root = sys.argv[1]
size = 256 * 1024 * 1024
chunk = 4 * 1024 * 1024
def write(name, text):
    path = os.path.join(root, name)
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open(path + ".tmp", "wb") as out:
        for _ in range(size // chunk):
            out.write(text)
    os.rename(path + ".tmp", path)
def fill(text, end):
    text = text[:text.rindex(end, 0, chunk - len(end)) + len(end)]
    return text + b" " * (chunk - len(text) - len(end)) + end
random.seed(7)
words = ("the of text line file check code build test value".split(),
         "\u043f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440 \u0442\u0435\u043a\u0441\u0442 \u0441\u0442\u0440\u043e\u043a\u0430 \u0444\u0430\u0439\u043b \u043f\u0440\u043e\u0432\u0435\u0440\u043a\u0430".split(),
         "\u6587\u5b57 \u691c\u67fb \u884c \u65e5\u672c\u8a9e \u4e2d\u6587 \u8a66\u9a13".split(),
         "caf\u00e9 na\u00efve d\u00e9j\u00e0 \u00fcber se\u00f1or".split(), ["\U0001f600", "\U0001f680"])
weights = (47, 28, 17, 7, 1)
lines = []
while sum(map(len, lines)) < chunk:
    picks = random.choices(words, weights, k=10)
    lines.append((" ".join(random.choice(w) for w in picks) + "\n").encode())
text = b"".join(lines)
write("mixed-256m.txt", fill(text, b"\n"))
write("mixed-crlf-256m.txt", fill(text.replace(b"\n", b"\r\n"), b"\r\n"))
# The mixed text's words, one in five quoted in curly quotes or followed by
# a dash or an ellipsis: the near misses of the hidden characters, whose
# UTF-8 forms start with the same E2 80.
marks = ("\u201c%s\u201d", "\u2018%s\u2019", "%s \u2014", "%s \u2013", "%s\u2026")
lines = []
while sum(map(len, lines)) < chunk:
    picks = random.choices(words, weights, k=10)
    line = []
    for w in picks:
        word = random.choice(w)
        if random.random() < 0.2:
            word = random.choice(marks) % word
        line.append(word)
    lines.append((" ".join(line) + "\n").encode())
write("quotes-256m.txt", fill(b"".join(lines), b"\n"))
EOF
  [ -f ascii-256m.txt ] || head -c 268435456 text-1g.txt >ascii-256m.txt
  if [ ! -f crlf-256m.txt ]; then
    head -n 3500000 text-1g.txt | sed 's/$/\r/' >crlf-256m.tmp
    mv crlf-256m.tmp crlf-256m.txt
  fi
}

# The one-CPU rows run on CPU ONE_CPU (default 0): ONE_CPU=N bench/run.sh.
ONE_CPU=${ONE_CPU:-0}

text_cases() {
  local each=$BUILD/tidyscan-each utf8_locale=C.UTF-8
  make_data
  cd "$DATA"
  make_text_data
  warm mixed-256m.txt mixed-crlf-256m.txt crlf-256m.txt ascii-256m.txt \
    quotes-256m.txt
  run_case "--hidden-unicode --summary, 256 MiB mixed text, quotes, dashes" \
    1.1 quotes-256m.txt 10 none \
    "$each --hidden-unicode --summary quotes-256m.txt" "--utf8 --summary" \
    "$each --utf8 --summary quotes-256m.txt"
  run_case "--hidden-unicode --summary, 256 MiB text, quotes, dashes, 1 CPU" \
    1.1 quotes-256m.txt 10 none \
    "taskset -c $ONE_CPU $each --hidden-unicode --summary quotes-256m.txt" \
    "--utf8 --summary" \
    "taskset -c $ONE_CPU $each --utf8 --summary quotes-256m.txt"
  run_case "--utf8 --summary, 256 MiB mixed text" 0.5 mixed-256m.txt 10 \
    none "$each --utf8 --summary mixed-256m.txt" "cat" "cat mixed-256m.txt"
  run_case "--utf8 --summary, 256 MiB mixed text, 1 CPU" 1.5 mixed-256m.txt \
    10 none "taskset -c $ONE_CPU $each --utf8 --summary mixed-256m.txt" "cat" \
    "taskset -c $ONE_CPU cat mixed-256m.txt"
  run_case "--summary (byte rule), 256 MiB mixed text" 0.5 mixed-256m.txt 10 \
    none "$each --summary mixed-256m.txt" "cat" "cat mixed-256m.txt"
  if command -v isutf8 >/dev/null; then
    run_case "--utf8 --summary, 256 MiB mixed text" 0.033 mixed-256m.txt 3 \
      none "$each --utf8 --summary mixed-256m.txt" "isutf8" \
      "isutf8 mixed-256m.txt"
  fi
  run_case "--utf8 --summary, 256 MiB mixed text" 0.033 mixed-256m.txt 3 \
    bash "$each --utf8 --summary mixed-256m.txt" "iconv -f UTF-8 -t UTF-8" \
    "iconv -f UTF-8 -t UTF-8 mixed-256m.txt >/dev/null"
  run_case "--utf8 --summary, 256 MiB mixed text" 1.0 mixed-256m.txt 3 bash \
    "$each --utf8 --summary mixed-256m.txt" "grep -axv '.*' (UTF-8)" \
    "LC_ALL=$utf8_locale grep -caxv '.*' mixed-256m.txt >/dev/null || true"
  run_case "--utf8 --crlf --summary, 256 MiB ASCII" 1.05 ascii-256m.txt 10 \
    none "$each --utf8 --crlf --summary ascii-256m.txt" "--summary" \
    "$each --summary ascii-256m.txt"
  run_case "--utf8 --crlf --summary, 256 MiB ASCII, 1 CPU" 1.05 \
    ascii-256m.txt 10 none \
    "taskset -c $ONE_CPU $each --utf8 --crlf --summary ascii-256m.txt" "--summary" \
    "taskset -c $ONE_CPU $each --summary ascii-256m.txt"
  run_case "--crlf --summary, 260 MiB ASCII CR LF text" 1.1 crlf-256m.txt 10 none \
    "$each --crlf --summary crlf-256m.txt" "--accept=13 --summary" \
    "$each --accept=13 --summary crlf-256m.txt"
  run_case "--crlf --summary, 260 MiB ASCII CR LF text, 1 CPU" 1.1 crlf-256m.txt \
    10 none "taskset -c $ONE_CPU $each --crlf --summary crlf-256m.txt" \
    "--accept=13 --summary" \
    "taskset -c $ONE_CPU $each --accept=13 --summary crlf-256m.txt"
  run_case "--utf8 --crlf --summary, 256 MiB mixed CR LF text" 1.1 \
    mixed-crlf-256m.txt 10 none \
    "$each --utf8 --crlf --summary mixed-crlf-256m.txt" \
    "--utf8 --accept=13 --summary" \
    "$each --utf8 --accept=13 --summary mixed-crlf-256m.txt"
  run_case "first byte bad, --utf8 --crlf, 8 GiB sparse" 1.5 - 50 none \
    "$each --utf8 --crlf sparse-8g.bin" "same without the rules" \
    "$each sparse-8g.bin"
  run_case "small clean file (1 KiB), --utf8 --crlf" 1.05 small-1k.txt 50 \
    none "$each --utf8 --crlf small-1k.txt" "same without the rules" \
    "$each small-1k.txt"
}

# --- the layout rules -----------------------------------------------------------

# Every layout rule that clean text can pass (see bench/layout_scan.cpp)
# against the byte rule alone, on all CPUs and on one, both through the
# driver: the scan library's own cost of the rules. Two runs a round, so
# that with many rounds the two commands take turns closely.
layout_cases() {
  local driver=$BUILD/layout_scan
  make_data
  cd "$DATA"
  make_text_data
  warm text-1g.txt mixed-256m.txt
  run_case "every layout rule, 1 GiB clean text" 1.15 text-1g.txt 2 none \
    "$driver --every text-1g.txt" "byte rule alone" "$driver text-1g.txt"
  run_case "every layout rule, 1 GiB clean text, 1 CPU" 1.15 text-1g.txt 2 \
    none "taskset -c $ONE_CPU $driver --every text-1g.txt" "byte rule alone" \
    "taskset -c $ONE_CPU $driver text-1g.txt"
  run_case "--utf8, every layout rule, 256 MiB mixed text" 1.15 \
    mixed-256m.txt 2 none "$driver --utf8 --every mixed-256m.txt" \
    "--utf8 alone" "$driver --utf8 mixed-256m.txt"
  run_case "--utf8, every layout rule, 256 MiB mixed text, 1 CPU" 1.15 \
    mixed-256m.txt 2 none \
    "taskset -c $ONE_CPU $driver --utf8 --every mixed-256m.txt" \
    "--utf8 alone" "taskset -c $ONE_CPU $driver --utf8 mixed-256m.txt"
  # CR LF text under the rules users set for it, through the program,
  # against the CR LF byte rule alone.
  local each=$BUILD/tidyscan-each
  warm crlf-256m.txt
  run_case "--eol=crlf --trailing-whitespace, 260 MiB CR LF text" 1.15 \
    crlf-256m.txt 2 none \
    "$each --eol=crlf --trailing-whitespace --summary crlf-256m.txt" \
    "--crlf alone" "$each --crlf --summary crlf-256m.txt"
  run_case "--eol=crlf --trailing-whitespace, 260 MiB CR LF text, 1 CPU" \
    1.15 crlf-256m.txt 2 none \
    "taskset -c $ONE_CPU $each --eol=crlf --trailing-whitespace --summary crlf-256m.txt" \
    "--crlf alone" "taskset -c $ONE_CPU $each --crlf --summary crlf-256m.txt"
}

# --- a whole repository, and /usr/lib: directory operands walked -------------

# 100,000 one-line files in 5,000 directories (100 at the top, 49 below each,
# 20 files in every one), one in ten with a bad byte as in many-100k, and a
# .editorconfig of five sections at the root: a git repository of one commit,
# repo/, made once by one Python process and one git add. Made under another
# name and moved into place once committed, so that an interrupted run leaves
# nothing half made behind.
make_repo_data() {
  cd "$DATA"
  if [ ! -d repo/.git ] || ! git -C repo rev-parse -q --verify HEAD >/dev/null; then
    echo "making bench/data/repo" >&2
    rm -rf repo repo.tmp
    python3 - repo.tmp <<'EOF'
import os, sys
root = sys.argv[1]
index = 0
for top in range(100):
    for sub in range(50):
        folder = os.path.join(root, "d%02d" % top)
        if sub:
            folder = os.path.join(folder, "s%02d" % sub)
        os.makedirs(folder)
        for i in range(20):
            line = (b"line %d with a \x01 bad byte\n" % index if index % 10 == 0
                    else b"line %d of plain text\n" % index)
            with open(os.path.join(folder, "f%02d.txt" % i), "wb") as out:
                out.write(line)
            index += 1
with open(os.path.join(root, ".editorconfig"), "w") as out:
    out.write("""root = true

[*]
end_of_line = lf
insert_final_newline = true

[*.txt]
charset = utf-8

[*.{c,h}]
tidyscan_accept = 12

[d0*/**]
tidyscan_accept = 27

[**/vendor/**]
tidyscan = skip
""")
EOF
    git -C repo.tmp init -q
    git -C repo.tmp -c core.fsmonitor=false add -A
    git -C repo.tmp -c user.name=bench -c user.email=bench@localhost \
      commit -q -m "bench data"
    mv repo.tmp repo
  fi
  cd - >/dev/null
}

# 500 one-line files in 25 directories, one commit: a repository where the
# fixed cost of starting git weighs most.
make_small_repo_data() {
  cd "$DATA"
  if [ ! -d repo-500/.git ] ||
    ! git -C repo-500 rev-parse -q --verify HEAD >/dev/null; then
    echo "making bench/data/repo-500" >&2
    rm -rf repo-500 repo-500.tmp
    python3 - repo-500.tmp <<'EOF'
import os, sys
root = sys.argv[1]
for top in range(25):
    folder = os.path.join(root, "d%02d" % top)
    os.makedirs(folder)
    for i in range(20):
        with open(os.path.join(folder, "f%02d.txt" % i), "wb") as out:
            out.write(b"line %d of plain text\n" % (top * 20 + i))
EOF
    git -C repo-500.tmp init -q
    git -C repo-500.tmp -c core.fsmonitor=false add -A
    git -C repo-500.tmp -c user.name=bench -c user.email=bench@localhost \
      commit -q -m "bench data"
    mv repo-500.tmp repo-500
  fi
  cd - >/dev/null
}

# The repository's tree without .git, for a tidyscan-each that cannot be
# told to walk a work tree rather than ask git for its files.
make_plain_repo_copy() {
  cd "$DATA"
  if [ ! -d repo-plain ]; then
    rm -rf repo-plain.tmp
    cp -a repo repo-plain.tmp
    rm -rf repo-plain.tmp/.git
    mv repo-plain.tmp repo-plain
  fi
  cd - >/dev/null
}

# A tree laid out as git's own sources (4,357 files in 292 directories:
# C at the top and in builtin/, shell tests in t/, AsciiDoc in Documentation/,
# Perl, Python and the rest in contrib/ and below), with git's .editorconfig,
# whose first section has a brace inside a brace: a git repository of one
# commit, gitlike/, made as repo/ is.
make_gitlike_data() {
  cd "$DATA"
  if [ ! -d gitlike/.git ] || ! git -C gitlike rev-parse -q --verify HEAD >/dev/null; then
    echo "making bench/data/gitlike" >&2
    rm -rf gitlike gitlike.tmp
    python3 - gitlike.tmp <<'EOF'
import os, sys
root = sys.argv[1]
def put(folder, names):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    for name in names:
        with open(os.path.join(root, folder, name), "w") as out:
            out.write("a line of %s\n" % name)
put("", ["f%03d.%s" % (i, "ch"[i % 2]) for i in range(480)] +
    ["Makefile", "config.mak.uname", "config.mak.in", "README.md"])
put("builtin", ["b%03d.c" % i for i in range(150)])
put("t", ["t%04d-test.sh" % i for i in range(1200)])
put("t/helper", ["test-%03d.c" % i for i in range(100)])
for d in range(60):
    put("t/t%04d" % d, ["expect.%d" % i for i in range(8)])
put("Documentation", ["git-%03d.adoc" % i for i in range(700)])
put("Documentation/config", ["c%03d.adoc" % i for i in range(200)])
for d in range(40):
    put("compat/c%02d" % d, ["k%d.%s" % (i, "ch"[i % 2]) for i in range(5)])
for d in range(80):
    put("contrib/p%02d" % d, ["s%d.%s" % (i, ["perl", "py", "sh", "txt", "el"][i % 5])
                              for i in range(6)])
put("po", ["l%02d.po" % i for i in range(50)])
put("templates/hooks", ["h%02d.sample" % i for i in range(12)])
for d in range(100):
    put("xdiff/x%02d" % d, ["x%d.%s" % (i, "ch"[i % 2]) for i in range(3)])
with open(os.path.join(root, ".editorconfig"), "w") as out:
    out.write("""[*]
charset = utf-8
insert_final_newline = true

[{*.{c,h,sh,bash,perl,pl,pm,txt,adoc},config.mak.*,Makefile}]
indent_style = tab
tab_width = 8

[templates/hooks/*.sample]
indent_style = tab
tab_width = 8

[*.py]
indent_style = space
indent_size = 4

[COMMIT_EDITMSG]
max_line_length = 72
""")
EOF
    git -C gitlike.tmp init -q
    git -C gitlike.tmp -c core.fsmonitor=false add -A
    git -C gitlike.tmp -c user.name=bench -c user.email=bench@localhost \
      commit -q -m "bench data"
    mv gitlike.tmp gitlike
  fi
  cd - >/dev/null
}

# Whether tidyscan-each's --help mentions OPTION.
each_has() {
  "$BUILD/tidyscan-each" --help | grep -q -- "$1"
}

REPO_PEAK_KIB=-
REPO_PEAK_KIB_OLD=-
NOTES=()

run_repo_cases() {
  local each=$BUILD/tidyscan-each bad="'[^\t\n -~]'"
  make_repo_data
  cd "$DATA/repo"
  find . -path ./.git -prune -o -type f -print0 | xargs -0 cat >/dev/null
  many_files_case "repository of 100,000 files, ." 0.9 10 "$each --quiet ." \
    "rg -c $bad ." "rg -c $bad ."
  many_files_case "repository of 100,000 files, . (bash)" 1.0 10 \
    "$each --quiet ." "git ls-files -z | tidyscan-each --files0-from=-" \
    "git ls-files -z | $each --quiet --skip-non-regular --files0-from=-" bash
  # The hidden characters' gate against --utf8 alone, and against the gate
  # users write by hand (which looks for fewer characters), over the same
  # files. In a repository: `.` below bench/data, which the checkout
  # ignores, names no tracked file.
  many_files_case "repository of 100,000 files, --hidden-unicode ." 1.1 10 \
    "$each --quiet --hidden-unicode ." "--utf8 ." "$each --quiet --utf8 ." \
    none -
  many_files_case "repository of 100,000 files, --hidden-unicode ." 0.1 3 \
    "$each --quiet --hidden-unicode ." "grep -rlP bidi and ZWSP (UTF-8)" \
    "env LC_ALL=C.UTF-8 grep -rlP --exclude-dir=.git '[\x{202A}-\x{202E}\x{2066}-\x{2069}\x{200B}]' ." \
    none -
  make_small_repo_data
  cd "$DATA/repo-500"
  cat -- */*.txt >/dev/null
  many_files_case "repository of 500 files, . (bash)" 1.0 40 \
    "$each --quiet ." "git ls-files -z | tidyscan-each --files0-from=-" \
    "git ls-files -z | $each --quiet --skip-non-regular --files0-from=-" bash
  cd "$DATA/repo"
  REPO_PEAK_KIB=$(peak_kib_of "$each --quiet .")
  [ -z "$BASELINE" ] ||
    REPO_PEAK_KIB_OLD=$(peak_kib_of "$BASELINE/tidyscan-each --quiet .")
  if each_has --editorconfig; then
    many_files_case "repository of 100,000 files, --editorconfig ." 1.2 10 \
      "$each --quiet --editorconfig ." "same without --editorconfig" \
      "$each --quiet ." none -
    make_gitlike_data
    cd "$DATA/gitlike"
    many_files_case "git-like tree of 4,400 files, --editorconfig ." 1.2 20 \
      "$each --quiet --editorconfig ." "same without --editorconfig" \
      "$each --quiet ." none -
    cd "$DATA/repo"
  else
    NOTES+=("--editorconfig row skipped: tidyscan-each --help does not mention --editorconfig.")
  fi
  # Every layout rule on against none, and against git's own checker of the
  # rules it defines over the same files (the tree committed, against the
  # empty tree).
  if each_has --trailing-whitespace; then
    local layout="--trailing-whitespace --blank-at-eof --eol=same"
    layout+=" --final-newline=ignore --max-line-length=100 --indent=tab"
    local empty whitespace=blank-at-eol,blank-at-eof,space-before-tab
    empty=$(git hash-object -t tree /dev/null)
    many_files_case "repository of 100,000 files, every layout rule" 1.1 10 \
      "$each --quiet $layout ." "same without the rules" "$each --quiet ." \
      none -
    many_files_case "same, against git diff-tree --check" 0.05 3 \
      "$each --quiet $layout ." "git diff-tree --check" \
      "git -c core.whitespace=$whitespace,indent-with-non-tab diff-tree --check -r $empty HEAD" \
      none -
  else
    NOTES+=("layout rows skipped: tidyscan-each --help does not mention --trailing-whitespace.")
  fi
  # Outside git: the walk itself, against rg without its ignore rules.
  if each_has --no-git; then
    many_files_case "same tree, --no-git ." 0.8 10 "$each --quiet --no-git ." \
      "rg -c --no-ignore $bad ." "rg -c --no-ignore $bad ." none -
    local jobs
    for jobs in 1 4; do
      many_files_case "same tree, --no-git -j$jobs ." 0.8 10 \
        "$each --quiet --no-git -j$jobs ." "rg -j$jobs -c --no-ignore" \
        "rg -j$jobs -c --no-ignore $bad ." none -
    done
  else
    make_plain_repo_copy
    cd "$DATA/repo-plain"
    find . -type f -print0 | xargs -0 cat >/dev/null
    many_files_case "same tree without .git, ." 0.9 10 "$each --quiet ." \
      "rg -c --no-ignore $bad ." "rg -c --no-ignore $bad ."
  fi
  run_usr_lib_case
  cd "$DATA"
}

# The repository's clone with a .gitattributes of 20 lines committed, and a
# last commit that changes 100 of its files: repo-git/, made once.
make_git_data() {
  make_repo_data
  cd "$DATA"
  if [ ! -d repo-git/.git ] ||
    ! git -C repo-git rev-parse -q --verify HEAD~1 >/dev/null; then
    echo "making bench/data/repo-git" >&2
    rm -rf repo-git repo-git.tmp
    git clone -q repo repo-git.tmp
    cat >repo-git.tmp/.gitattributes <<'ATTRIBUTES'
* text=auto
*.txt text
*.c text eol=lf
*.h text eol=lf
*.sh text eol=lf
*.bat text eol=crlf
*.cmd text eol=crlf
*.png binary
*.jpg binary
*.gif binary
*.ico binary
*.pdf binary
*.zip binary
*.gz binary
d9*/** whitespace=trailing-space,space-before-tab
d0*/s0*/** linguist-generated
**/vendor/** linguist-vendored
*.md whitespace=-blank-at-eof
*.utf16 working-tree-encoding=UTF-16LE
docs/**/*.txt -text
ATTRIBUTES
    git -C repo-git.tmp add .gitattributes
    git -C repo-git.tmp -c user.name=bench -c user.email=bench@localhost \
      commit -q -m attributes
    for top in $(seq -w 0 99); do
      printf 'changed\n' >>"repo-git.tmp/d$top/f00.txt"
    done
    git -C repo-git.tmp -c user.name=bench -c user.email=bench@localhost \
      commit -q -a -m "100 files"
    mv repo-git.tmp repo-git
  fi
  cd - >/dev/null
}

# What git's answers cost: --gitattributes against the same run without it
# and against git check-attr alone over the same names plus that run;
# --staged against the work tree's run and against a hand pipeline that
# reads the same blobs; --changed-since= with 100 changed files against the
# whole tree.
run_git_cases() {
  local each=$BUILD/tidyscan-each
  local attributes="binary text eol whitespace working-tree-encoding linguist-generated linguist-vendored"
  make_git_data
  cd "$DATA/repo-git"
  find . -path ./.git -prune -o -type f -print0 | xargs -0 cat >/dev/null
  if ! each_has --gitattributes; then
    NOTES+=("git rows skipped: tidyscan-each --help does not mention --gitattributes.")
    cd "$DATA"
    return
  fi
  many_files_case "repository, --gitattributes ." 1.2 10 \
    "$each --quiet --gitattributes ." "same without --gitattributes" \
    "$each --quiet ." none -
  many_files_case "repository, --gitattributes . (bash)" 1.0 10 \
    "$each --quiet --gitattributes ." \
    "git check-attr --stdin alone, then the run without" \
    "git ls-files -z | git check-attr -z --stdin $attributes >/dev/null; $each --quiet ." \
    bash -
  many_files_case "repository, --staged ." 1.5 10 "$each --quiet --staged ." \
    "the work tree's run" "$each --quiet ." none -
  many_files_case "repository, --staged . (bash)" 1.0 10 \
    "$each --quiet --staged ." "git ls-files -s | git cat-file --batch" \
    "git ls-files -s | cut -d' ' -f2 | git cat-file --batch | cat >/dev/null" \
    bash -
  many_files_case "repository, --changed-since=HEAD~1 (100 files) ." 0.1 10 \
    "$each --quiet --changed-since=HEAD~1 ." "the whole tree's run" \
    "$each --quiet ." none -
  cd "$DATA"
}

# --fix: on the 100,000 one-line files, which have nothing it mends, against
# the check alone; and on 1,000 files of trailing white space and blank
# lines at the end, copied afresh for each run, against sed -i making the
# same edits (pre-commit's Python fixers are not packaged here). Both fix
# runs include the copy; tidyscan-each flushes each new file to the disk,
# and the directory once at the end, sed neither: the first flush also
# writes out what the copy left in the page cache.
make_fix_data() {
  python3 - "$DATA" <<'EOF'
import os, sys
folder = os.path.join(sys.argv[1], "fix-1k")
if not (os.path.isdir(folder) and len(os.listdir(folder)) == 1000):
    os.makedirs(folder, exist_ok=True)
    for i in range(1000):
        with open(os.path.join(folder, "f%04d.txt" % i), "wb") as out:
            out.write(b"line one  \nline two\t\n" * 20 + b"\n\n")
EOF
}

run_fix_cases() {
  local each=$BUILD/tidyscan-each rules="--trailing-whitespace --blank-at-eof"
  make_many_files_data
  make_fix_data
  cd "$DATA/many-100k"
  many_files_case "--fix, 100,000 files, nothing to fix" 1.05 10 \
    "$each --quiet --no-git --fix $rules --files0-from=../many-100k.list" \
    "the check alone" \
    "$each --quiet --no-git $rules --files0-from=../many-100k.list" none -
  cd "$DATA"
  many_files_case "--fix, 1,000 files to fix (with cp -r)" 1.0 10 \
    "rm -rf fix-work; cp -r fix-1k fix-work; $each --quiet --no-git --fix $rules fix-work" \
    "sed -i, same edits (with cp -r)" \
    "rm -rf fix-work; cp -r fix-1k fix-work; sed -i -e 's/[ \t]*\$//' -e ':a' -e '/^\n*\$/{\$d;N;ba' -e '}' fix-work/*" \
    bash -
  rm -rf fix-work
}

# /usr/lib as it is: --skip-binary against grep -I, both walking it. grep -r
# passes over the symbolic links below its operand, and tidyscan-each checks
# a link to a regular file through the link, so the files differ by those.
run_usr_lib_case() {
  local each=$BUILD/tidyscan-each regular links
  cd /usr/lib
  find . -type f -print0 | xargs -0 cat >/dev/null 2>&1 || true
  regular=$(find . -type f | wc -l)
  links=$(find . -type l -xtype f | wc -l)
  many_files_case "--skip-binary, /usr/lib" 0.5 3 \
    "$each --quiet --skip-binary --skip-non-regular /usr/lib" \
    "LC_ALL=C grep -rIc '[^\t\n -~]' /usr/lib" \
    "env LC_ALL=C grep -rIc '[^\t\n -~]' /usr/lib"
  NOTES+=("/usr/lib held $regular regular files, which both read, and $links symbolic links to regular files, which tidyscan-each reads through the link and grep -r passes over.")
}

MEM_BIG=-
MEM_SMALL=-
mkdir -p "$DATA"
if wants text; then text_cases; fi
if wants big; then one_file_cases; fi
if wants many; then run_many_files_cases; fi
if wants memory; then run_memory_cases; fi
if wants repo; then run_repo_cases; fi
if wants git; then run_git_cases; fi
if wants layout; then layout_cases; fi
if wants fix; then run_fix_cases; fi

# Without BASELINE the tables have no baseline columns. With it, the key
# cases show the baseline's median, new over old, and its peak memory.
python3 - "${BASELINE:+yes}" "$MEM_BIG" "$MEM_SMALL" "$MANY_PEAK_KIB" \
  "$MANY_PEAK_KIB_OLD" "$REPO_PEAK_KIB" "$REPO_PEAK_KIB_OLD" "${#ROWS[@]}" \
  "${ROWS[@]}" "${MEMORY_ROWS[@]}" <<'EOF'
import sys
args = sys.argv[1:]
baseline = args[0] == "yes"
mem_big, mem_small, many_peak, many_peak_old, repo_peak, repo_peak_old = args[1:7]
row_count = int(args[7])
rows, memory_rows = args[8:8 + row_count], args[8 + row_count:]

def ms(seconds):
    return "%.2f ms" % (seconds * 1000) if seconds < 0.01 else "%.1f ms" % (seconds * 1000)

def rate(size, seconds):
    if size == 0:
        return "-"
    per_second = size / seconds
    if per_second >= 1e9:
        return "%.2f GB/s" % (per_second / 1e9)
    return "%.1f MB/s" % (per_second / 1e6)

def baseline_cells(*cells):
    return " %s |" % " | ".join(cells) if baseline else ""

if rows or mem_big != "-":
    print("| case | peer | tidyscan | peer | ratio | target | met | "
          "tidyscan throughput | peer throughput | tidyscan peak RSS | "
          "peer peak RSS |" +
          baseline_cells("baseline", "new/old", "baseline peak RSS"))
    print("|---|---|---:|---:|---:|---:|:-:|---:|---:|---:|---:|" +
          baseline_cells("---:", "---:", "---:"))
for row in rows:
    label, peer, times, target, size, mem_mine, mem_peer, mem_old = row.split(";")
    peer = peer.replace("|", "\\|")
    mine, theirs, old = times.split()
    mine, theirs = float(mine), float(theirs)
    size = int(size)
    ratio = mine / theirs
    print("| %s | %s | %s | %s | %.2f | <= %s | %s | %s | %s | %s KiB | %s KiB |"
          % (label, peer, ms(mine), ms(theirs), ratio, target,
             "yes" if ratio <= float(target) else "no", rate(size, mine),
             rate(size, theirs), mem_mine, mem_peer) +
          (baseline_cells(ms(float(old)), "%.2f" % (mine / float(old)),
                          mem_old + " KiB")
           if old != "-" else baseline_cells("", "", "")))
if mem_big != "-":
    growth = int(mem_big) - int(mem_small)
    # One read buffer per thread on the big file.
    print("| peak memory, 1 GiB file | same run, 1 KiB file | %s KiB | %s KiB | "
          "+%d KiB | <= +4096 KiB | %s | | | | |"
          % (mem_big, mem_small, growth, "yes" if growth <= 4096 else "no") +
          baseline_cells("", "", ""))

def peak_row(case, peak, peak_old):
    """A peak memory row against the 64 MiB bound, when it was measured."""
    if peak == "-":
        return
    print("| peak memory, %s | | %s KiB | | | <= 65536 KiB | %s | | | | |"
          % (case, peak, "yes" if int(peak) <= 65536 else "no") +
          baseline_cells("", "", peak_old + " KiB" if peak_old != "-" else ""))

peak_row("100,000 files, --files0-from", many_peak, many_peak_old)
peak_row("repository of 100,000 files, .", repo_peak, repo_peak_old)

# Time by -j against -j1 of the same build and format: more threads should
# never be slower than one.
if memory_rows:
    if rows:
        print()
    print("| 8,000 files of 8 KiB random, --maxjunk=0 | -j | time | "
          "time / -j1 | peak RSS |" +
          baseline_cells("baseline time", "baseline time / -j1",
                         "baseline peak RSS", "time new/old"))
    print("|---|---|---:|---:|---:|" +
          baseline_cells("---:", "---:", "---:", "---:"))
    one_thread = {}
    for row in memory_rows:
        format, jobs, mine, old = row.split(";")
        seconds, kib = mine.split()
        old_seconds, old_kib = old.split()
        if jobs == "1":
            one_thread[format] = (float(seconds), old_seconds)
        first, first_old = one_thread[format]
        print("| format %s | %s | %.2f s | %.2f | %d KiB |"
              % (format, jobs, float(seconds), float(seconds) / first,
                 int(kib)) +
              (baseline_cells("%.2f s" % float(old_seconds),
                              "%.2f" % (float(old_seconds) / float(first_old)),
                              old_kib + " KiB",
                              "%.2f" % (float(seconds) / float(old_seconds)))
               if old_seconds != "-" else ""))
EOF
for note in "${NOTES[@]}"; do
  printf '\n%s\n' "$note"
done
