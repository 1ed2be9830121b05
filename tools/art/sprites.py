"""The lit and moving parts, each drawn into its own rectangle at its place on
the panel (panel coordinates), as straight RGBA floats."""

import math

import numpy as np

import layout as L
import paint as P
import panel
import raster as R


def _edge_fade(a, margin=4.0):
    """Takes a glow's last traces smoothly to nothing at the sprite's border."""
    h, w = a.shape[:2]
    ys = np.minimum(np.arange(h) + 0.5, h - np.arange(h) - 0.5)
    xs = np.minimum(np.arange(w) + 0.5, w - np.arange(w) - 0.5)
    fy = R.smoothstep(0.0, margin, ys)[:, None]
    fx = R.smoothstep(0.0, margin, xs)[None, :]
    a *= (fy * fx)[..., None]
    return a


def _region(rect, pad=0):
    w, h, x, y = rect
    return R.Region(x, y, w, h).grown(pad)


def _cut(work, region, arr):
    ys, xs = work.crop_of(region)
    return arr[ys, xs]


def _lit_shape(rect, draw, colour, sigma, strength, hot, pad=40):
    """A lit shape with its halo, rendered with room around it and cut to rect."""
    region = _region(rect)
    work = region.grown(pad)
    m = P.fill_mask(work, draw)
    layer = R.gauss(P.glow_layer(m, colour, sigma, strength, hot=hot), panel.PREFILTER)
    return _edge_fade(_cut(work, region, layer))


def led(entry):
    ring = entry["ring"]
    lx, ly = ring.led_centre(entry["led"])
    r = ring.lens_r + 0.6
    out = _lit_shape(entry["rect"], lambda c: P.circle(c, lx, ly, r), L.LED_COLOUR, 4.2, 0.95, hot=0.75)
    # the dome of the lens keeps its glint
    region = _region(entry["rect"])
    spot = P.fill_mask(region, lambda c: P.circle(c, lx - r * 0.32, ly - r * 0.36, r * 0.3))
    P.lighten(out, R.blur(spot, 1.0), 0.5)
    return out


def glow(entry):
    ring = entry["ring"]
    region = _region(entry["rect"])
    X, Y = region.grid()
    d = np.hypot(X - ring.cx, Y - ring.cy)
    width = ring.r * 0.085
    # the LEDs' own halo follows their arc and fades out across the gap at the foot
    from_top = np.abs(np.arctan2(X - ring.cx, ring.cy - Y))
    ends = max(abs(ring.a0), abs(ring.a1))
    arc = R.smoothstep(ends + 0.35, ends + 0.02, from_top)
    halo = 0.30 * np.exp(-((d - ring.r) / width) ** 2) * arc
    # the light pipe glows along its whole circle
    pw = L.du(2.2) / 2
    pipe = R.smoothstep(pw + 0.8, pw - 0.8, np.abs(d - ring.pipe_r))
    pipe_halo = 0.35 * np.exp(-((d - ring.pipe_r) / (width * 0.45)) ** 2)
    a = np.clip(1 - (1 - halo) * (1 - pipe_halo) * (1 - pipe * 0.85), 0, 1)
    hot = pipe * 0.5
    out = np.zeros(a.shape + (4,), np.float32)
    for i in range(3):
        out[..., i] = a * (L.LED_COLOUR[i] + (1 - L.LED_COLOUR[i]) * hot)
    out[..., 3] = a
    # fade towards the rectangle's circle so that no edge ever shows
    rmax = min(region.w, region.h) / 2
    out *= R.smoothstep(rmax, rmax - 10, d)[..., None]
    return out


def meter(entry):
    i = entry["bar"]
    w, h, x, y = entry["rect"]
    lw, lh = L.METER_LENS
    cy = y + h / 2

    def draw(c):
        P.rounded_rect(c, L.METER_X - lw / 2 - 0.5, cy - lh / 2 - 0.5, lw + 1, lh + 1, 3)
    return _lit_shape(entry["rect"], draw, L.meter_colour(i), 2.2, 0.9, hot=0.18)


def digit(entry):
    cell = entry["cell"]
    segs = L.SEGMENTS_OF_DIGIT[entry["digit"]]

    def draw(c):
        for s in segs:
            P.polygon(c, cell.segment(s))
        if cell.point:
            P.circle(c, *cell.point_centre(), cell.style.point_r)
    return _lit_shape(entry["rect"], draw, L.DIGIT_COLOUR, cell.style.glow / 3.2, 0.55, hot=0.35)


def point(entry):
    return _lit_shape(entry["rect"], lambda c: P.circle(c, *L.REDUCTION_POINT, L.LARGE.point_r),
                      L.DIGIT_COLOUR, L.LARGE.glow / 3.2, 0.55, hot=0.35)


def lamp(entry):
    w, h, x, y = entry["rect"]
    cx, cy = x + w / 2, y + h / 2
    out = _lit_shape(entry["rect"], lambda c: P.circle(c, cx, cy, panel.LAMP_R + 0.5), (1.0, 0.55, 0.12), 2.6, 0.9, hot=0.7)
    spot = P.fill_mask(_region(entry["rect"]), lambda c: P.circle(c, cx - 2.2, cy - 2.4, 2.2))
    P.lighten(out, R.blur(spot, 0.8), 0.45)
    return out


# ---------------------------------------------------------------------------
# Fader cap

CAP_BODY = (341.0, 982.0, 465.0, 1074.0)  # x0, y0, x1, y1 at 0 dB; its middle line marks the value


def _cap_mask(region, dy=0):
    x0, y0, x1, y1 = CAP_BODY
    return P.fill_mask(region, lambda c: P.rounded_rect(c, x0, y0 + dy, x1 - x0, y1 - y0, 7))


def cap_shadow(entry):
    region = _region(entry["rect"])
    work = region.grown(40)
    m = _cap_mask(work)
    s = R.blur(R.shift(m, 2, 6), 6.5) * 0.72 + R.blur(R.shift(m, 1, 2), 2.0) * 0.4
    s = np.clip(s, 0, 1)
    out = np.zeros(s.shape + (4,), np.float32)
    out[..., 3] = s
    return _edge_fade(_cut(work, region, out), 6)


def cap(entry):
    region = _region(entry["rect"])
    x0, y0, x1, y1 = CAP_BODY
    m = _cap_mask(region)
    X, Y = region.grid()
    mid = (y0 + y1) / 2
    inside = -P.rounded_rect_distance(X, Y, x0, y0, x1, y1, 7)
    # rounded chamfer all round, a dished top, ribs above and below the middle band
    z = 7.0 * np.sqrt(np.clip(inside / 7.0, 0, 1))
    dish = ((Y - mid) / ((y1 - y0) / 2)) ** 2
    z += 5.0 * dish
    band = R.smoothstep(9, 13, np.abs(Y - mid))
    z += 1.4 * np.sin((Y - mid) / 10.5 * 2 * math.pi) * band * R.smoothstep(6, 10, inside)
    v = P.shade_height(z, 0.58, ambient=0.22, highlight=0.35, highlight_power=16)
    # a touch of horizontal grain in the metal
    streak = np.sin(X * 0.9 + np.sin(Y * 0.37) * 3) * 0.012
    v = np.clip(v + streak, 0, 1)
    col = np.stack([v * 0.96, v * 0.98, v * 1.02, np.ones_like(v)], -1)
    out = col * m[..., None]
    # the blue line on the value mark, inlaid in the middle band
    line = P.fill_mask(region, lambda c: c.rectangle(x0 + 6, mid - 2.5, x1 - x0 - 12, 5)) * m
    R.over(out, R.solid(line, (0.16, 0.52, 1.0)))
    P.lighten(out, np.clip(line - R.shift(line, 0, 2), 0, 1), 0.3)
    return R.unpremultiply(R.gauss(out, panel.PREFILTER))


# ---------------------------------------------------------------------------
# Bypass lever

LEVER = (52.0, 38.0)  # body w x h; centred in its sprite across, set at y 189


def lever(entry):
    w, h, x, y = entry["rect"]
    region = _region(entry["rect"])
    work = region.grown(30)
    bw, bh = LEVER
    cx, cy = x + w / 2, 189.0
    bx0, by0 = cx - bw / 2, cy - bh / 2
    m = P.fill_mask(work, lambda c: P.rounded_rect(c, bx0, by0, bw, bh, 6))
    out = np.zeros((work.h, work.w, 4), np.float32)
    s = np.clip(R.blur(R.shift(m, 1, 5), 3.0) * 0.75, 0, 1)
    out[..., 3] = s
    X, Y = work.grid()
    t = (Y - by0) / bh
    base = 0.30 - 0.16 * t
    # vertical grip ribs across the face
    ribs = np.cos(((X - bx0) / 6.0) * 2 * math.pi)
    inside = R.smoothstep(bx0 + 5, bx0 + 8, X) * R.smoothstep(bx0 + bw - 5, bx0 + bw - 8, X)
    base = base + 0.05 * ribs * inside * R.smoothstep(by0 + 5, by0 + 9, Y) * R.smoothstep(by0 + bh - 5, by0 + bh - 9, Y)
    body = np.stack([base * 0.96, base * 0.98, base, np.ones_like(base)], -1) * m[..., None]
    R.over(out, body)
    P.bevel_edges(out, m, width=3, light=0.35, dark=0.5)
    out = R.gauss(out, panel.PREFILTER)
    return R.unpremultiply(_edge_fade(_cut(work, region, out), 3))


# ---------------------------------------------------------------------------
# Buttons pressed and lit: the panel with the button down, kept where it
# differs from the panel at rest, so it lines up with the panel exactly.

def button(entry, bg):
    """bg: the whole panel at rest, as bytes."""
    region = _region(entry["rect"])
    check = region.grown(24)
    down = R.to_bytes(panel.render(check, (entry["row"], entry["button"])))
    up = R.to_bytes(panel.render(check))
    # a window painted alone may round a rare pixel the other way from the whole panel
    whole = bg[check.y0:check.y0 + check.h, check.x0:check.x0 + check.w]
    assert np.abs(up.astype(np.int16) - whole).max() <= 1
    changed = np.any(down != up, axis=-1)
    ys, xs = check.crop_of(region)
    inside = np.zeros_like(changed)
    inside[ys, xs] = True
    stray = changed & ~inside
    assert not stray.any(), ("button look spills out of its sprite", entry["name"], entry["index"])
    rgba = np.zeros(changed.shape + (4,), np.float32)
    rgba[..., :3] = down / 255.0
    rgba[..., 3] = changed
    return rgba[ys, xs]


def render(entry, bg):
    """Straight RGBA floats of one sprite, shaped as its rect (h, w, 4);
    bg is the whole panel at rest, as bytes."""
    kind = entry["kind"]
    if kind == "button":
        return button(entry, bg)
    fn = {"led": led, "glow": glow, "meter": meter, "digit": digit, "point": point, "lamp": lamp,
          "capShadow": cap_shadow, "cap": cap, "lever": lever}[kind]
    out = fn(entry)
    if kind in ("cap", "lever"):
        return out
    return R.unpremultiply(out)
