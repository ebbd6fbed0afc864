#!/usr/bin/env python3
"""Writes corpus.html beside this file: the selector-matching corpus for headless Chromium.

Usage: make-corpus.py [HTML5LIB_TREE_CONSTRUCTION_FOLDER]

The page holds a list of selectors and a list of documents: hand-written fixture documents and
every whole-document case of the html5lib tree-construction suite (folder from the argument,
else $WARDLIGHT_TESTDATA/html5lib-tests/tree-construction) that has scripting off or unmarked
and uses none of <svg>, <math>, <template> or <select> (element names in foreign content and
template contents are kept differently by the parse tree, and select parsing is a later parser's).
In Chromium every document is parsed with DOMParser (scripts never run) and each selector goes
through querySelectorAll; the page records, per document, the elements in document order and,
per selector, the indexes of the elements found. Run scripts/chromium-expectations matching
afterwards, and commit the page and its JSON.
"""

import json
import os
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

SELECTORS = [
    "*", "p", "P", "div", "div p", "body > p", "p + p", "p ~ p", "b + i", "b ~ *", "* + *", "* ~ p",
    "td", "tr > td", "table tr", "table > tr", "table > tbody > tr", "tbody", "thead ~ tbody",
    "head > *", "body *", "html > body > *", "body > :first-child", "a b", "b b", "i > b", "div div div",
    "li", "ul li", "ul > li + li", "dd + dt", "dt ~ dd", "h1, h2, h3", "form input", "colgroup col",
    "#a", "#A", ".a", ".A", ".x.y", "p.a", "[id]", "[class]", "[href]", "[title]", "[a]", "[id=a]",
    "[class~=a]", "[class~=\"a b\"]", "[id^=a]", "[id$=b]", "[id*=b]", "[lang|=en]", "[type=text i]",
    "[type=TEXT]", "[href^=\"#\"]", "[x=\"\"]", "[style]", "font[color]", "a[name]", "input[type=hidden]",
    ":root", ":empty", ":empty:not(br)", "span:empty", ":first-child", ":last-child", ":only-child",
    "b:only-child", ":first-of-type", ":last-of-type", ":only-of-type", "*:last-child > *",
    ":nth-child(2)", ":nth-child(odd)", ":nth-child(even)", ":nth-child(2n+1)", ":nth-child(-n+2)",
    ":nth-child(3n-1)", ":nth-child(0n+1)", ":nth-child(n+3)", ":nth-last-child(2)", ":nth-last-child(-n+1)",
    ":nth-of-type(2)", ":nth-last-of-type(odd)", ":nth-child(2 of p)", ":nth-child(odd of .x, b)",
    ":nth-last-child(1 of li)", "li:nth-child(2)",
    ":not(p)", ":not(:first-child)", ":not(p, b)", ":is(p, b)", ":where(td, th)", ":is(div p, span b)",
    "p:not(.a)", ":not(:is(html, head, body))", "head ~ body", "body:first-child", "html:lang(en)",
    ":any-link", "a:link", ":disabled", ":enabled", "fieldset :disabled", ":checked", ":lang(en)",
    ":lang(fr)", ":lang(de-CH)", ":visited", ":target", ":scope", ":local-link", ":hover", ":focus",
    ":active", ":focus-within", "p::before", "::after",
]

# Documents written for the corpus, beside the suite's. Each exercises what the suite's
# documents rarely hold: ids and classes to select, attributes, languages, forms.
FIXTURES = [
    ("lists", """<!DOCTYPE html><html lang="en"><body>
<ul id="u1"><li id="l1" class="x y">one</li><li id="l2" class="x">two</li><li id="l3">three</li>
<li id="l4" class="y"></li><li id="l5" class="x"><b id="b1">bold</b></li></ul>
<ol id="o1"><li id="l6">a</li><li id="l7" class="x">b</li></ol>
<dl><dt id="t1">t</dt><dd id="d1">d</dd><dd id="d2">e</dd><dt id="t2">u</dt></dl></body></html>"""),
    ("attributes", """<!DOCTYPE html><html><body>
<p id="a" class="a b" title="t">x</p><p id="ab" class="b" lang="en-GB" x="">y</p>
<a id="ba" href="#top" name="n">link</a><a id="b" name="m">anchor</a><area id="ar" href="/x">
<input id="i1" type="TEXT"><input id="i2" type="text"><input id="i3" type="hidden">
<span id="s1" class="a&#9;b">tab</span><span id="s2" style="color:red" data-x="a b"></span>
<font id="f1" color="red">f</font><p id="A" class="A">upper</p></body></html>"""),
    ("languages", """<!DOCTYPE html><html lang="en-US"><body><div id="d1" lang="fr"><p id="p1">bonjour</p>
<p id="p2" lang="de-CH">Gruezi</p></div><p id="p3">hello</p><p id="p4" lang="">none</p></body></html>"""),
    ("forms", """<!DOCTYPE html><html><body><form id="f">
<fieldset id="fs1" disabled><legend id="lg"><input id="in1"></legend><input id="in2">
<fieldset id="fs2"><button id="bt1">b</button></fieldset></fieldset>
<input id="in3" disabled><input id="in4" type="checkbox" checked><input id="in5" type="radio">
<textarea id="ta">t</textarea><button id="bt2" disabled>c</button>
<optgroup id="og" disabled></optgroup><option id="op1" selected>o</option></form></body></html>"""),
    ("siblings", """<!DOCTYPE html><html><body><div id="w"><p id="p1"></p><!-- between --><p id="p2"></p>
text<p id="p3" class="a"></p> <b id="b1"></b><i id="i1"></i><!--x--><i id="i2"></i><p id="p4"></p>
</div><div id="e1"> </div><div id="e2"><!-- only a comment --></div><span id="e3"></span></body></html>"""),
    ("quirks", """<html><body><p id="Q" class="Mixed">quirks</p><p id="q" class="mixed a">lower</p>
<div id="A"><span class="A B">s</span></div></body></html>"""),
    ("deep", """<!DOCTYPE html><html><body><div id="d1"><div id="d2"><div id="d3"><p id="p1"><b id="b1">
<i id="i1"><b id="b2">x</b></i></b></p></div><p id="p2" class="a"></p></div></div>
<table id="t"><thead id="th"><tr><th id="h1">h</th></tr></thead><tbody id="tb"><tr id="r1"><td id="c1">1</td>
<td id="c2">2</td></tr><tr id="r2"><td id="c3">3</td></tr></tbody></table></body></html>"""),
]


def read_dat(path):
    lines = path.read_text(encoding="utf-8").split("\n")
    cases = []
    section = None
    for i, line in enumerate(lines):
        if line == "#data" and (i == 0 or lines[i - 1] == ""):
            cases.append({"data": [], "fragment": False, "script_on": False})
            section = line
            continue
        if not cases:
            continue
        case = cases[-1]
        if line in ("#errors", "#new-errors", "#document", "#document-fragment"):
            section = line
            if line == "#document-fragment":
                case["fragment"] = True
            continue
        if line in ("#script-on", "#script-off"):
            case["script_on"] = line == "#script-on"
            section = line
            continue
        if section == "#data":
            case["data"].append(line)
    return cases


def suite_documents(folder):
    skip = re.compile(r"<\s*(svg|math|template|select)\b", re.IGNORECASE)
    docs = []
    for path in sorted(folder.glob("*.dat")):
        for index, case in enumerate(read_dat(path)):
            text = "\n".join(case["data"])
            if case["fragment"] or case["script_on"] or skip.search(text) or "\x00" in text:
                continue
            docs.append((f"{path.name}#{index}", text))
    return docs


def js_literal(value):
    # JSON inside a script element: no "</" or "<!--" may appear literally.
    return json.dumps(value, ensure_ascii=True).replace("</", "<\\/").replace("<!--", "<\\!--")


PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>selector matching corpus</title></head>
<body>
<!-- Generated by make-corpus.py. The documents named after a .dat file are html5lib-tests
tree-construction cases, Copyright (c) 2006-2013 James Graham, Geoffrey Sneddon, and other
contributors, under the MIT licence (html5lib-tests/LICENSE of the test data). -->
<script>
const selectors = SELECTORS;
const documents = DOCUMENTS;
const parser = new DOMParser();
const invalid = [];
for (const s of selectors) {
  try { document.querySelector(s); } catch (e) { invalid.push(s); }
}
const results = documents.map(([name, source]) => {
  const doc = parser.parseFromString(source, "text/html");
  const all = Array.from(doc.getElementsByTagName("*"));
  const index = new Map(all.map((e, i) => [e, i]));
  const matches = selectors.map(s => {
    if (invalid.includes(s)) return "-";
    return Array.from(doc.querySelectorAll(s), e => index.get(e)).join(" ");
  });
  return {name, source, mode: doc.compatMode, elements: all.map(e => e.localName).join(" "),
          matches: matches.join("|")};
});
document.body.setAttribute("data-result", JSON.stringify({selectors, invalid, documents: results}));
</script>
</body></html>
"""


def main(argv):
    if len(argv) > 1:
        folder = Path(argv[1])
    else:
        if not os.environ.get("WARDLIGHT_TESTDATA"):
            raise SystemExit("set WARDLIGHT_TESTDATA or name the tree-construction folder")
        folder = Path(os.environ["WARDLIGHT_TESTDATA"]) / "html5lib-tests" / "tree-construction"
    if not folder.is_dir():
        raise SystemExit(f"no folder {folder}")
    docs = [("fixture:" + name, text) for name, text in FIXTURES] + suite_documents(folder)
    page = PAGE.replace("SELECTORS", js_literal(SELECTORS)).replace("DOCUMENTS", js_literal(docs))
    (HERE / "corpus.html").write_text(page, encoding="utf-8")
    print(f"corpus.html: {len(SELECTORS)} selectors, {len(docs)} documents")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
