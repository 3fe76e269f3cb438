"""tidyscan-each --editorconfig against the EditorConfig Python core.

A tree of nested .editorconfig files (root = true, sections by glob,
[*.{c,h}], [**/vendor/**], a section anchored with "/") and files below them.
For each file, the properties that the Python core gives it are mapped to the
command line they stand for (charset to --utf8, --latin1 and --bom=,
end_of_line to --crlf, --eol=crlf and --accept=13, insert_final_newline to
--final-newline=, trim_trailing_whitespace, max_line_length, indent_style,
indent_size and tab_width to the layout options, tidyscan_accept to
--accept=), and the binary run with that command line and without
--editorconfig must write, for that file, exactly what the run of the whole
tree with --editorconfig writes: the same JSON records and status, but for
tidyscan = skip and charset = utf-16be, which give skipped records, and
end_of_line = cr, which no option gives: there a file ends in a CR, and one
that does not has no final line end.

    python3 editorconfig_core.py TIDYSCAN_EACH
"""

import json
import os
import subprocess
import sys
import tempfile

from editorconfig import get_properties

EACH = sys.argv[1]

CONFIGS = {
    ".editorconfig": """root = true

[*]
end_of_line = lf
insert_final_newline = true

[*.{c,h}]
end_of_line = crlf

[*.md]
charset = utf-8
insert_final_newline = false

[Makefile]
tidyscan_accept = 9,13

[*.bat]
end_of_line = cr

[*.py]
indent_style = space
max_line_length = 12
trim_trailing_whitespace = true

[*.go]
indent_style = tab
indent_size = 4
tidyscan_blank_at_eof = true

[*.txt]
trim_trailing_whitespace = true
tidyscan_blank_at_eof = TRUE
""",
    # A section that tells names apart by their directories.
    "lib/.editorconfig": """[**/vendor/**]
tidyscan = skip
""",
    # Not a root: adds to the sections above it.
    "sub/.editorconfig": """# below the top
[*.txt]
charset = latin1
tidyscan_accept = 1
trim_trailing_whitespace = false

[*.py]
max_line_length = off
indent_style = tab
tab_width = 2

[*.go]
charset = utf-16le

[*.c]
end_of_line = lf
insert_final_newline = false
""",
    # A root again: nothing above it counts.
    "sub/deep/.editorconfig": """root = true
[*]
charset = utf-8
[*.h]
charset = utf-8-bom
insert_final_newline = false
end_of_line = crlf
""",
    # A section anchored at its directory.
    "other/.editorconfig": """[data/*.csv]
end_of_line = crlf
tidyscan_accept = 1
""",
    "odd/.editorconfig": """[*.c]
tidyscan_accept = 1,x
[*.h]
max_line_length = wide
[*.py]
indent_size = some
[*.go]
trim_trailing_whitespace = yes
""",
    # Globs by directories and characters, and braces around them.
    "globs/.editorconfig": """root = true
[src/**/*.c]
end_of_line = crlf
[/top.txt]
charset = utf-8
[a?.md]
tidyscan_accept = 1
[**.log]
end_of_line = cr
[{x,y}/**/z.txt]
insert_final_newline = true
end_of_line = lf
[a/{**/b,c}.txt]
tidyscan = skip
[*.{md,log}]
charset = utf-8
""",
    # A glob by brackets.
    "brackets/.editorconfig": """root = true
[*.[ch]]
end_of_line = crlf
""",
}

# The files hold one of two texts, which each rule judges differently: CR LF,
# a lone CR, a UTF-8 character, the bytes 1 and 9, no final line feed; and a
# byte order mark, trailing white space, indents of tabs and spaces, LF
# beside CR LF, long lines of UTF-8, blank lines at the end.
PROBES = [
    b"plain\r\nlone\rcaf\xc3\xa9 \x01\tend",
    b"\xef\xbb\xbfplain  \r\n \tlone\r\n\t  tab\n        eight spaces and "
    b"more\n\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
    b"\xc3\xa9\xc3\xa9\xc3\xa9x\n\n \n",
]

FILES = [
    "a.c", "b.h", "c.md", "Makefile", "d.bat", "e.txt", "README", ".hidden.c",
    "c.c.txt", "sub/a.c", "sub/b.h", "sub/e.txt", "sub/c.md", "sub/x.md.txt",
    "sub/deep/a.c", "sub/deep/e.txt", "sub/deep/vendor/v.c",
    "lib/a.c", "lib/vendor/v.c", "lib/vendor/deeper/w.txt", "lib/vendors/v.c",
    "other/data/t.csv", "other/data/more/t.csv", "other/t.csv",
    "other/a.c", "odd/a.c", "odd/b.h", "odd/c.py", "odd/d.go",
    "a.py", "b.go", "f.txt", "sub/a.py", "sub/b.go", "sub/deep/c.py",
    "globs/src/a.c", "globs/src/x/y/a.c", "globs/a.c", "globs/top.txt",
    "globs/sub/top.txt", "globs/ab.md", "globs/abc.md", "globs/b/ab.md",
    "globs/q.log", "globs/d/e/q.log", "globs/x/z.txt", "globs/x/k/z.txt",
    "globs/y/z.txt", "globs/w/z.txt", "globs/a/b.txt", "globs/a/k/b.txt",
    "globs/a/c.txt", "globs/a/k/c.txt",
    "brackets/a.c", "brackets/a.h", "brackets/a.x",
] + ["many/d%d/%s" % (d, n) for d in range(3)
     for n in ("a.c", "b.h", "c.md", "Makefile", "e.txt")]

# The names as the run is given them: some with "." and ".." components,
# which stand for the same files.
NAMES = FILES + ["./a.c", "sub/./e.txt", "sub/deep/../b.h", "sub//c.md"]


def given(properties, name):
    value = properties.get(name)
    return None if value in (None, "unset") else value


def width(value):
    return value.isdigit() and len(value) <= 9 and int(value) > 0


def layout_args(properties):
    """The layout options of the properties that turn layout rules on, or
    the fault of the first malformed one. EditorConfig's own properties
    ignore a value they do not take; ours, tidyscan_blank_at_eof, does not."""
    args = []
    for name, option in (("trim_trailing_whitespace", "--trailing-whitespace"),
                         ("tidyscan_blank_at_eof", "--blank-at-eof")):
        value = given(properties, name)
        if value is None:
            continue
        if value.lower() not in ("true", "false"):
            if name.startswith("tidyscan"):
                return None, ".editorconfig's %s wants true or false: %s" % (
                    name, value)
            continue
        if value.lower() == "true":
            args.append(option)
    length = given(properties, "max_line_length")
    if length is not None and length.lower() != "off" and width(length):
        args.append("--max-line-length=" + length)
    style = given(properties, "indent_style")
    if style is not None and style.lower() in ("tab", "space"):
        args.append("--indent=" + style.lower())
    size = given(properties, "indent_size")
    if size is not None and size.lower() != "tab" and not width(size):
        size = None
    tab = given(properties, "tab_width")
    if tab is not None and not width(tab):
        tab = None
    if tab is not None:
        args.append("--tab-width=" + tab)
    elif size is not None and size.lower() != "tab":
        args.append("--tab-width=" + size)
    return args, None


# The lines of odd/.editorconfig whose values EditorConfig does not know:
# told once, before the first file below it, and ignored.
ODD_NOTES = (
    (4, "max_line_length", "wide", "a number of columns from 1, off"),
    (6, "indent_size", "some", "a number of columns from 1, tab"),
    (8, "trim_trailing_whitespace", "yes", "true, false"),
)


def odd_notes(top):
    return "".join(
        "tidyscan-each: %s/odd/.editorconfig, line %d: %s = %s is no value "
        "EditorConfig knows, and is ignored (%s takes %s)\n"
        % (top, line, name, value, name, takes)
        for line, name, value, takes in ODD_NOTES)


def mapped_command_line(properties, base):
    """The command line that a file's properties stand for, from `base`
    (accepted values, utf8, crlf); with the reason the file is skipped for,
    if any, and the fault of a malformed value, if any."""
    accepted, utf8, crlf = list(base[0]), base[1], base[2]
    latin1, bom, eol, final = False, None, None, None
    charset = given(properties, "charset")
    if charset in ("utf-8", "utf-8-bom", "latin1", "utf-16be", "utf-16le"):
        utf8 = charset in ("utf-8", "utf-8-bom")
        latin1 = charset == "latin1"
        bom = {"utf-8": "forbid", "utf-8-bom": "require"}.get(charset)
    end_of_line = properties.get("end_of_line")
    if end_of_line in ("lf", "crlf", "cr"):
        accepted = [value for value in accepted if value != 13]
        crlf = False
        if end_of_line == "crlf":
            eol = "crlf"
        if end_of_line == "cr":
            accepted.append(13)
    final = {"true": "require", "false": "forbid"}.get(
        properties.get("insert_final_newline"))
    own = properties.get("tidyscan_accept")
    fault = None
    if own is not None and own != "unset":
        items = own.split(",")
        bad = [item for item in items if not item.isdigit()]
        high = [item for item in items if item.isdigit() and int(item) > 255]
        if bad:
            fault = ".editorconfig's tidyscan_accept wants decimal byte " \
                    "values: " + bad[0]
        elif high:
            fault = ".editorconfig's tidyscan_accept wants byte values " \
                    "from 0 to 255: " + high[0]
        else:
            accepted += [int(item) for item in items]
    layout, layout_fault = layout_args(properties)
    fault = fault or layout_fault
    skip = None
    if properties.get("tidyscan", "").lower() == "skip":
        skip = "editorconfig"
    if charset in ("utf-16be", "utf-16le"):
        skip = "utf-16"
    args = ["--maxjunk=0"] + (layout or [])
    if latin1:
        args.append("--latin1")
    if bom:
        args.append("--bom=" + bom)
    if eol:
        args.append("--eol=" + eol)
    if final:
        args.append("--final-newline=" + final)
    if accepted:
        args.append("--accept=" + ",".join(str(v) for v in accepted))
    if utf8:
        args.append("--utf8")
    if crlf and not eol:
        args.append("--crlf")
    if end_of_line == "cr" and not final:
        args.append("--final-newline=ignore")
    return tuple(args), skip, fault


def records_by_file(output):
    """The JSON records of a run, by file name, without the end record."""
    by_file = {}
    for line in output.decode().splitlines():
        record = json.loads(line)
        if record["type"] != "end":
            by_file.setdefault(record["file"]["text"], []).append(record)
    return by_file


def run(args, cwd):
    return subprocess.run([EACH, "--format=json"] + list(args), cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def main():
    failures = 0
    checks = 0
    with tempfile.TemporaryDirectory() as top:
        for name, text in CONFIGS.items():
            path = os.path.join(top, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        for index, name in enumerate(FILES):
            path = os.path.join(top, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(PROBES[index % 2])
        for base_args, base in (([], ([], False, False)),
                                (["--accept=13", "--utf8"],
                                 ([13], True, False)),
                                (["--crlf"], ([], False, True))):
            # And one name as an absolute path.
            names = NAMES + [os.path.join(top, "sub", "a.c")]
            ours = run(["--editorconfig", "--maxjunk=0"] + base_args + names,
                       top)
            got = records_by_file(ours.stdout)
            # One thread writes what many do.
            checks += 1
            one_thread = run(["--editorconfig", "--maxjunk=0", "-j1"]
                             + base_args + names, top)
            if one_thread.stdout != ours.stdout:
                failures += 1
                print("FAIL: -j1 with %s wrote another text" % base_args)
            plans = {}
            for name in names:
                properties = get_properties(
                    os.path.abspath(os.path.join(top, name)))
                plans[name] = mapped_command_line(properties, base)
            want_status = 0
            for name in names:
                args, skip, fault = plans[name]
                checks += 1
                if skip and fault is None or skip == "editorconfig":
                    want = [{"type": "skipped", "file": {"text": name},
                             "reason": skip}]
                elif fault is not None:
                    want = [{"type": "error", "file": {"text": name},
                             "message": fault},
                            {"type": "file", "file": {"text": name},
                             "status": 255}]
                else:
                    want = records_by_file(run(args + (name,), top).stdout)
                    want = want[name]
                    with open(os.path.join(top, name), "rb") as text:
                        content = text.read()
                    if "--final-newline=ignore" in args and content and \
                            not content.endswith(b"\r"):
                        want.insert(-1, {"type": "no_final_line_feed",
                                         "file": {"text": name}})
                        want[-1]["status"] |= 128
                for r in want:
                    if r["type"] == "file":
                        want_status |= r["status"]
                if got.get(name) != want:
                    failures += 1
                    print("FAIL: %s with %s: properties %s, expected %s, got %s"
                          % (name, base_args, plans[name], want,
                             got.get(name)))
            want_err = ""
            for name in names:
                if name.startswith("odd/") and "odd/.editorconfig" not in \
                        want_err:
                    want_err += odd_notes(top)
                if plans[name][2] and plans[name][1] != "editorconfig":
                    want_err += "%s: %s\n" % (name, plans[name][2])
            checks += 1
            if ours.stderr.decode() != want_err:
                failures += 1
                print("FAIL: standard error with %s: expected %r, got %r"
                      % (base_args, want_err, ours.stderr.decode()))
            checks += 1
            if ours.returncode != want_status:
                failures += 1
                print("FAIL: status with %s: expected %d, got %d"
                      % (base_args, want_status, ours.returncode))
    if failures:
        print("%d of %d checks failed" % (failures, checks))
        return 1
    print("all %d checks passed" % checks)
    return 0


sys.exit(main())
