#!/usr/bin/env python3
"""Canonical dumps of SVG files by Python's own XML parser, for comparison with the program's
reader. Files that xml.etree refuses are reported as REJECT. The dump applies the reader's stated
rules: name prefixes cut, element names lower-cased, text that is blank after trimming dropped
outside text and tspan, CDATA kept when not empty, adjacent text merged."""
import os
import sys
import xml.etree.ElementTree as ET
import xml.parsers.expat as expat


def esc(s):
    s = s.replace('\r\n', '\n').replace('\r', '\n')
    return s.replace('\\', '\\\\').replace('\n', '\\n').replace('\t', '\\t')


def attr_esc(s):
    return esc(s.replace('\r', ' ').replace('\n', ' ').replace('\t', ' '))


def cut(name):
    i = name.find(':')
    return name if i < 0 else name[i + 1:]


def blank(s):
    return all(ord(c) <= 32 for c in s)


def dump(data):
    items = []          # ('E', name, attrs) | ('T', text) | ('/',)
    stack = []
    buf = []
    in_cdata = [False]

    def flush():
        if not buf:
            return
        text = ''.join(buf)
        buf.clear()
        if not stack:
            return
        parent = stack[-1]
        if in_cdata[0]:
            keep = text != ''
        elif parent in ('text', 'tspan'):
            keep = text != ''
        else:
            keep = not blank(text)
        if keep:
            items.append(('T', text))

    def start(name, attrs):
        flush()
        tag = cut(name).lower()
        pairs = [(cut(attrs[i]), attrs[i + 1]) for i in range(0, len(attrs), 2)]
        items.append(('E', tag, pairs))
        stack.append(tag)

    def end(name):
        flush()
        items.append(('/',))
        stack.pop()

    def chars(s):
        buf.append(s)

    def other(*_):
        flush()

    def cdata_start():
        flush()
        in_cdata[0] = True

    def cdata_end():
        flush()
        in_cdata[0] = False

    p = expat.ParserCreate()
    p.ordered_attributes = True
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    p.CommentHandler = other
    p.ProcessingInstructionHandler = other
    p.StartCdataSectionHandler = cdata_start
    p.EndCdataSectionHandler = cdata_end
    p.Parse(data, True)

    out = []
    pending = None
    for it in items:
        if it[0] == 'T':
            pending = (pending or '') + it[1]
            continue
        if pending is not None:
            out.append('T ' + esc(pending))
            pending = None
        if it[0] == 'E':
            out.append('E ' + it[1])
            for n, v in it[2]:
                out.append('A ' + esc(n) + '=' + attr_esc(v))
        else:
            out.append('/')
    if pending is not None:
        out.append('T ' + esc(pending))
    return out


def main():
    root = sys.argv[1]
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for f in sorted(filenames):
            if not f.endswith('.svg'):
                continue
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, root)
            with open(path, 'rb') as fh:
                data = fh.read()
            try:
                ET.fromstring(data)
                lines = dump(data)
            except Exception:
                print('REJECT ' + rel)
                continue
            print('FILE ' + rel)
            for line in lines:
                print(line)
            print('END')


if __name__ == '__main__':
    main()
