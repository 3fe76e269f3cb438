"""The hidden-character rule against an independent reader.

Writes files of random pieces (every character of General Category Cf,
tags, bidirectional controls, near misses of the same lead bytes, letters
of several scripts, and every RGI emoji ZWJ, tag and keycap sequence of
the system's emoji data), each piece after a space so that no two form a
sequence of their own, and compares tidyscan-each's JSON findings with
what Python's unicodedata and the emoji data say, finding by finding:
offset, code point, name and class.

Python's unicodedata is of Unicode 14.0.0 here, the rule of 15.0.0: only
code points assigned in both are drawn (a 15.0 character that 14.0 calls
unassigned is left out, and so is every emoji sequence new in 15.0, which
would hold one), so a difference of versions shows as nothing.

    python3 hidden_reader.py TIDYSCAN_EACH_BINARY SCRATCH_DIR [EMOJI_DIR]

Exit status 0: agreement; 1: a difference; 77: what it needs is missing.
"""
import json
import os
import random
import subprocess
import sys
import unicodedata

BIDI_CLASSES = {"LRE", "RLE", "PDF", "LRO", "RLO", "LRI", "RLI", "FSI",
                "PDI", "LRM", "RLM", "ALM"}
# Unicode's Bidi_Control, which unicodedata does not give: the explicit
# embeddings, overrides and isolates above, and the three implicit marks,
# known by their names.
BIDI_MARKS = {"LEFT-TO-RIGHT MARK", "RIGHT-TO-LEFT MARK", "ARABIC LETTER MARK"}


def assigned(cp):
    return unicodedata.category(chr(cp)) != "Cn"


def is_tag(cp):
    return 0xE0000 <= cp <= 0xE007F


def hidden_class(cp):
    """The class of a character on its own, or None when it is not hidden."""
    if is_tag(cp):
        return "tag"
    c = chr(cp)
    if unicodedata.category(c) != "Cf" or cp == 0x200C:
        return None
    bidi = unicodedata.bidirectional(c) in BIDI_CLASSES or \
        unicodedata.name(c, "") in BIDI_MARKS
    return "bidi" if bidi else "format"


def rgi_sequences(emoji_dir):
    """The RGI sequences (ZWJ, tag, keycap, skin tone, flag) whose code
    points Python knows."""
    found = []
    for name in ("emoji-zwj-sequences.txt", "emoji-sequences.txt"):
        with open(os.path.join(emoji_dir, name), encoding="utf-8") as data:
            for line in data:
                line = line.split("#")[0].strip()
                if not line:
                    continue
                points, kind = [f.strip() for f in line.split(";")[:2]]
                if kind not in ("RGI_Emoji_ZWJ_Sequence",
                                "RGI_Emoji_Tag_Sequence", "Emoji_Keycap_Sequence",
                                "RGI_Emoji_Modifier_Sequence",
                                "RGI_Emoji_Flag_Sequence"):
                    continue
                cps = [int(p, 16) for p in points.split()]
                if all(assigned(cp) or is_tag(cp) for cp in cps):
                    found.append("".join(map(chr, cps)))
    return found


def pieces(emoji_dir):
    single = [cp for cp in range(0x80, 0x110000)
              if not 0xD800 <= cp <= 0xDFFF and hidden_class(cp) is not None
              and (assigned(cp) or is_tag(cp))]
    single.append(0x200C)
    near = [0x201C, 0x201D, 0x2014, 0x2013, 0x2026, 0x2022, 0x00A0, 0x00E9,
            0x0627, 0x0645, 0x0915, 0xFF01, 0xFEFE, 0x1F600, 0x1F3F4,
            0x2764, 0xFE0F, 0x20E3, 0x1F3FD, 0x110BC, 0x1D172, 0xE0080]
    texts = [chr(cp) for cp in single + near]
    sequences = rgi_sequences(emoji_dir)
    return texts, sequences


def expected_findings(text, sequences_at):
    """(offset, code point, name, class) of each finding in `text`."""
    findings = []
    offset = 0
    i = 0
    while i < len(text):
        sequence = sequences_at.get(i)
        if sequence is not None:
            offset += len(sequence.encode("utf-8"))
            i += len(sequence)
            continue
        cp = ord(text[i])
        kind = hidden_class(cp)
        # A joiner after a virama asks for a half form or a chillu.
        if cp == 0x200D and i > 0 and unicodedata.combining(text[i - 1]) == 9:
            kind = None
        if kind is not None and not (cp == 0xFEFF and offset == 0):
            name = unicodedata.name(text[i], "")
            findings.append((offset, cp, name, kind))
        offset += len(text[i].encode("utf-8"))
        i += 1
    return findings


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, scratch = sys.argv[1], sys.argv[2]
    emoji_dir = sys.argv[3] if len(sys.argv) > 3 else "/usr/share/unicode/emoji"
    if not os.path.isfile(os.path.join(emoji_dir, "emoji-zwj-sequences.txt")):
        print("SKIP: no emoji data in " + emoji_dir +
              " (Debian package unicode-data)")
        return 77
    texts, sequences = pieces(emoji_dir)
    rng = random.Random(26)
    files = []
    expected = {}
    for k in range(12):
        parts = []
        at = {}
        length = 0
        for _ in range(400):
            if rng.random() < 0.3:
                piece = rng.choice(sequences)
                at[length] = piece
            else:
                piece = rng.choice(texts)
            parts.append(piece)
            length += len(piece)
            # Now and then a joiner after a Malayalam or Devanagari virama.
            if rng.random() < 0.02:
                piece = rng.choice(["\u0d23\u0d4d\u200d", "\u0915\u094d\u200d"])
                parts.append(piece)
                length += len(piece)
            filler = rng.choice([" ", "\n", " x "])
            parts.append(filler)
            length += len(filler)
        # Every single piece at least once, and the first file starts with
        # a byte order mark.
        if k == 0:
            parts = ["\ufeff"] + [t + " " for t in texts] + parts
            at = {key + 1 + 2 * len(texts): value for key, value in at.items()}
        text = "".join(parts)
        name = os.path.join(scratch, "reader%02d.txt" % k)
        with open(name, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        files.append(name)
        expected[name] = expected_findings(text, at)
    run = subprocess.run([binary, "--hidden-unicode", "--maxjunk=0",
                          "--format=json", "--no-git"] + files,
                         capture_output=True, check=False)
    got = {name: [] for name in files}
    for line in run.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        if record["type"] == "hidden_unicode":
            got[record["file"]["text"]].append(
                (record["offset"], record["value"], record["name"],
                 record["class"]))
        elif record["type"] not in ("file", "end", "no_final_line_feed"):
            print("unexpected record: " + line)
            return 1
    failed = 0
    for name in files:
        if got[name] != expected[name]:
            failed += 1
            mine = set(got[name])
            theirs = set(expected[name])
            print("%s: %d findings, the reader %d; only tidyscan-each: %s; "
                  "only the reader: %s" % (
                      name, len(got[name]), len(expected[name]),
                      sorted(mine - theirs)[:5], sorted(theirs - mine)[:5]))
    total = sum(len(v) for v in expected.values())
    print("%d files, %d findings, %d RGI sequences, %d single pieces: %s" % (
        len(files), total, len(sequences), len(texts),
        "agree" if failed == 0 else "%d files differ" % failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
