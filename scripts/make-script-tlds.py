#!/usr/bin/env python3
"""Writes the table of the top-level domains written in a script other than Latin's ASCII.

Reads the public suffix list as Debian's publicsuffix package installs it
(/usr/share/publicsuffix/public_suffix_list.dat, or the file given as the first argument) and
writes core/Core.ScriptTlds.inc: the A-label ("xn--...") of every delegated top-level domain
written with characters beyond ASCII, sorted, one C string a line. The display policy takes a
name's last label as a top-level domain of a script only when it is one of these (or one of the
country codes it lists itself), and reads the script of each from its characters.

Only the list's ICANN section counts: the private section names second-level domains.

Run from the repository root:  python3 scripts/make-script-tlds.py [public_suffix_list.dat]
"""
import os
import sys
import unicodedata

PSL = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/publicsuffix/public_suffix_list.dat"
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "core", "Core.ScriptTlds.inc")


def a_label(label):
    # The list holds each label in NFC, lower case; Punycode of the code points is its A-label.
    label = unicodedata.normalize("NFC", label.lower())
    return "xn--" + label.encode("punycode").decode("ascii")


def main():
    tlds = set()
    version = ""
    with open(PSL, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("// ===END ICANN DOMAINS==="):
                break
            if line.startswith("// VERSION:"):
                version = line[len("// VERSION:"):].strip()
            if not line or line.startswith("//"):
                continue
            rule = line.split()[0]
            if "." in rule or rule.startswith("!") or rule.startswith("*"):
                continue
            if all(ord(c) < 0x80 for c in rule):
                continue
            tlds.add(a_label(rule))
    with open(OUT, "w", encoding="utf-8") as out:
        out.write("// The delegated top-level domains written beyond ASCII, as A-labels, sorted.\n")
        out.write("// Written by scripts/make-script-tlds.py from the public suffix list")
        out.write(" (" + version + ")" if version else "")
        out.write("; do not edit.\n")
        for tld in sorted(tlds):
            out.write('"' + tld + '",\n')
    print(f"{len(tlds)} top-level domains written to {OUT}")


if __name__ == "__main__":
    main()
