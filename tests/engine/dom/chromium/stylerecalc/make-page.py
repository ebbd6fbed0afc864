#!/usr/bin/env python3
"""Writes page.html beside this file: a page of 5,000 elements with a style sheet of 1,000 rules.

The document benchmark (benchmarks/dom_cascade.cpp) cascades and computes the styles of this page;
in headless Chromium the page's script times a forced full style recalculation of the same
elements (the content is hidden with display:none, which drops the styles of everything inside
it, and shown again; reading a computed style then makes Chromium restyle all of it). One
warm-up and five timed runs; the median is recorded. Run scripts/chromium-expectations
stylerecalc afterwards and commit the page and its JSON.

The content is made by a seeded generator, so the page is the same on every run.
"""

import random
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ELEMENTS = 5000
RULES = 1000

TAGS = ["div", "p", "span", "a", "ul", "li", "b", "i", "em", "section", "h2", "img", "strong", "code"]
CLASSES = [f"c{i}" for i in range(120)]
PROPERTIES = [
    "color: rgb({a}, {b}, {c})", "background-color: #{a:02x}{b:02x}{c:02x}", "margin: {n}px {m}px",
    "padding-left: {n}px", "padding: {n}px {m}% 1em", "font-size: {s}px", "font-weight: {w}",
    "border: {n}px solid rgb({a}, 0, {c})", "line-height: 1.{n}", "text-align: center", "display: block",
    "display: inline-block", "width: {m}%", "max-width: calc(100% - {n}px)", "text-decoration: underline",
    "font-family: serif", "opacity: 0.{n}", "white-space: nowrap", "border-radius: {n}px", "margin-top: {s}em",
    "text-transform: uppercase", "position: relative", "left: {n}px", "z-index: {n}", "list-style-type: square",
]


def selector(rng):
    kind = rng.randrange(12)
    c1, c2 = rng.choice(CLASSES), rng.choice(CLASSES)
    t1, t2 = rng.choice(TAGS), rng.choice(TAGS)
    return [
        f".{c1}", f"{t1}.{c1}", f".{c1} .{c2}", f"{t1} > .{c1}", f"#e{rng.randrange(ELEMENTS)}",
        f".{c1}:hover", f"{t1}:nth-child({rng.randrange(2, 6)}n+1)", f".{c1} + {t2}", f"{t1}[data-k=\"{rng.randrange(20)}\"]",
        f"{t1} {t2}.{c2}", f".{c1}.{c2}", f":is(.{c1}, .{c2}) > {t2}",
    ][kind]


def declarations(rng):
    parts = []
    for _ in range(rng.randrange(1, 5)):
        template = rng.choice(PROPERTIES)
        parts.append(template.format(a=rng.randrange(256), b=rng.randrange(256), c=rng.randrange(256),
                                     n=rng.randrange(1, 10), m=rng.randrange(1, 50), s=rng.randrange(10, 30),
                                     w=rng.choice([300, 400, 700, 900])))
    return "; ".join(parts)


def sheet(rng):
    rules = []
    for _ in range(RULES):
        rules.append(f"{selector(rng)} {{ {declarations(rng)} }}")
    return "\n".join(rules)


BLOCKS = ["div", "section", "ul", "p", "h2"]
INLINES = ["span", "a", "b", "i", "em", "strong", "code", "img"]


def allowed(stack):
    """Children that the parser keeps where they are written (no implied end tags, no clones)."""
    parent = stack[-1] if stack else "div"
    if parent == "ul":
        return ["li"]
    if parent in ("div", "section", "li"):
        return BLOCKS + INLINES
    inlines = [t for t in INLINES if t != "a" or "a" not in stack]
    return inlines


def content(rng, count):
    """count elements as nested markup, depth at most 12."""
    out = []
    made = 0
    stack = []
    while made < count:
        if stack and (len(stack) >= 12 or rng.random() < 0.35):
            out.append(f"</{stack.pop()}>")
            continue
        tag = rng.choice(allowed(stack))
        attrs = f' id="e{made}"' if rng.random() < 0.3 else ""
        classes = " ".join(rng.sample(CLASSES, rng.randrange(0, 3)))
        if classes:
            attrs += f' class="{classes}"'
        if rng.random() < 0.2:
            attrs += f' data-k="{rng.randrange(20)}"'
        made += 1
        if tag == "img":
            out.append(f"<img{attrs} alt=\"\">")
            continue
        out.append(f"<{tag}{attrs}>x")
        stack.append(tag)
    while stack:
        out.append(f"</{stack.pop()}>")
    return "".join(out)


SCRIPT = """<script>
// A forced full style recalculation of everything inside #content, timed in the page.
const content = document.getElementById("content");
const last = content.querySelector("#last") || content.lastElementChild;
function restyle() {
  content.style.display = "none";
  getComputedStyle(last).color;
  const start = performance.now();
  content.style.display = "";
  getComputedStyle(last).color;
  return performance.now() - start;
}
restyle();
const times = [];
for (let i = 0; i < 5; ++i) times.push(restyle());
const sorted = times.slice().sort((a, b) => a - b);
document.body.setAttribute("data-result", JSON.stringify({
  elements: document.getElementsByTagName("*").length,
  rules: document.styleSheets[0].cssRules.length,
  times, medianMs: sorted[2]}));
</script>"""


def main():
    rng = random.Random(20261213)
    css = sheet(rng)
    # html, head, title, style, body, the content div and the script are counted too
    body = content(rng, ELEMENTS - 7)
    page = ("<!DOCTYPE html>\n<html><head><title>style recalculation</title><style>\n" + css +
            "\n</style></head><body><div id=\"content\">" + body + "</div>\n" + SCRIPT + "\n</body></html>\n")
    (HERE / "page.html").write_text(page, encoding="utf-8")
    print(f"page.html: {len(page)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
