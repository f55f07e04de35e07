#!/usr/bin/env python3
"""Writes the prompt font: DejaVu Sans renamed to the family "promptfont".

The prompt font of the menus is not packaged here. DejaVu Sans has the code
points the input library uses for controller and key glyphs (arrows, circled
digits, full-width letters, control pictures), so it stands in under the
family name the UI asks for.

The launcher's comic face is made the same way: a Debian comic face under
the family the launcher asks for (the optional FAMILY).

usage: make_promptfont.py SOURCE.ttf OUTPUT.ttf [FAMILY]
"""
import sys

from fontTools.ttLib import TTFont

FAMILY = "promptfont"


def main(source, output, family=FAMILY):
    font = TTFont(source)
    names = font["name"]
    subfamily = names.getDebugName(2) or "Regular"
    renamed = {
        1: family,                       # family
        3: f"{family}-{subfamily}",      # unique id
        4: f"{family} {subfamily}",      # full name
        6: f"{family}-{subfamily}".replace(" ", ""),  # PostScript name
        16: family,                      # typographic family
    }
    # Every platform's record of these ids, so no reader sees the old name.
    for record in list(names.names):
        if record.nameID in renamed:
            record.string = renamed[record.nameID]
    font.save(output)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])
