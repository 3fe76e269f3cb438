"""The github format's step summary, parsed as GitHub's Markdown (CommonMark
with tables) by markdown-it-py: its counts by rule, its table of the first
100 findings with file, line, column and message, and the line that counts
the rest; appended, never written over; none without the variable, under
another format or under --quiet; a file that cannot be written is said on
standard error, and the run's status stands.

    python3 step_summary.py TIDYSCAN_EACH SCRATCH
"""

import os
import subprocess
import sys

from markdown_it import MarkdownIt

EACH, SCRATCH = sys.argv[1], sys.argv[2]
failures = 0


def check(label, want, got):
    global failures
    if want != got:
        failures += 1
        print("FAIL: %s:\n  expected %r\n  got      %r" % (label, want, got))


def tables(markdown):
    """Each table of the document as rows of cell texts, the header first,
    and the text of the paragraphs."""
    tokens = MarkdownIt("commonmark").enable("table").parse(markdown)
    found, paragraphs, row, inside = [], [], None, None
    for i, token in enumerate(tokens):
        if token.type == "table_open":
            found.append([])
        elif token.type == "tr_open":
            row = []
        elif token.type == "tr_close":
            found[-1].append(row)
        elif token.type in ("th_open", "td_open"):
            inside = token.type
        elif token.type == "inline" and inside:
            row.append("".join(child.content for child in token.children
                               if child.type == "text"))
        elif token.type in ("th_close", "td_close"):
            inside = None
            if len(row) == 0 or tokens[i - 1].type != "inline":
                row.append("")
        elif token.type == "paragraph_open":
            paragraphs.append(tokens[i + 1].content)
    return found, paragraphs


def run(args, summary, cwd):
    env = dict(os.environ)
    env.pop("GITHUB_STEP_SUMMARY", None)
    if summary is not None:
        env["GITHUB_STEP_SUMMARY"] = summary
    return subprocess.run([EACH] + args, cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


top = os.path.join(SCRATCH, "tree")
os.makedirs(top)
# 103 findings: 101 bad bytes in one file, a name that Markdown would read
# as markup, a missing final line feed, trailing white space, and a name
# that could not be checked.
with open(os.path.join(top, "many.txt"), "wb") as out:
    out.write(b"\x01\n" * 101)
odd = "a|b *c* `d` <e>.txt"
with open(os.path.join(top, odd), "wb") as out:
    out.write(b"x \nend")
with open(os.path.join(top, "clean.txt"), "wb") as out:
    out.write(b"ok\n")
summary = os.path.join(SCRATCH, "summary.md")
with open(summary, "w") as out:
    out.write("earlier step\n\n")
args = ["--format=github", "--maxjunk=0", "--trailing-whitespace", "-j3",
        odd, "many.txt", "clean.txt", "gone.txt"]
result = run(args, summary, top)
check("status", 255, result.returncode)
check("standard error", b"gone.txt: No such file or directory\n",
      result.stderr)
alone = run(args, None, top)
check("the annotations are those of a run without the summary",
      alone.stdout, result.stdout)
with open(summary) as text:
    markdown = text.read()
check("appended after what was there", True,
      markdown.startswith("earlier step\n\n### tidyscan-each\n"))
found, paragraphs = tables(markdown)
check("two tables", 2, len(found))
if len(found) == 2:
    counts, rows = found
    check("counts by rule", [["rule", "findings"], ["bad-byte", "101"],
                             ["trailing-whitespace", "1"],
                             ["no-final-line-feed", "1"],
                             ["not-checked", "1"]], counts)
    check("the table's header", ["file", "line", "column", "message"],
          rows[0])
    check("100 findings in the table", 101, len(rows))
    check("the first rows, the names as they are",
          [[odd, "1", "2", "trailing white space at offset 1"],
           [odd, "1", "", "no line feed at end of file"],
           ["many.txt", "1", "1", "bad byte 1 at offset 0"]], rows[1:4])
    check("the last row", ["many.txt", "98", "1", "bad byte 1 at offset 194"],
          rows[-1])
check("the line for the rest", True,
      "and 4 more findings, in the job's log." in paragraphs)
check("the heading's line", True,
      "4 files, 3 checked, 0 skipped; status 255." in paragraphs)

# A file whose annotations go out in pieces (past 16 KiB) is counted
# whole, on one thread and on several.
with open(os.path.join(top, "big.txt"), "wb") as out:
    out.write(b"\x01" * 3000 + b"\n")
for jobs in ("-j1", "-j4"):
    path = os.path.join(SCRATCH, "big%s.md" % jobs)
    result = run(["--format=github", "--maxjunk=0", jobs, "big.txt",
                  "many.txt"], path, top)
    check("pieces %s: status" % jobs, 1, result.returncode)
    with open(path) as text:
        found, paragraphs = tables(text.read())
    check("pieces %s: counts" % jobs,
          [["rule", "findings"], ["bad-byte", "3101"]], found[0])
    check("pieces %s: the rest" % jobs, True,
          "and 3001 more findings, in the job's log." in paragraphs)

# A clean run says so; two runs append two summaries.
clean = os.path.join(SCRATCH, "clean.md")
for _ in range(2):
    check("clean status", 0,
          run(["--format=github", "clean.txt"], clean, top).returncode)
with open(clean) as text:
    markdown = text.read()
check("a clean run's summary, twice", "### tidyscan-each\n\n1 files, 1 checked, "
      "0 skipped; status 0.\n\nNo findings.\n\n" * 2, markdown)

# Only the github format writes it, and not under --quiet.
for other in (["--format=gcc"], ["--format=github", "--quiet"]):
    path = os.path.join(SCRATCH, "none-%d.md" % len(other))
    check("%s: status" % other, 1, run(other + ["many.txt"], path,
                                        top).returncode)
    check("%s: no summary" % other, False, os.path.exists(path))

# A summary that cannot be written is told; the verdict stands.
result = run(["--format=github", "many.txt"],
             os.path.join(SCRATCH, "no", "such.md"), top)
check("unwritable: status", 1, result.returncode)
check("unwritable: standard error",
      "tidyscan-each: GITHUB_STEP_SUMMARY: %s: No such file or directory\n"
      % os.path.join(SCRATCH, "no", "such.md"), result.stderr.decode())

if failures:
    print("%d failures" % failures)
    sys.exit(1)
