#!/usr/bin/env python3
"""Writes the stroke-font tables of the overlay layer (src/overlay/fonts.cpp).

Reads three Hershey fonts in the .jhf form that Debian's hershey-fonts-data
package ships and turns them into the library's encoding: one 16-bit word per
vertex, y in bits 1-6, x in bits 7-12, pen in bit 13 (0 moves, 1 draws).

  greek  <- greekc.jhf   complex Greek, letters chosen by sound (GREEK_BY_SOUND)
  futura <- futural.jhf  simplex roman
  times  <- timesr.jhf   complex roman
  roman  <- futural.jhf  again, fitted into a fixed-pitch cell

The Hershey fonts keep the baseline at y = 9 and capitals at y = -12 with y
growing downward; here they get y upward, baseline 7, capitals 28,
descenders 0, and x counted from the glyph's left bound.  Each glyph ends
with the word 0.  A width-table entry is the Hershey width (right minus left
bound) plus 5.

The roman font is a fixed-pitch cell of x 0..27, y 0..37: baseline 8,
capitals 35, each glyph centred on x = 11 and ending with a pen-0 move to
the right end of the cell's baseline.

Usage: gen_fonts.py [hershey-dir] [output]; standard library only.
"""
import os
import sys

FIRST, COUNT = 32, 95  # printable ASCII, glyph c = code - 32


def read_jhf(path):
    """Returns COUNT glyphs as (left, right, strokes), strokes a list of
    vertex lists in Hershey coordinates."""
    with open(path, encoding="ascii") as f:
        text = f.read().split("\n")
    glyphs = []
    i = 0
    while len(glyphs) < COUNT:
        line = text[i]
        i += 1
        if not line.strip():
            continue
        npairs = int(line[5:8])
        body = line[8:]
        # A long glyph may continue on the following lines.
        while len(body) < 2 * npairs:
            body += text[i]
            i += 1
        body = body[: 2 * npairs]
        left, right = ord(body[0]) - ord("R"), ord(body[1]) - ord("R")
        strokes, cur = [], []
        for k in range(2, len(body), 2):
            pair = body[k : k + 2]
            if pair == " R":
                if cur:
                    strokes.append(cur)
                cur = []
                continue
            cur.append((ord(pair[0]) - ord("R"), ord(pair[1]) - ord("R")))
        if cur:
            strokes.append(cur)
        glyphs.append((left, right, strokes))
    return glyphs


# greekc.jhf holds the Greek alphabet on a..x in alphabetical order (a alpha,
# b beta, c gamma, ...).  Letters here select Greek letters by sound, the
# way astronomers write them: g gamma, l lambda, y eta, c xi, q psi, w omega
# and so on.  GREEK_BY_SOUND[k] is the Latin letter of the k-th Greek
# letter; j and v keep what the file has there.
GREEK_BY_SOUND = "abgdezyhiklmncoprstufxqw"


def greek_by_sound(glyphs):
    out = list(glyphs)
    for base in ("a", "A"):
        for k, latin in enumerate(GREEK_BY_SOUND):
            letter = latin if base == "a" else latin.upper()
            out[ord(letter) - FIRST] = glyphs[ord(base) + k - FIRST]
    return out


def word(x, y, pen):
    if not (0 <= x < 64 and 0 <= y < 64):
        raise ValueError(f"grid point ({x}, {y}) outside 0..63")
    return y | (x << 6) | (pen << 12)


def encode(strokes, fit):
    words = []
    for stroke in strokes:
        for k, (hx, hy) in enumerate(stroke):
            x, y = fit(hx, hy)
            words.append(word(x, y, 0 if k == 0 else 1))
    return words


def hershey_font(glyphs):
    index, widths, table = [], [], []
    for left, right, strokes in glyphs:
        index.append(len(table) + 1)
        widths.append(right - left + 5)
        words = encode(strokes, lambda hx, hy, left=left: (hx - left, 16 - hy))
        if not words:
            words = [word(0, 0, 0)]  # a blank glyph still starts with a move
        table += words + [0]
    index.append(len(table) + 1)
    return index, widths, table


def roman_y(hy):
    """Hershey y (down, baseline 9, capitals -12) into the roman cell."""
    up = 9 - hy
    if up >= 0:
        y = 8 + up * 27 / 21 if up <= 21 else 35 + (up - 21) * 0.5
    else:
        y = 8 + up * 8 / 7  # descenders down to 0
    return min(37, max(0, round(y)))


def roman_font(glyphs):
    index, table = [], []
    for left, right, strokes in glyphs:
        index.append(len(table) + 1)
        centre = (left + right) / 2

        def fit(hx, hy, centre=centre):
            return min(27, max(0, round(11 + (hx - centre) * 1.1))), roman_y(hy)

        words = encode(strokes, fit)
        if not words:
            words = [word(0, 8, 0)]
        table += words + [word(27, 8, 0)]
    index.append(len(table) + 1)
    return index, table


def c_array(kind, name, values):
    lines = []
    for k in range(0, len(values), 10):
        lines.append("    " + ", ".join(str(v) for v in values[k : k + 10]) + ",")
    return f"const {kind} {name}[{len(values)}] = {{\n" + "\n".join(lines) + "\n};\n"


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/hershey-fonts"
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(top, "src/overlay/fonts.cpp")
    futura = read_jhf(os.path.join(src, "futural.jhf"))
    fonts = {
        "greek": hershey_font(greek_by_sound(read_jhf(os.path.join(src, "greekc.jhf")))),
        "futura": hershey_font(futura),
        "times": hershey_font(read_jhf(os.path.join(src, "timesr.jhf"))),
    }
    chridx, chrtab = roman_font(futura)
    parts = [
        "// Stroke-font tables of the overlay layer, written by tools/gen_fonts.py\n"
        "// (make fonts); do not edit.  The glyphs are the public-domain Hershey\n"
        "// fonts (A. V. Hershey, U.S. National Bureau of Standards) in the .jhf\n"
        "// files of Debian's hershey-fonts-data package: greekc.jhf (greek),\n"
        "// futural.jhf (futura, and the fixed-pitch roman fitted from it) and\n"
        "// timesr.jhf (times).\n",
        '#include "overlay/fonts.h"\n',
        "namespace vok::overlay {\n",
        c_array("short", "chridx", chridx),
        c_array("short", "chrtab", chrtab),
    ]
    names = {"greek": ("gchidx", "gchwid", "gchtab"),
             "futura": ("futidx", "futwid", "futtab"),
             "times": ("timidx", "timwid", "timestab")}
    sizes = {"chrtab": len(chrtab)}
    for font, (idx, wid, tab) in names.items():
        index, widths, table = fonts[font]
        parts += [c_array("short", idx, index), c_array("short", wid, widths + [0]),
                  c_array("short", tab, table)]
        sizes[tab] = len(table)
    # The four fonts by code, for the renderer and the measurer.
    parts.append("const Font font_tables[4] = {\n"
                 f"    {{chridx, nullptr, chrtab, {sizes['chrtab']}}},\n"
                 f"    {{gchidx, gchwid, gchtab, {sizes['gchtab']}}},\n"
                 f"    {{futidx, futwid, futtab, {sizes['futtab']}}},\n"
                 f"    {{timidx, timwid, timestab, {sizes['timestab']}}},\n"
                 "};\n")
    parts.append("}  // namespace vok::overlay\n")
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(parts))


if __name__ == "__main__":
    main()
