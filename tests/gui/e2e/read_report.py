#!/usr/bin/env python3
"""Reads a saved host report with Python's own parsers and prints one line per host:
name|host|grade|status. The first line is the column names in the same way.

usage: read_report.py html|csv|txt|xml|json FILE
"""
import csv
import io
import json
import sys
import xml.etree.ElementTree as ET
from html.parser import HTMLParser


class Cells(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.cell = [], None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[-1].append(self.cell.strip())
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def rows(kind, data):
    if kind == "html":
        parser = Cells()
        parser.feed(data.decode("utf-8"))
        return parser.rows
    text = data.decode("utf-8-sig")
    if kind == "csv":
        lines = list(csv.reader(io.StringIO(text)))
        return lines[1:]  # the caption comes first
    if kind == "txt":
        lines = text.splitlines()[1:]  # the caption comes first
        rule = lines[1]
        spans, start = [], 0
        for part in rule.split(" "):
            spans.append((start, start + len(part)))
            start += len(part) + 1
        return [[line[a:b].strip() for a, b in spans] for i, line in enumerate(lines) if i != 1 and line.strip()]
    keys = ["name", "host", "grade", "expires", "status"]
    if kind == "xml":
        table = ET.fromstring(data).find("table")
        return [keys] + [[r.findtext(k) for k in keys] for r in table.find("records")]
    if kind == "json":
        table = json.loads(text)["tables"][0]
        return [keys] + [[r[k] for k in keys] for r in table["records"]]
    raise SystemExit("unknown kind " + kind)


def main():
    kind, name = sys.argv[1], sys.argv[2]
    with open(name, "rb") as f:
        data = f.read()
    for row in rows(kind, data):
        if not row:
            continue  # the blank line a CSV file may end with
        print("|".join([row[0], row[1], row[2], row[4]]))


main()
