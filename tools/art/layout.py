"""The one description of the faceplate's layout.

Everything is in art pixels (three per design unit). The panel painter, the
sprite renderer and the table writer all read their geometry from here, so
the pictures and ui/SpriteTable.cpp cannot disagree.

The rows in FIXED and the boxes in SET_BOXES are the editor's interface: the
repaint regions and hit regions of the face are built on them. Everything
else (LED positions, glyph shapes, the look of the controls) is derived here.
"""

import math

UNIT = 3  # art pixels per design unit
PANEL_W, PANEL_H = 832 * UNIT, 536 * UNIT
ATLAS_W, ATLAS_H = 3072, 1020


def du(v):
    """Design units to art pixels."""
    return v * UNIT


# ---------------------------------------------------------------------------
# Rows the face relies on: (width, height, destX, destY) in art pixels.

FIXED = {
    ("frequencyGlowSprite", 0): (619, 618, 964, 433),
    ("dryWetGlowSprite", 0): (408, 408, 1890, 383),
    ("reductionThumbSprites", 0): (254, 203, 277, 897),
    ("reductionThumbSprites", 1): (169, 114, 306, 971),
    ("reductionPointSprite", 0): (48, 48, 412, 1167),
    ("splitLampSprite", 0): (33, 34, 1599, 1393),
    ("hqLampSprite", 0): (33, 34, 2179, 1392),
    ("bypassOnSprite", 0): (72, 64, 2179, 158),
    ("bypassOffSprite", 0): (72, 64, 2227, 158),
    ("listenModeSprites", 0): (180, 109, 1844, 985),
    ("listenModeSprites", 1): (171, 109, 2008, 985),
    ("listenModeSprites", 2): (183, 109, 2162, 985),
    ("listenTypeSprites", 0): (259, 111, 1843, 1110),
    ("listenTypeSprites", 1): (267, 111, 2077, 1110),
    ("responseSprites", 0): (150, 113, 150, 1362),
    ("responseSprites", 1): (131, 113, 267, 1362),
    ("responseSprites", 2): (139, 113, 381, 1362),
    ("speedSprites", 0): (134, 113, 745, 1361),
    ("speedSprites", 1): (130, 113, 862, 1361),
    ("speedSprites", 2): (130, 113, 975, 1361),
    ("speedSprites", 3): (127, 113, 1088, 1361),
    ("speedSprites", 4): (137, 113, 1197, 1361),
    ("frequencyLedSprites", 0): (51, 51, 1061, 913),
    ("frequencyLedSprites", 15): (51, 51, 1250, 445),
    ("frequencyLedSprites", 30): (51, 51, 1436, 911),
    ("dryWetLedSprites", 0): (50, 50, 1960, 687),
    ("dryWetLedSprites", 10): (51, 51, 2067, 396),
    ("dryWetLedSprites", 20): (51, 50, 2177, 687),
    ("meterLedSprites", 0): (45, 33, 135, 460),
    ("meterLedSprites", 19): (47, 33, 134, 1005),
    # digit sets: (set name, set index, digit)
    ("reductionDigitSets", 1, 0): (99, 112, 359, 1106),
    ("reductionDigitSets", 1, 1): (70, 104, 388, 1113),
    ("reductionDigitSets", 2, 0): (96, 106, 419, 1111),
    ("reductionDigitSets", 2, 1): (70, 104, 445, 1113),
    ("frequencyDigitSets", 0, 1): (69, 102, 1109, 1112),
    ("frequencyDigitSets", 1, 0): (95, 108, 1140, 1108),
    ("frequencyDigitSets", 2, 0): (95, 108, 1197, 1108),
    ("frequencyDigitSets", 3, 0): (96, 108, 1254, 1108),
    ("peakDigitSets", 0, 0): (61, 83, 97, 1125),
    ("peakDigitSets", 1, 0): (66, 83, 132, 1125),
    ("peakDigitSets", 2, 0): (54, 83, 172, 1125),
    ("dryWetDigitSets", 0, 1): (56, 84, 2037, 807),
    ("dryWetDigitSets", 1, 0): (77, 92, 2060, 802),
    ("dryWetDigitSets", 2, 0): (77, 91, 2103, 803),
}

# Destination boxes in design units (x, y, w, h) of each set or digit set.
SET_BOXES = {
    "frequencyLedSprites": (326, 148, 197, 174),
    "frequencyGlowSprite": (321, 144, 207, 207),
    "dryWetLedSprites": (635, 132, 125, 114),
    "dryWetGlowSprite": (630, 127, 136, 137),
    "meterLedSprites": (44, 153, 17, 193),
    ("reductionThumbSprites", 0): (92, 299, 85, 68),
    ("reductionThumbSprites", 1): (102, 323, 57, 39),
    ("reductionDigitSets", 1): (119, 368, 34, 38),
    ("reductionDigitSets", 2): (139, 370, 33, 36),
    "reductionPointSprite": (137, 389, 17, 16),
    ("frequencyDigitSets", 0): (369, 370, 24, 35),
    ("frequencyDigitSets", 1): (380, 369, 32, 37),
    ("frequencyDigitSets", 2): (399, 369, 32, 37),
    ("frequencyDigitSets", 3): (418, 369, 32, 37),
    ("peakDigitSets", 0): (32, 375, 21, 28),
    ("peakDigitSets", 1): (44, 375, 22, 28),
    ("peakDigitSets", 2): (57, 375, 19, 28),
    ("dryWetDigitSets", 0): (679, 269, 19, 28),
    ("dryWetDigitSets", 1): (686, 267, 27, 31),
    ("dryWetDigitSets", 2): (701, 267, 26, 31),
    "listenModeSprites": (614, 328, 168, 37),
    "listenTypeSprites": (614, 370, 168, 37),
    "responseSprites": (50, 454, 124, 38),
    "speedSprites": (248, 453, 197, 39),
    "splitLampSprite": (533, 464, 11, 12),
    "hqLampSprite": (726, 464, 12, 12),
    "bypassOnSprite": (726, 52, 25, 22),
    "bypassOffSprite": (742, 52, 25, 22),
}

# ---------------------------------------------------------------------------
# Controls the mouse finds (design units), which the drawn controls must fill.

FREQ_KNOB = (du(424.48), du(247.24))
DRYWET_KNOB = (du(697.82), du(195.6))
FADER_SLOT = (du(128.4), du(147.2), du(11.8), du(201.2))  # x, y, w, h; ends fully round
FADER_TRAVEL = du(190.4)  # the cap moves this far up from 0 dB to 20 dB
BYPASS_HIT = (du(720.8), du(52.6), du(776.6), du(74))  # left, top, right, bottom

# Button rows: (sprite set, labels, hit rectangles x, y, w, h in design units).
BUTTON_ROWS = [
    ("listenModeSprites", ["AUTO", "ON", "OFF"],
     [(618.2, 332, 53, 29), (672.8, 332, 49.8, 29), (724.2, 332, 53.6, 29)]),
    ("listenTypeSprites", ["@invert", "FILTER"],
     [(617.8, 373.6, 79.2, 29.8), (698.6, 373.6, 79.2, 29.8)]),
    ("responseSprites", ["O", "V", "X"],
     [(53.4, 457.6, 37.6, 30.4), (92.6, 457.6, 36.4, 30.4), (130.6, 457.6, 39.2, 30.4)]),
    ("speedSprites", ["+6", "+3", "0", "-3", "-6"],
     [(252, 457.4, 37.4, 30.4), (291, 457.4, 36, 30.4), (328.6, 457.4, 36, 30.4),
      (366.2, 457.4, 35, 30.4), (402.8, 457.4, 38.4, 30.4)]),
]
# Latching switches with a lamp: (lamp sprite, label, hit rectangle in design units).
SWITCHES = [
    ("splitLampSprite", "BAND-SPLIT", (519.6, 457, 79.4, 29.6)),
    ("hqLampSprite", "HQ", (712.6, 456.2, 73.8, 29.6)),
]


def hit_px(rect):
    x, y, w, h = rect
    return du(x), du(y), du(w), du(h)


# ---------------------------------------------------------------------------
# LED rings. The positions are laid on a circle through the three fixed LEDs
# of each ring, pulled in a little at the sides (the rings are a touch
# narrower than tall), at evenly spaced angles between the end LEDs.

def _circle_through(points):
    (x1, y1), (x2, y2), (x3, y3) = points
    d = 2 * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2))
    ux = ((x1 * x1 + y1 * y1) * (y2 - y3) + (x2 * x2 + y2 * y2) * (y3 - y1) + (x3 * x3 + y3 * y3) * (y1 - y2)) / d
    uy = ((x1 * x1 + y1 * y1) * (x3 - x2) + (x2 * x2 + y2 * y2) * (x1 - x3) + (x3 * x3 + y3 * y3) * (x2 - x1)) / d
    return ux, uy, math.hypot(x1 - ux, y1 - uy)


class Ring:
    def __init__(self, name, count, size, squeeze, lens_r, pipe_r, knob_r, cap_r):
        self.name, self.count = name, count
        fixed = {i: FIXED[(name, i)] for i in (0, count // 2, count - 1)}
        centres = [(x + w / 2, y + h / 2) for i, (w, h, x, y) in sorted(fixed.items())]
        self.cx, self.cy, self.r = _circle_through(centres)
        first, last = centres[0], centres[-1]
        self.a0 = math.atan2(first[0] - self.cx, self.cy - first[1])
        self.a1 = math.atan2(last[0] - self.cx, self.cy - last[1])
        self.lens_r, self.pipe_r, self.knob_r, self.cap_r = lens_r, pipe_r, knob_r, cap_r
        self.rects = []
        for i in range(count):
            if i in fixed:
                self.rects.append(fixed[i])
                continue
            a = self.a0 + (self.a1 - self.a0) * i / (count - 1)
            r = self.r - squeeze * math.sin(a) ** 2
            x = self.cx + r * math.sin(a)
            y = self.cy - r * math.cos(a)
            self.rects.append((size, size, int(round(x - size / 2)), int(round(y - size / 2))))

    def led_centre(self, i):
        w, h, x, y = self.rects[i]
        return x + w / 2, y + h / 2


FREQ_RING = Ring("frequencyLedSprites", 31, 51, squeeze=3.0,
                 lens_r=du(3.3), pipe_r=du(79.5), knob_r=du(69), cap_r=du(55))
DRYWET_RING = Ring("dryWetLedSprites", 21, 51, squeeze=3.5,
                   lens_r=du(3.1), pipe_r=du(45.5), knob_r=du(38.5), cap_r=du(30.5))

# ---------------------------------------------------------------------------
# Gain-reduction meter: 20 bars from the top (0 dB) down to -20 dB.

METER_X = 157.5  # centre line of the bars
METER_LENS = (34, 19)  # lit and unlit lens, w x h


def meter_rects():
    rects = []
    for i in range(20):
        if ("meterLedSprites", i) in FIXED:
            rects.append(FIXED[("meterLedSprites", i)])
            continue
        y = int(round(460 + i * (1005 - 460) / 19))
        # the red bars at the foot glow a pixel further
        rects.append((47, 33, 134, y) if i >= 16 else (45, 33, 135, y))
    return rects


METER_RECTS = meter_rects()


def meter_colour(i):
    """Lit colour of bar i: amber at the top, orange, red at the foot."""
    if i >= 16:
        return (1.0, 0.16, 0.10)
    if i >= 11:
        return (1.0, 0.45, 0.08)
    return (1.0, 0.72, 0.16)


# ---------------------------------------------------------------------------
# Seven-segment readouts.

SEGMENTS_OF_DIGIT = {
    0: "abcdef", 1: "bc", 2: "abged", 3: "abgcd", 4: "fgbc",
    5: "afgcd", 6: "afgedc", 7: "abc", 8: "abcdefg", 9: "abcdfg",
}


class GlyphStyle:
    """Shape of the digits of one readout, in art pixels: body width w and
    height h before slanting, segment thickness t, gap between segments,
    slant (x shift per pixel of height), glow margin, point radius and gap."""

    def __init__(self, w, h, t, gap, slant, glow, point_r, point_gap):
        self.w, self.h, self.t, self.gap, self.slant = w, h, t, gap, slant
        self.glow, self.point_r, self.point_gap = glow, point_r, point_gap
        self.point_glow = round(glow * 0.7)


class Cell:
    """One digit position. right: x of the glyph's rightmost point (the top of
    segment b); base: y of the bottom of segment d."""

    def __init__(self, style, right, base, digits, point=False):
        self.style, self.right, self.base = style, right, base
        self.digits, self.point = digits, point
        s = style
        self.x0 = right - s.w - s.slant * (s.h - s.t - s.gap)
        self.y0 = base - s.h

    def to_xy(self, u, v):
        s = self.style
        return self.x0 + u + s.slant * (s.h - v), self.y0 + v

    def segment(self, name):
        """The hexagon of one segment as panel points."""
        s = self.style
        h, g, w, hh = s.t / 2, s.gap, s.w, s.h
        if name in "agd":
            vc = {"a": h, "g": hh / 2, "d": hh - h}[name]
            u1, u2 = h + g, w - h - g
            pts = [(u1, vc), (u1 + h, vc - h), (u2 - h, vc - h), (u2, vc), (u2 - h, vc + h), (u1 + h, vc + h)]
        else:
            uc = w - h if name in "bc" else h
            v1, v2 = (h + g, hh / 2 - g) if name in "bf" else (hh / 2 + g, hh - h - g)
            pts = [(uc, v1), (uc + h, v1 + h), (uc + h, v2 - h), (uc, v2), (uc - h, v2 - h), (uc - h, v1 + h)]
        return [self.to_xy(u, v) for u, v in pts]

    def point_centre(self):
        s = self.style
        # right of the foot of segment c, sitting on the base line
        cx, _ = self.to_xy(s.w, s.h - s.t - s.gap)
        return cx + s.point_gap + s.point_r, self.base - s.point_r

    def lit_bounds(self, segments, point):
        """Smallest integer rectangle (x0, y0, x1, y1) holding the lit shape and its glow."""
        xs, ys = [], []
        for name in segments:
            for x, y in self.segment(name):
                xs += [x - self.style.glow, x + self.style.glow]
                ys += [y - self.style.glow, y + self.style.glow]
        if point:
            px, py = self.point_centre()
            e = self.style.point_r + self.style.point_glow
            xs += [px - e, px + e]
            ys += [py - e, py + e]
        return math.floor(min(xs)), math.floor(min(ys)), math.ceil(max(xs)), math.ceil(max(ys))


LARGE = GlyphStyle(w=40, h=66, t=12, gap=2, slant=0.22, glow=20, point_r=6, point_gap=2)
MEDIUM = GlyphStyle(w=30, h=56, t=9, gap=1.8, slant=0.22, glow=16, point_r=4.5, point_gap=3)
SMALL = GlyphStyle(w=23, h=44, t=7, gap=1.4, slant=0.22, glow=10, point_r=3.6, point_gap=2.5)

ALL_DIGITS = list(range(10))

# Each readout: digit sets in order; None for a set that never shows a digit.
READOUTS = {
    "reductionDigitSets": [
        None,
        Cell(LARGE, 438, 1197, ALL_DIGITS),
        Cell(LARGE, 495, 1197, ALL_DIGITS),
    ],
    "frequencyDigitSets": [
        Cell(LARGE, 1158, 1195, [1]),
        Cell(LARGE, 1215, 1195, ALL_DIGITS, point=True),
        Cell(LARGE, 1272, 1195, ALL_DIGITS),
        Cell(LARGE, 1329, 1195, ALL_DIGITS),
    ],
    # the hundreds of the peak readout show 1 to 9 from 10.0 dB up; the 0 is
    # carried as well (196 sprites in all), though the face never draws it
    "peakDigitSets": [
        Cell(SMALL, 144, 1188.5, ALL_DIGITS),
        Cell(SMALL, 180, 1188.5, ALL_DIGITS, point=True),
        Cell(SMALL, 216, 1188.5, ALL_DIGITS),
    ],
    "dryWetDigitSets": [
        Cell(MEDIUM, 2077, 876.5, [1]),
        Cell(MEDIUM, 2120.5, 876.5, ALL_DIGITS, point=True),
        Cell(MEDIUM, 2164, 876.5, ALL_DIGITS),
    ],
}

# The Reduction readout's separate point and its printed minus.
REDUCTION_POINT = (436.0, 1191.0)
REDUCTION_MINUS = (338.0, 372.0)  # x range of the printed minus, on the cells' middle line

DIGIT_COLOUR = (1.0, 0.56, 0.16)  # lit segments: warm amber
LED_COLOUR = (0.35, 0.72, 1.0)  # ring LEDs: cool blue


def digit_rect(name, set_index, digit):
    cell = READOUTS[name][set_index]
    key = (name, set_index, digit)
    if cell is None or digit not in cell.digits:
        return None
    x0, y0, x1, y1 = cell.lit_bounds(SEGMENTS_OF_DIGIT[digit], cell.point)
    if key in FIXED:
        w, h, x, y = FIXED[key]
        assert x <= x0 and y <= y0 and x + w >= x1 and y + h >= y1, (key, (x0, y0, x1, y1), FIXED[key])
        return FIXED[key]
    return (x1 - x0, y1 - y0, x0, y0)


def point_rect():
    w, h, x, y = FIXED[("reductionPointSprite", 0)]
    e = LARGE.point_r + LARGE.point_glow
    px, py = REDUCTION_POINT
    assert x <= px - e and y <= py - e and x + w >= px + e and y + h >= py + e
    return FIXED[("reductionPointSprite", 0)]


# ---------------------------------------------------------------------------
# The list of every sprite: (set name, index in set, rect, kind, detail).
# Digit sets are flattened set by set, 11 entries each.

SET_ORDER = [
    "frequencyLedSprites", "frequencyGlowSprite", "dryWetLedSprites", "dryWetGlowSprite",
    "meterLedSprites", "reductionThumbSprites", "reductionDigitSets", "reductionPointSprite",
    "frequencyDigitSets", "peakDigitSets", "dryWetDigitSets", "listenModeSprites",
    "listenTypeSprites", "responseSprites", "speedSprites", "splitLampSprite", "hqLampSprite",
    "bypassOnSprite", "bypassOffSprite",
]


def sprites():
    """Every entry of the table in order: dicts with name, index, rect (w, h, x, y) or
    None for a blank entry, and what to render."""
    out = []

    def add(name, index, rect, kind, **detail):
        out.append(dict(name=name, index=index, rect=rect, kind=kind, **detail))

    for name in SET_ORDER:
        if name in ("frequencyLedSprites", "dryWetLedSprites"):
            ring = FREQ_RING if name.startswith("frequency") else DRYWET_RING
            for i, rect in enumerate(ring.rects):
                add(name, i, rect, "led", ring=ring, led=i)
        elif name in ("frequencyGlowSprite", "dryWetGlowSprite"):
            ring = FREQ_RING if name.startswith("frequency") else DRYWET_RING
            add(name, 0, FIXED[(name, 0)], "glow", ring=ring)
        elif name == "meterLedSprites":
            for i, rect in enumerate(METER_RECTS):
                add(name, i, rect, "meter", bar=i)
        elif name == "reductionThumbSprites":
            add(name, 0, FIXED[(name, 0)], "capShadow")
            add(name, 1, FIXED[(name, 1)], "cap")
        elif name in READOUTS:
            for s, cell in enumerate(READOUTS[name]):
                for d in range(11):
                    rect = digit_rect(name, s, d) if d < 10 else None
                    add(name, s * 11 + d, rect, "digit", cell=cell, digit=d)
        elif name == "reductionPointSprite":
            add(name, 0, point_rect(), "point")
        elif name in ("listenModeSprites", "listenTypeSprites", "responseSprites", "speedSprites"):
            row = next(r for r in BUTTON_ROWS if r[0] == name)
            for i in range(len(row[2])):
                add(name, i, FIXED[(name, i)], "button", row=name, button=i)
        elif name in ("splitLampSprite", "hqLampSprite"):
            add(name, 0, FIXED[(name, 0)], "lamp", switch=name)
        else:
            add(name, 0, FIXED[(name, 0)], "lever", left=(name == "bypassOnSprite"))
    return out


def set_length(name):
    return {"frequencyLedSprites": 31, "dryWetLedSprites": 21, "meterLedSprites": 20,
            "reductionThumbSprites": 2, "reductionDigitSets": 33, "frequencyDigitSets": 44,
            "peakDigitSets": 33, "dryWetDigitSets": 33, "listenModeSprites": 3,
            "listenTypeSprites": 2, "responseSprites": 3, "speedSprites": 5}.get(name, 1)


def box_of(rects):
    """What the face's boundsOfSprites gives for a run: design units, integer."""
    boxes = [(math.floor(x / 3), math.floor(y / 3), math.ceil((x + w) / 3), math.ceil((y + h) / 3))
             for (w, h, x, y) in rects if rects and w > 0]
    if not boxes:
        return (0, 0, 0, 0)
    x0 = min(b[0] for b in boxes)
    y0 = min(b[1] for b in boxes)
    x1 = max(b[2] for b in boxes)
    y1 = max(b[3] for b in boxes)
    return (x0, y0, x1 - x0, y1 - y0)


def check(table):
    """Raises when the table strays from the fixed rows or boxes."""
    by_name = {}
    for e in table:
        by_name.setdefault(e["name"], []).append(e)
    for name in SET_ORDER:
        assert len(by_name[name]) == set_length(name), name
    for key, want in FIXED.items():
        if len(key) == 3:
            e = by_name[key[0]][key[1] * 11 + key[2]]
        else:
            e = by_name[key[0]][key[1]]
        assert e["rect"] == want, (key, e["rect"], want)
    for key, want in SET_BOXES.items():
        if isinstance(key, tuple):
            entries = by_name[key[0]]
            entries = entries[key[1] * 11:(key[1] + 1) * 11] if key[0] in READOUTS else [entries[key[1]]]
        else:
            entries = by_name[key]
        got = box_of([e["rect"] for e in entries if e["rect"]])
        assert got == want, (key, got, want)
    lit = [e for e in table if e["rect"]]
    assert len(lit) == 196, len(lit)
    for e in lit:
        w, h, x, y = e["rect"]
        assert w > 0 and h > 0 and x >= 0 and y >= 0 and x + w <= PANEL_W and y + h <= PANEL_H, e["name"]
