# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the running Quillpost over the AT-SPI bus as a screen reader does: the
browser's lines with their unread state, then (View pressed through its action)
the viewer's header and the article's text through the text interface. Prints what
it read and exits 0 only when every check held."""
import re
import sys
import time

import pyatspi

DEADLINE = time.monotonic() + 120


def wait_for(find, what):
    while time.monotonic() < DEADLINE:
        found = find()
        if found:
            return found
        time.sleep(0.25)
    sys.exit(f"a11y: no {what} within the time")


def nodes(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(min(node.childCount, 2000)):
        yield from nodes(node.getChildAtIndex(i), depth + 1)


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() in ("quillpost", "qlpst"):
            return app
    return None


app = wait_for(program, "quillpost on the bus")


def named(role, pattern):
    return [n for n in nodes(app) if n.getRoleName() == role and re.fullmatch(pattern, n.name or "")]


articles = wait_for(lambda: named("list", "Articles"), "article list")[0]
lines = wait_for(lambda: [n.name for n in nodes(articles) if n.getRoleName() == "list item"], "lines")
print("browser lines:", lines)
failures = []
if not all(re.fullmatch(r"\d+, \S.*", line) for line in lines):
    failures.append("a line is not read as 'number, topic[, unread]'")
if not any(line.endswith(", unread") for line in lines):
    failures.append("no line is read as unread")

# The keyboard, as the user: Down to a line and Enter views it. Without a window
# manager the program is not told it has the focus, so the keys are sent again
# (a few times at most) until the viewer is there.
text = None
for attempt in range(4):
    for keysym in (0xFF54, 0xFF0D):
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
        time.sleep(0.3)
    waited = time.monotonic() + 10
    while text is None and time.monotonic() < min(waited, DEADLINE):
        found = named("text", "Article text")
        text = found[0] if found else None
        time.sleep(0.25)
    if text is not None:
        break
if text is None:
    sys.exit("a11y: the viewer did not open from the keyboard")
content = text.queryText()
read = content.getText(0, content.characterCount)
print("article text:", repr(read[:80]), "caret", content.caretOffset)
if not read.strip():
    failures.append("the article's text reads empty")
if text.getState().contains(pyatspi.STATE_EDITABLE):
    failures.append("the viewer's text is editable")
topic = [n for n in nodes(app) if n.getRoleName() == "label" and n.description == "Topic"]
print("topic field:", [t.name for t in topic])
if not topic or not topic[0].name.strip():
    failures.append("no Topic field with a value")

for failure in failures:
    print("a11y:", failure)
sys.exit(1 if failures else 0)
