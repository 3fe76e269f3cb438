"""The EditorConfig core tests (glob, parser, properties, filetree) run
against tidyscan-each's kept answers, read from the suite's own
CMakeLists.txt files: each case's file through the probe must print what the
case's regular expression asks, and exactly what the library alone prints.

The suite names its configuration file with -f (star.in and the like); the
kept answers read files named .editorconfig, so each case runs on a copy of
the suite's directory where every file of that name is an .editorconfig,
which is what -f asks of the library.

usage: editorconfig_suite.py PROBE SUITE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

AREAS = ["glob", "parser", "properties", "filetree"]

# Cases whose expected answer the library itself does not give (the probe's
# --library mode, checked below): the suite is newer than the library.
LIBRARY_DISAGREES = {
    # The library (0.12) still reads " # " in a value as a comment's start.
    "semicolon_or_hash_in_property",
}

# Cases this probe cannot take, and why.
NOT_APPLICABLE = {
    # -b asks the library to act as an older version; --editorconfig always
    # uses the library's own.
    "indent_size_default_pre_0_9_0": "-b VERSION",
}


def cmake_unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def words(text):
    """CMake arguments: quoted (unescaped) or not, comments dropped."""
    found = []
    i = 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
        elif c == "#":
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
        elif c == '"':
            j = i + 1
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            found.append(cmake_unescape(text[i + 1:j]))
            i = j + 1
        else:
            j = i
            while j < len(text) and not text[j].isspace() and text[j] != "#":
                j += 2 if text[j] == "\\" else 1
            found.append(cmake_unescape(text[i:j]))
            i = j
    return found


def calls(text):
    """Each command as (name, raw argument text), in order."""
    at = 0
    pattern = re.compile(r"^\s*([A-Za-z_]+)\s*\(", re.M)
    while True:
        m = pattern.search(text, at)
        if not m:
            return
        depth, j, quoted = 1, m.end(), False
        while depth:
            c = text[j]
            if quoted:
                if c == "\\":
                    j += 1
                elif c == '"':
                    quoted = False
            elif c == '"':
                quoted = True
            elif c == "#":
                j = text.find("\n", j) - 1
            elif c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
            j += 1
        yield m.group(1), text[m.end():j - 1]
        at = j


def cases(area, area_dir):
    """The area's cases: (name, config name, file, regex, multiline, area)."""
    with open(os.path.join(area_dir, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    variables = {"CMAKE_CURRENT_SOURCE_DIR": area_dir}
    taken = [True]  # the if() branches in force, on a POSIX system
    for command, raw in calls(text):
        if command == "if":
            taken.append("NOT WIN32" in raw or "WIN32" not in raw)
            continue
        if command == "else":
            taken[-1] = not taken[-1]
            continue
        if command == "endif":
            taken.pop()
            continue
        if not all(taken):
            continue
        args = [re.sub(r"\$\{(\w+)\}", lambda m: variables[m.group(1)], w)
                for w in words(raw)]
        if command == "set":
            variables[args[0]] = args[1]
        elif command in ("new_ec_test", "new_ec_test_multiline"):
            name, config, file, regex = args
            yield (name, config, os.path.join(area_dir, file), regex,
                   command == "new_ec_test_multiline", area)
        elif command == "new_ec_test_full_ec_file_path":
            name, config, file, regex = args
            yield name, config, file, regex, False, area
        elif command == "new_ec_test_version":
            yield args[0], args[1], None, args[3], False, area
        else:
            raise SystemExit(f"{area}: unknown command {command}")


def python_regex(cmake_regex):
    """CMake's regular expression for Python's re: a backslash inside
    brackets is literal there."""
    out, inside = [], False
    i = 0
    while i < len(cmake_regex):
        c = cmake_regex[i]
        if inside:
            if c == "]" and out[-1] != "[":
                inside = False
            out.append("\\\\" if c == "\\" else c)
        elif c == "[":
            inside = True
            out.append(c)
        elif c == "\\":
            out.append(cmake_regex[i:i + 2])
            i += 1
        else:
            out.append(c)
        i += 1
    return "".join(out)


def sorted_output(out):
    """What the suite's ec_sort.cmake makes of a multiline case's output."""
    out = re.sub(r"\r\n|\r|\n", "\n", out)
    lines = sorted(out.split("\n"))
    text = "\n".join(lines)
    text = re.sub(r"(\r\n|\r|\n)$", "", text, count=1)
    return text + "\n"


def copy_with_config(suite, config, into):
    """`suite`'s files named `config`, each as .editorconfig in the same
    place below `into`."""
    for top, _, files in os.walk(suite):
        if config in files:
            below = os.path.join(into, os.path.relpath(top, suite))
            os.makedirs(below, exist_ok=True)
            shutil.copyfile(os.path.join(top, config),
                            os.path.join(below, ".editorconfig"))


def answers(probe, args, top):
    """The probe's answer for each file of `args`: (status, output). It runs
    in `top`, the tree's top, above which no .editorconfig counts."""
    done = subprocess.run([probe] + args, stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, check=True, cwd=top)
    found, path = {}, None
    for line in done.stdout.decode("utf-8", "replace").split("\n")[:-1]:
        if path is None or (line.startswith("[") and line.endswith("]") and
                            line[1:-1] in args):
            path = line[1:-1]
            found[path] = (0, "")
        elif line == "!error":
            found[path] = (1, "")
        else:
            found[path] = (0, found[path][1] + line + "\n")
    return found


def main():
    probe, suite = sys.argv[1], os.path.abspath(sys.argv[2])
    failures, agreed, disagreed, skipped = [], 0, 0, 0
    by_config = {}
    for area in AREAS:
        for case in cases(area, os.path.join(suite, area)):
            if case[0] in NOT_APPLICABLE:
                skipped += 1
            elif case[2] is None:
                failures.append(f"{case[0]}: -b and not listed")
            else:
                by_config.setdefault(case[1], []).append(case)
    scratch = tempfile.mkdtemp(prefix="tidyscan-ec-suite-")
    try:
        for number, (config, group) in enumerate(by_config.items()):
            copy = os.path.join(scratch, str(number))
            copy_with_config(suite, config, copy)
            paths = [copy + case[2][len(suite):] for case in group]
            # All of a configuration's files through one cache, as a run
            # asks, in both orders: each name's answer is then the
            # library's for some and a kept one for others.
            forward = answers(probe, paths, copy)
            backward = answers(probe, paths[::-1], copy)
            alone = answers(probe, ["--library"] + paths, copy)
            for (name, _, file, regex, multiline, _), path in zip(group,
                                                                 paths):
                kept = forward[path]
                if kept != alone[path] or backward[path] != alone[path]:
                    failures.append(
                        f"{name}: the kept answers {kept!r} and "
                        f"{backward[path]!r} are not the library's "
                        f"{alone[path]!r}")
                    continue
                shown = sorted_output(kept[1]) if multiline else kept[1]
                if multiline:
                    regex = "^[\r\n]*" + regex + "$"
                passed = (kept[0] == 0 and
                          re.search(python_regex(regex), shown) is not None)
                if passed and name in LIBRARY_DISAGREES:
                    failures.append(f"{name}: passes, no longer to be listed")
                elif passed:
                    agreed += 1
                elif name in LIBRARY_DISAGREES:
                    disagreed += 1
                else:
                    failures.append(
                        f"{name}: {file} gave status {kept[0]} and "
                        f"{kept[1]!r}, the suite wants /{regex}/")
    finally:
        shutil.rmtree(scratch)
    for failure in failures:
        print("FAIL", failure)
    print(f"{agreed} cases as the suite wants, {disagreed} where the library "
          f"itself answers otherwise, {skipped} not applicable, "
          f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
