#!/usr/bin/env python3
"""Writes the engine's grapheme-extend range table and the grapheme test table.

Reads the Unicode Character Database as Debian's unicode-data package installs it
(/usr/share/unicode, or the folder given as the first argument) and writes:

  engine/canvas/Quillon.GraphemeExtend.inc
      the sorted ranges of code points whose Grapheme_Cluster_Break is Extend, SpacingMark or ZWJ;
  tests/engine/canvas/GraphemeBreakCases.inc
      the cases of GraphemeBreakTest.txt that the engine's simplified cluster rules meet, and a
      count of the left-out cases by the UAX #29 rule that decides the first boundary where the
      simplified rules differ.

The simplified rules (the engine's NextGraphemePos) join a code point to the cluster when it is
grapheme-extend, follows ZWJ, forms a Hangul syllable pair with its predecessor, is LF after CR,
or is the second regional indicator of a flag. So they leave out: GB4 (Control/CR/LF before an
extending mark), GB5 (ZWJ before a control), GB9b (Prepend), GB11's condition that an emoji
precede the joiner, and the Hangul/extend mixes the tables below tell apart.

Run from the repository root:  python3 scripts/make-grapheme-table.py [ucd-folder]
"""
import collections
import os
import re
import sys

UCD = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def ucd_file(name):
    for sub in ("auxiliary", ""):
        path = os.path.join(UCD, sub, name)
        if os.path.exists(path):
            return path
    sys.exit("missing %s under %s (install unicode-data)" % (name, UCD))


def version_of(path):
    with open(path, encoding="utf-8") as f:
        m = re.search(r"-(\d+\.\d+\.\d+)\.txt", f.readline())
    return m.group(1) if m else "unknown"


def read_extend_ranges():
    path = ucd_file("GraphemeBreakProperty.txt")
    points = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, prop = [x.strip() for x in line.split(";")]
            if prop not in ("Extend", "SpacingMark", "ZWJ"):
                continue
            if ".." in cps:
                a, b = (int(x, 16) for x in cps.split(".."))
            else:
                a = b = int(cps, 16)
            points.append((a, b))
    points.sort()
    merged = []
    for a, b in points:
        if merged and a <= merged[-1][1] + 1:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    return merged, version_of(path)


# The simplified rules, exactly as the engine states them.
def hangul_type(c):
    if 0x1100 <= c <= 0x115F or 0xA960 <= c <= 0xA97C:
        return 1
    if 0x1160 <= c <= 0x11A7 or 0xD7B0 <= c <= 0xD7C6:
        return 2
    if 0x11A8 <= c <= 0x11FF or 0xD7CB <= c <= 0xD7FB:
        return 3
    if 0xAC00 <= c <= 0xD7A3:
        return 4 if (c - 0xAC00) % 28 == 0 else 5
    if c in (0x302E, 0x302F):
        return 6
    return 0


def hangul_pair(a, b):
    ta, tb = hangul_type(a), hangul_type(b)
    if ta == 1:
        return tb in (1, 2, 4, 5)
    if ta in (2, 4):
        return tb in (2, 3, 6)
    if ta in (3, 5):
        return tb in (3, 6)
    return False


def is_ri(c):
    return 0x1F1E6 <= c <= 0x1F1FF


def simplified_clusters(cps, extend):
    def is_extend(c):
        return any(a <= c <= b for a, b in extend)

    out, i = [], 0
    while i < len(cps):
        start = i
        b = cps[i]
        i += 1
        ri_open = is_ri(b)
        while i < len(cps):
            e = cps[i]
            if is_ri(e):
                joins = ri_open and i == start + 1
                ri_open = False
            else:
                joins = is_extend(e) or b == 0x200D or hangul_pair(b, e) or (b == 0x0D and e == 0x0A)
            if not joins:
                break
            i += 1
            b = e
        out.append(cps[start:i])
    return out


# The test file numbers the rules; these are their names in UAX #29, with what the simplified
# rules do instead.
RULE_NAMES = {
    "4.0": "GB4 (no break after a control: an extending mark joins it here)",
    "5.0": "GB5 (break before a control: a joiner keeps it here)",
    "9.2": "GB9b (Prepend joins what follows: it stands alone here)",
    "999.0": "GB11 (a joiner joins only an emoji after an emoji: it joins anything here)",
}


def read_cases(extend):
    path = ucd_file("GraphemeBreakTest.txt")
    kept, left_out = [], collections.Counter()
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("÷"):
                continue
            data, comment = line.split("#", 1)
            tokens = data.split()
            cps, breaks = [], []  # breaks[k]: True when a boundary lies before cps[k]
            for t in tokens[1:]:
                if t in ("÷", "×"):
                    breaks.append(t == "÷")
                else:
                    cps.append(int(t, 16))
            breaks = breaks[:-1]  # drop the one at the end of text
            rules = re.findall(r"[÷×] \[([\d.]+)\]", comment)[1:-1]  # between code points
            if any(0xD800 <= c <= 0xDFFF for c in cps):
                left_out["surrogate code point (not UTF-8)"] += 1
                continue
            expected, cur = [], []
            for k, c in enumerate(cps):
                if k > 0 and breaks[k - 1]:
                    expected.append(cur)
                    cur = []
                cur.append(c)
            expected.append(cur)
            got = simplified_clusters(cps, extend)
            if got == expected:
                kept.append(expected)
                continue
            # Name the rule at the first boundary where the two disagree.
            exp_b = [breaks[k - 1] for k in range(1, len(cps))]
            got_b, n = [], 0
            for cl in got:
                got_b += [False] * (len(cl) - 1) + [True]
            got_b = got_b[:-1]
            k = next(j for j in range(len(exp_b)) if exp_b[j] != got_b[j])
            left_out[RULE_NAMES.get(rules[k], "rule " + rules[k])] += 1
    return kept, left_out, version_of(path)


def main():
    extend, ver = read_extend_ranges()
    with open(os.path.join(ROOT, "engine/canvas/Quillon.GraphemeExtend.inc"), "w") as f:
        f.write("// Generated by scripts/make-grapheme-table.py from GraphemeBreakProperty-%s.txt:\n" % ver)
        f.write("// the code points whose Grapheme_Cluster_Break is Extend, SpacingMark or ZWJ, merged\n")
        f.write("// into sorted ranges (%d). Do not edit by hand.\n" % len(extend))
        for a, b in extend:
            f.write("{0x%04X, 0x%04X},\n" % (a, b))
    kept, left_out, tver = read_cases(extend)
    with open(os.path.join(ROOT, "tests/engine/canvas/GraphemeBreakCases.inc"), "w") as f:
        f.write("// Generated by scripts/make-grapheme-table.py from GraphemeBreakTest-%s.txt.\n" % tver)
        f.write("// Each case is the expected clusters of one test line that the simplified rules meet.\n")
        f.write("// Do not edit by hand.\n")
        f.write("#define WL_GRAPHEME_UNICODE_VERSION \"%s\"\n" % tver)
        f.write("#ifdef WL_GRAPHEME_CASES\n")
        for clusters in kept:
            f.write("{{%s}},\n" % ", ".join("{%s}" % ", ".join("0x%04X" % c for c in cl) for cl in clusters))
        f.write("#endif\n#ifdef WL_GRAPHEME_LEFT_OUT\n")
        for rule, n in sorted(left_out.items()):
            f.write("{\"%s\", %d},\n" % (rule, n))
        f.write("#endif\n")
    print("%d extend ranges; %d cases kept; left out: %s" % (len(extend), len(kept), dict(left_out)))


if __name__ == "__main__":
    main()
