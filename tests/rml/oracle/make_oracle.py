#!/usr/bin/env python3
"""Runs the style and event corpus through headless Chromium and writes what it
computes as JSON: computed values per element, and the order in which event
listeners fire. The engine's tests compare their own results with this file.

Each RML case becomes an equivalent HTML document: a prelude gives every element
the engine's starting values (no user-agent styles, the engine's defaults where
CSS's initial values differ), and border shorthands get a solid style so that
their widths count as they do in RCSS."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.dom.minidom

PROPERTIES = [
    "margin-top", "margin-right", "margin-bottom", "margin-left",
    "padding-top", "padding-right", "padding-bottom", "padding-left",
    "border-top-width", "border-right-width", "border-bottom-width", "border-left-width",
    "border-top-color", "border-right-color", "border-bottom-color", "border-left-color",
    "border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius", "border-bottom-left-radius",
    "display", "position", "top", "right", "bottom", "left", "float", "clear", "box-sizing", "z-index",
    "width", "min-width", "max-width", "height", "min-height", "max-height", "line-height", "vertical-align",
    "overflow-x", "overflow-y", "background-color", "color", "font-family", "font-style", "font-weight", "font-size",
    "letter-spacing", "text-align", "text-transform", "white-space", "word-break", "row-gap", "column-gap",
    "align-content", "align-items", "align-self", "flex-basis", "flex-direction", "flex-grow", "flex-shrink",
    "flex-wrap", "justify-content", "transform", "perspective",
]

PRELUDE = """
* { all: unset; border-style: solid; border-width: 0; border-color: black; min-width: 0px; min-height: 0px;
    align-items: stretch; align-content: stretch; justify-content: flex-start; row-gap: 0px; column-gap: 0px; }
html { color: white; font-size: 12px; line-height: 1.2; text-align: left; }
"""

VIEWPORT = (1000, 500)


def css_for_html(css):
    """Border shorthands of RCSS have no style: give them a solid one."""
    def add_style(match):
        side = match.group(1) or ""
        return "%s; border%s-style: solid;" % (match.group(0).rstrip(";"), side)
    return re.sub(r"border(-top|-right|-bottom|-left)?\s*:[^;{}]*;?", add_style, css)


def serialise(node):
    if node.nodeType == node.TEXT_NODE:
        return node.data.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    if node.nodeType != node.ELEMENT_NODE:
        return ""
    attrs = "".join(' %s="%s"' % (k, v.replace("&", "&amp;").replace('"', "&quot;"))
                    for k, v in node.attributes.items())
    if node.tagName in ("br", "img", "input"):  # void in HTML: "</br>" would be a second break
        return "<%s%s>" % (node.tagName, attrs)
    inner = "".join(serialise(c) for c in node.childNodes)
    return "<%s%s>%s</%s>" % (node.tagName, attrs, inner, node.tagName)


# Layout cases: a document is a formatting-context root filling the context's
# width and holding its absolute boxes, and the frame never shows a scrollbar that would narrow it. Chromium
# makes a block with a non-normal align-content a formatting-context root (its
# margins would stop collapsing with its children's); normal acts as stretch in
# flex containers, the engine's default.
LAYOUT_PRELUDE = """
* { align-content: normal; }
html { overflow: hidden; }
head { display: none; }
body { display: flow-root; position: relative; }
"""


def rml_to_html(rml, extra=""):
    dom = xml.dom.minidom.parseString(rml)
    styles = "".join(n.firstChild.data if n.firstChild else "" for n in dom.getElementsByTagName("style"))
    body = dom.getElementsByTagName("body")[0]
    attrs = "".join(' %s="%s"' % (k, v) for k, v in body.attributes.items())
    inner = "".join(serialise(c) for c in body.childNodes)
    return ("<!DOCTYPE html><html><head><style>%s</style><style>%s</style></head><body%s>%s</body></html>"
            % (PRELUDE + extra, css_for_html(styles), attrs, inner))


PAGE_SCRIPT = r"""
const PROPS = %(props)s;
const CASES = %(cases)s;
const EVENTS = %(events)s;
const LAYOUTS = %(layouts)s;
function value(el, p) {
  try { const v = el.computedStyleMap().get(p); if (v !== undefined && v !== null) return String(v); } catch (e) {}
  return getComputedStyle(el).getPropertyValue(p);
}
const out = {styles: {}, events: {}};
for (const [name, html] of Object.entries(CASES)) {
  const frame = document.createElement('iframe');
  frame.style.width = '%(w)dpx'; frame.style.height = '%(h)dpx'; frame.style.border = '0';
  document.body.appendChild(frame);
  void frame.getBoundingClientRect();
  const doc = frame.contentDocument;
  doc.open(); doc.write(html); doc.close();
  // Viewport units need the frame laid out.
  void doc.documentElement.getBoundingClientRect();
  const rows = [];
  const walk = (el) => {
    const values = {};
    for (const p of PROPS) values[p] = value(el, p);
    rows.push({tag: el.tagName.toLowerCase(), id: el.id, values});
    for (const c of el.children) walk(c);
  };
  walk(doc.body);
  out.styles[name] = rows;
  frame.remove();
}
out.boxes = {};
for (const [name, html] of Object.entries(LAYOUTS)) {
  const frame = document.createElement('iframe');
  frame.style.width = '%(w)dpx'; frame.style.height = '%(h)dpx'; frame.style.border = '0';
  document.body.appendChild(frame);
  void frame.getBoundingClientRect();
  const doc = frame.contentDocument;
  doc.open(); doc.write(html); doc.close();
  void doc.documentElement.getBoundingClientRect();
  const boxes = {};
  for (const el of doc.querySelectorAll('[id]')) {
    const r = el.getBoundingClientRect();
    boxes[el.id] = [r.x, r.y, r.width, r.height];
  }
  out.boxes[name] = boxes;
  frame.remove();
}
const phases = {1: 'capture', 2: 'target', 3: 'bubble'};
for (const scenario of EVENTS) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  host.innerHTML = scenario.markup;
  const log = [];
  const listeners = [];
  const byId = (id) => host.querySelector('#' + id);
  const make = (index, spec) => {
    const fn = (ev) => {
      log.push('L' + index + '@' + ev.currentTarget.id + '/' + phases[ev.eventPhase]);
      for (const action of (spec.actions || [])) {
        if (action.do === 'stop') ev.stopPropagation();
        else if (action.do === 'stopImmediate') ev.stopImmediatePropagation();
        else if (action.do === 'remove') { const l = listeners[action.listener]; byId(l.spec.on).removeEventListener(l.spec.type, l.fn, !!l.spec.capture); }
        else if (action.do === 'add') { add(action.listener); }
        else if (action.do === 'readd') {
          const l = listeners[action.listener];
          if (l) byId(l.spec.on).addEventListener(l.spec.type, l.fn, !!l.spec.capture);
          else add(action.listener);
        }
      }
    };
    return fn;
  };
  const add = (index) => {
    const spec = scenario.listeners[index];
    const fn = make(index, spec);
    listeners[index] = {spec, fn};
    byId(spec.on).addEventListener(spec.type, fn, !!spec.capture);
  };
  scenario.listeners.forEach((spec, i) => { if (!spec.deferred) add(i); });
  for (const d of scenario.dispatch) {
    log.push('dispatch ' + d.type + ' -> ' + d.target);
    byId(d.target).dispatchEvent(new Event(d.type, {bubbles: d.bubbles !== false, cancelable: true}));
  }
  out.events[scenario.name] = log;
  host.remove();
}
document.getElementById('out').textContent = JSON.stringify(out);
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    args = parser.parse_args()

    style_dir = os.path.join(args.corpus, "styles")
    cases = {}
    for name in sorted(os.listdir(style_dir)):
        if name.endswith(".rml"):
            with open(os.path.join(style_dir, name), encoding="utf-8") as f:
                cases[name[:-4]] = rml_to_html(f.read())
    layout_dir = os.path.join(args.corpus, "layout")
    layouts = {}
    for name in sorted(os.listdir(layout_dir)):
        if name.endswith(".rml"):
            with open(os.path.join(layout_dir, name), encoding="utf-8") as f:
                layouts[name[:-4]] = rml_to_html(f.read(), LAYOUT_PRELUDE)
    with open(os.path.join(args.corpus, "events.json"), encoding="utf-8") as f:
        events = json.load(f)

    script = PAGE_SCRIPT % {"props": json.dumps(PROPERTIES), "cases": json.dumps(cases), "events": json.dumps(events), "layouts": json.dumps(layouts),
                            "w": VIEWPORT[0], "h": VIEWPORT[1]}
    page = "<!DOCTYPE html><html><body><pre id=\"out\"></pre><script>%s</script></body></html>" % script

    with tempfile.TemporaryDirectory(prefix="rml-oracle-") as tmp:
        page_path = os.path.join(tmp, "oracle.html")
        with open(page_path, "w", encoding="utf-8") as f:
            f.write(page)
        command = [args.chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--disable-extensions", "--user-data-dir=" + os.path.join(tmp, "profile"),
                   "--dump-dom", "file://" + page_path]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    match = re.search(r'<pre id="out">(.*?)</pre>', result.stdout, re.S)
    if result.returncode != 0 or not match or not match.group(1):
        sys.stderr.write("chromium failed (exit %d)\n%s\n" % (result.returncode, result.stderr[-2000:]))
        return 1
    text = match.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
    data = json.loads(text)
    data["properties"] = PROPERTIES
    data["viewport"] = list(VIEWPORT)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1, sort_keys=True)
    print("oracle: %d style cases, %d event scenarios, %d layout cases -> %s"
          % (len(data["styles"]), len(data["events"]), len(data["boxes"]), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
