#!/usr/bin/env python3
"""Writes a synthetic static site that compresses like a real one.

About 2,000 text files (HTML pages, CSS, JavaScript bundles and source maps,
SVG icons, JSON, XML) of mixed sizes, 40 to 60 MB in all, plus images that the
precompressor skips. The same seed always gives the same site.

    make_site.py OUTPUT_DIR [--seed N]
"""

import argparse
import itertools
import os
import random
import string


def make_vocabulary(rng, count, exponent=1.15):
    words = set()
    while len(words) < count:
        length = min(12, max(2, int(rng.lognormvariate(1.6, 0.45))))
        words.add("".join(rng.choices(string.ascii_lowercase, k=length)))
    words = sorted(words)
    rng.shuffle(words)
    # Zipf-like frequencies, as in natural text.
    cumulative = list(itertools.accumulate(1.0 / (rank + 1) ** exponent for rank in range(count)))
    return words, cumulative


def make_segments(rng):
    # Source-map segments: a few very common ones, a long tail of rare ones.
    segments = set()
    while len(segments) < 400:
        segments.add("".join(rng.choices("AACCEGIKMOQSUWYacegikmoqsuwygh", k=rng.choice([4, 4, 4, 5, 6]))))
    segments = sorted(segments)
    rng.shuffle(segments)
    return segments, list(itertools.accumulate(1.0 / (rank + 1) ** 1.3 for rank in range(400)))


class Text:
    def __init__(self, rng):
        self.rng = rng
        self.words, self.weights = make_vocabulary(rng, 2500)
        self.identifiers, self.id_weights = make_vocabulary(rng, 500)
        self.segments, self.segment_weights = make_segments(rng)

    def words_(self, count, source=None):
        words, weights = source or (self.words, self.weights)
        return self.rng.choices(words, cum_weights=weights, k=count)

    def sentence(self):
        words = self.words_(self.rng.randint(6, 22))
        words[0] = words[0].capitalize()
        return " ".join(words) + self.rng.choice([".", ".", ".", "?", "!"])

    def paragraph(self):
        return " ".join(self.sentence() for _ in range(self.rng.randint(2, 7)))


HEADER = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<link rel="stylesheet" href="/assets/css/main.css">
<link rel="icon" href="/favicon.ico">
<script defer src="/assets/js/app.js"></script>
</head>
<body>
<header class="site-header">
  <nav class="nav">
    <a class="nav__brand" href="/">Example Site</a>
    <ul class="nav__list">
      <li class="nav__item"><a href="/blog/">Blog</a></li>
      <li class="nav__item"><a href="/docs/">Documentation</a></li>
      <li class="nav__item"><a href="/about/">About</a></li>
      <li class="nav__item"><a href="/contact/">Contact</a></li>
    </ul>
  </nav>
</header>
<main class="content">
"""

FOOTER = """</main>
<footer class="site-footer">
  <p>&copy; 2024 Example Site. All rights reserved.</p>
  <ul class="footer__links"><li><a href="/privacy/">Privacy</a></li><li><a href="/terms/">Terms</a></li></ul>
</footer>
</body>
</html>
"""


def html_page(text, size):
    rng = text.rng
    parts = [HEADER.format(title=text.sentence()[:60]), "<article class=\"post\">\n",
             "<h1>%s</h1>\n" % text.sentence()]
    length = sum(len(p) for p in parts) + len(FOOTER)
    while length < size:
        kind = rng.random()
        if kind < 0.6:
            chunk = "<p>%s</p>\n" % text.paragraph()
        elif kind < 0.75:
            chunk = "<h2 id=\"%s\">%s</h2>\n" % ("-".join(text.words_(3)), text.sentence())
        elif kind < 0.88:
            items = "".join("<li><a href=\"/blog/%s/\">%s</a></li>\n" % (
                "-".join(text.words_(3)), text.sentence()) for _ in range(rng.randint(3, 8)))
            chunk = "<ul class=\"list\">\n%s</ul>\n" % items
        else:
            lines = "\n".join("  %s(%s);" % (".".join(text.words_(2, (text.identifiers, text.id_weights))),
                                              ", ".join(text.words_(rng.randint(0, 3))))
                              for _ in range(rng.randint(3, 12)))
            chunk = "<pre><code class=\"language-js\">%s</code></pre>\n" % lines
        parts.append(chunk)
        length += len(chunk)
    parts.append("</article>\n")
    parts.append(FOOTER)
    return "".join(parts)


CSS_PROPERTIES = ["color", "background-color", "margin", "padding", "display", "font-size",
                  "line-height", "border", "border-radius", "width", "max-width", "flex",
                  "justify-content", "align-items", "grid-template-columns", "transition",
                  "box-shadow", "font-weight", "text-decoration", "opacity", "position", "z-index"]
CSS_VALUES = ["0", "auto", "1rem", "0.5rem 1rem", "#333", "#fff", "#0a58ca", "flex", "grid",
              "none", "1px solid #ddd", "4px", "100%", "center", "space-between", "700",
              "all .2s ease-in-out", "0 1px 2px rgba(0,0,0,.15)", "relative", "absolute", "1.5"]


def css_file(text, size):
    rng = text.rng
    out, length = [], 0
    while length < size:
        names = text.words_(rng.randint(1, 3), (text.identifiers, text.id_weights))
        selector = " ".join("." + n + rng.choice(["", "__item", "--active", ":hover", " > a"])
                            for n in names)
        body = "".join("  %s: %s;\n" % (rng.choice(CSS_PROPERTIES), rng.choice(CSS_VALUES))
                       for _ in range(rng.randint(2, 8)))
        rule = "%s {\n%s}\n" % (selector, body)
        if rng.random() < 0.05:
            rule = "@media (min-width: %dpx) {\n%s}\n" % (rng.choice([576, 768, 992, 1200]), rule)
        out.append(rule)
        length += len(rule)
    return "".join(out)


JS_KEYWORDS = ["function", "return", "const", "let", "if", "else", "for", "new", "this",
               "typeof", "null", "undefined", "true", "false", "await", "async", "class"]


def js_file(text, size, minified):
    rng = text.rng
    out, length = [], 0
    short = ["e", "t", "n", "r", "i", "o", "a", "s", "u", "c", "l", "f"]
    while length < size:
        name = text.words_(1, (text.identifiers, text.id_weights))[0]
        args = ",".join(rng.sample(short, rng.randint(0, 3)))
        body = []
        for _ in range(rng.randint(2, 10)):
            ids = text.words_(3, (text.identifiers, text.id_weights))
            choice = rng.random()
            if choice < 0.3:
                body.append("%s %s=%s.%s(%s)" % (rng.choice(["const", "let", "var"]),
                                                 rng.choice(short), ids[0], ids[1], args))
            elif choice < 0.55:
                body.append("if(%s.%s===%d){return %s}" % (rng.choice(short), ids[0],
                                                            rng.randint(0, 999), ids[2]))
            elif choice < 0.75:
                body.append("%s.%s(\"%s\")" % (ids[0], ids[1], " ".join(text.words_(3))))
            else:
                body.append("%s %s" % (rng.choice(JS_KEYWORDS), ".".join(ids)))
        sep = ";" if minified else ";\n  "
        chunk = ("function %s(%s){%s}" if minified else "function %s(%s) {\n  %s;\n}\n") % (
            name, args, sep.join(body))
        out.append(chunk)
        length += len(chunk)
    return "".join(out)


BASE64 = string.ascii_letters + string.digits + "+/"


def source_map(text, size):
    rng = text.rng
    sources = ["src/%s.ts" % "/".join(text.words_(2, (text.identifiers, text.id_weights)))
               for _ in range(40)]
    head = '{"version":3,"file":"bundle.js","sources":%s,"names":[%s],"mappings":"' % (
        "[" + ",".join('"%s"' % s for s in sources) + "]",
        ",".join('"%s"' % w for w in text.words_(200, (text.identifiers, text.id_weights))))
    segments, length = [], len(head)
    while length < size:
        line = ",".join(text.words_(rng.randint(3, 30), (text.segments, text.segment_weights))) + ";"
        segments.append(line)
        length += len(line)
    return head + "".join(segments) + '"}\n'


def svg_icon(text, size):
    rng = text.rng
    out = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">\n']
    length = len(out[0])
    while length < size:
        points = " ".join("%s%.2f %.2f" % (rng.choice("MLCQ"), rng.uniform(0, 24), rng.uniform(0, 24))
                          for _ in range(rng.randint(4, 16)))
        chunk = '  <path fill="none" stroke="currentColor" stroke-width="2" d="%sZ"/>\n' % points
        out.append(chunk)
        length += len(chunk)
    out.append("</svg>\n")
    return "".join(out)


def json_index(text, size):
    rng = text.rng
    records, length = [], 2
    while length < size:
        record = '{"id":%d,"title":"%s","url":"/blog/%s/","tags":[%s],"summary":"%s"}' % (
            rng.randint(1, 99999), text.sentence(), "-".join(text.words_(3)),
            ",".join('"%s"' % t for t in text.words_(rng.randint(1, 4))), text.sentence())
        records.append(record)
        length += len(record) + 1
    return "[" + ",".join(records) + "]\n"


def sitemap(text, size):
    rng = text.rng
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">\n']
    length = len(out[0])
    while length < size:
        chunk = "  <url><loc>https://example.com/blog/%s/</loc><lastmod>2024-%02d-%02d</lastmod></url>\n" % (
            "-".join(text.words_(3)), rng.randint(1, 12), rng.randint(1, 28))
        out.append(chunk)
        length += len(chunk)
    out.append("</urlset>\n")
    return "".join(out)


def size_between(rng, low, high, median):
    return int(min(high, max(low, rng.lognormvariate(0, 0.8) * median)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--seed", type=int, default=2024)
    options = parser.parse_args()
    rng = random.Random(options.seed)
    text = Text(rng)
    files = {}

    for n in range(1200):
        files["blog/%d/post-%04d/index.html" % (2015 + n % 10, n)] = html_page(
            text, size_between(rng, 4000, 120000, 15000))
    for n in range(280):
        files["docs/%s/%s-%d.html" % (text.words_(1)[0], "-".join(text.words_(2)), n)] = html_page(
            text, size_between(rng, 6000, 150000, 22000))
    for name in ["index.html", "about/index.html", "contact/index.html", "blog/index.html",
                 "docs/index.html", "404.html"]:
        files[name] = html_page(text, 30000)
    files["assets/css/main.css"] = css_file(text, 240000)
    for n in range(40):
        files["assets/css/%s.css" % "-".join(text.words_(2))] = css_file(
            text, size_between(rng, 1000, 120000, 12000))
    # A few large bundles, as real sites have, and many small modules.
    for name, size in [("vendor", 2300000), ("app", 1200000), ("charts", 800000),
                       ("editor", 600000)]:
        files["assets/js/%s.js" % name] = js_file(text, size, minified=True)
        files["assets/js/%s.js.map" % name] = source_map(text, size)
    for n in range(70):
        name = "assets/js/modules/%s-%d.js" % ("-".join(text.words_(2)), n)
        files[name] = js_file(text, size_between(rng, 800, 200000, 9000), minified=rng.random() < 0.5)
    for n in range(30):
        files["assets/js/chunks/%04x.js.map" % n] = source_map(text, size_between(rng, 20000, 500000, 120000))
    for n in range(330):
        files["assets/icons/%s-%d.svg" % ("-".join(text.words_(2)), n)] = svg_icon(
            text, size_between(rng, 300, 20000, 1800))
    files["search-index.json"] = json_index(text, 2000000)
    for n in range(20):
        files["data/%s-%d.json" % (text.words_(1)[0], n)] = json_index(text, size_between(rng, 500, 300000, 20000))
    files["sitemap.xml"] = sitemap(text, 500000)
    files["feed.xml"] = sitemap(text, 300000)
    files["robots.txt"] = "User-agent: *\nAllow: /\nSitemap: https://example.com/sitemap.xml\n"

    images = {}
    for n in range(150):
        extension = rng.choice(["png", "jpg", "jpg", "gif"])
        images["images/%s-%d.%s" % ("-".join(text.words_(2)), n, extension)] = rng.randbytes(
            size_between(rng, 2000, 400000, 60000))

    total = 0
    for name, content in itertools.chain(files.items(), images.items()):
        path = os.path.join(options.output, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = content.encode() if isinstance(content, str) else content
        with open(path, "wb") as out:
            out.write(data)
        if name in files:
            total += len(data)
    print("%d text files, %.1f MB; %d images" % (len(files), total / 1e6, len(images)))


if __name__ == "__main__":
    main()
