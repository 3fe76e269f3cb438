#!/bin/bash
# Times tidyscan against ordinary tools reading the same files, with a warm
# page cache, and prints a Markdown table: medians, ratio, throughput and
# peak memory. Needs hyperfine and GNU time (/usr/bin/time), and ripgrep for
# the many-file cases of tidyscan-each.
#
#   bench/run.sh            build in Release, make bench/data, run every case
#   ROUNDS=8 bench/run.sh   more alternating rounds (default 5)
#
# Each case runs in ROUNDS hyperfine rounds that alternate which command goes
# first; the median is taken over the runs of all rounds.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=$ROOT/bench/data
BUILD=$ROOT/build-bench
ROUNDS=${ROUNDS:-5}

for tool in hyperfine /usr/bin/time python3 cmake rg; do
  command -v "$tool" >/dev/null || {
    echo "missing: $tool" >&2
    exit 1
  }
done

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTIDYSCAN_TESTS=OFF \
  >/dev/null
cmake --build "$BUILD" -j >/dev/null
TIDYSCAN=$BUILD/tidyscan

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

# Median wall time over alternating rounds: prints "median_a median_b" in
# seconds. Arguments: runs, shell (none or bash), command a, command b.
time_pair() {
  local runs=$1 shell=$2 a=$3 b=$4 json=()
  local flags=(-i -w 2 -r "$runs" --style none)
  if [ "$shell" = none ]; then flags+=(-N); else flags+=(--shell "$shell"); fi
  for round in $(seq 1 "$ROUNDS"); do
    local out
    out=$(mktemp)
    if [ $((round % 2)) = 1 ]; then
      hyperfine "${flags[@]}" --export-json "$out" "$a" "$b" >/dev/null
    else
      hyperfine "${flags[@]}" --export-json "$out" "$b" "$a" >/dev/null
    fi
    json+=("$out")
  done
  python3 - "$a" "$b" "${json[@]}" <<'EOF'
import json, statistics, sys
a, b, files = sys.argv[1], sys.argv[2], sys.argv[3:]
times = {a: [], b: []}
for name in files:
    for result in json.load(open(name))["results"]:
        times[result["command"]] += result["times"]
print(statistics.median(times[a]), statistics.median(times[b]))
EOF
  rm -f "${json[@]}"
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
# tidyscan command, peer label, peer command.
run_case() {
  local label=$1 target=$2 file=$3 runs=$4 shell=$5 mine=$6 peer_label=$7
  local peer=$8
  echo "timing: $label vs $peer_label" >&2
  local times
  times=$(time_pair "$runs" "$shell" "$mine" "$peer")
  local mem_mine mem_peer bytes=0
  mem_mine=$(peak_kib "$shell" "$mine")
  mem_peer=$(peak_kib "$shell" "$peer")
  [ "$file" = - ] || bytes=$(stat -c %s "$file")
  ROWS+=("$label;$peer_label;$times;$target;$bytes;$mem_mine;$mem_peer")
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

# Arguments: label, target, runs, tidyscan-each command, peer label, peer
# command; both run without a shell.
many_files_case() {
  local label=$1 target=$2 runs=$3 mine=$4 peer_label=$5 peer=$6 times
  echo "timing: $label vs $peer_label" >&2
  times=$(time_pair "$runs" none "$mine" "$peer")
  ROWS+=("$label;$peer_label;$times;$target;0;$(peak_kib_of "$mine");$(peak_kib_of "$peer")")
}

MANY_PEAK_KIB=

run_many_files_cases() {
  local each=$BUILD/tidyscan-each names bad="'[^\t\n -~]'"
  make_many_files_data
  cd "$DATA/many-10k"
  names=$(echo f*.txt)
  cat -- f*.txt >/dev/null
  many_files_case "10,000 one-line files" 1.0 20 "$each -- $names" \
    "rg -c $bad -- NAMES" "rg -c $bad -- $names"
  many_files_case "10,000 one-line files, -j1" 1.0 20 "$each -j1 -- $names" \
    "grep -c -P $bad -- NAMES" "grep -c -P $bad -- $names"
  cd "$DATA/many-100k"
  find . -type f -print0 | xargs -0 cat >/dev/null
  many_files_case "100,000 files, --files0-from" 1.0 10 \
    "$each --files0-from=../many-100k.list" "rg -c $bad ." "rg -c $bad ."
  MANY_PEAK_KIB=$(peak_kib_of "$each --files0-from=../many-100k.list")
  cd "$DATA"
}

# The last row of the table: peak memory of the run over 100,000 files.
print_many_files_memory_row() {
  local met=no
  [ "$MANY_PEAK_KIB" -le 65536 ] && met=yes
  echo "| peak memory, 100,000 files, --files0-from | | $MANY_PEAK_KIB KiB" \
    "| | | <= 65536 KiB | $met | | | | |"
}

make_data
cd "$DATA"
warm text-1g.txt random-256m.bin random-16m.bin zero-100.bin small-1k.txt

T=$TIDYSCAN

# One big file is scanned in parts on every CPU this process may use, so
# these cases run once on all CPUs and once with both commands pinned to two.
parallel_cases() {
  local pin
  for pin in "" "taskset -c 0,1 "; do
    local where="" clean=0.5 summary=0.5 accept=0.6
    if [ -n "$pin" ]; then
      where=", 2 CPUs"
      clean=0.85 summary=0.85 accept=0.85
    fi
    run_case "clean 1 GiB text$where" $clean text-1g.txt 10 none \
      "${pin}$T text-1g.txt" "cat" "${pin}cat text-1g.txt"
    run_case "--summary, 256 MiB random$where" $summary random-256m.bin 10 \
      none "${pin}$T --summary random-256m.bin" "cat" \
      "${pin}cat random-256m.bin"
    run_case "--summary --accept=0,13,233, 256 MiB random$where" $accept \
      random-256m.bin 10 none \
      "${pin}$T --summary --accept=0,13,233 random-256m.bin" "cat" \
      "${pin}cat random-256m.bin"
  done
}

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

run_many_files_cases

mem_big=$(peak_kib none "$T text-1g.txt")
mem_small=$(peak_kib none "$T small-1k.txt")

python3 - "$mem_big" "$mem_small" "${ROWS[@]}" <<'EOF'
import sys
mem_big, mem_small = int(sys.argv[1]), int(sys.argv[2])

def ms(seconds):
    return "%.2f ms" % (seconds * 1000) if seconds < 0.01 else "%.1f ms" % (seconds * 1000)

def rate(size, seconds):
    if size == 0:
        return "-"
    per_second = size / seconds
    if per_second >= 1e9:
        return "%.2f GB/s" % (per_second / 1e9)
    return "%.1f MB/s" % (per_second / 1e6)

print("| case | peer | tidyscan | peer | ratio | target | met | "
      "tidyscan throughput | peer throughput | tidyscan peak RSS | "
      "peer peak RSS |")
print("|---|---|---:|---:|---:|---:|:-:|---:|---:|---:|---:|")
for row in sys.argv[3:]:
    label, peer, times, target, size, mem_mine, mem_peer = row.split(";")
    peer = peer.replace("|", "\\|")
    mine, theirs = (float(t) for t in times.split())
    size = int(size)
    ratio = mine / theirs
    print("| %s | %s | %s | %s | %.2f | <= %s | %s | %s | %s | %s KiB | %s KiB |"
          % (label, peer, ms(mine), ms(theirs), ratio, target,
             "yes" if ratio <= float(target) else "no", rate(size, mine),
             rate(size, theirs), mem_mine, mem_peer))
growth = mem_big - mem_small
# One read buffer per thread on the big file.
print("| peak memory, 1 GiB file | same run, 1 KiB file | %d KiB | %d KiB | "
      "+%d KiB | <= +4096 KiB | %s | | | | |"
      % (mem_big, mem_small, growth, "yes" if growth <= 4096 else "no"))
EOF
print_many_files_memory_row
