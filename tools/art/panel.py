"""The panel at rest (bg.png), drawable for any window of it.

render(region, pressed) paints the panel inside `region` with every button
released, or with one button pressed and lit (pressed = (row set name,
index)); the button sprites are cut from the difference between the two.
Everything is drawn in panel coordinates and every effect is local, so a
window painted alone matches the same window of the whole panel.
"""

import math
from functools import lru_cache

import numpy as np

import layout as L
import paint as P
import raster as R

PAD = 72  # context painted around a window so that blurs near its edges match
# A slight softening of the finished picture: the editor shrinks the art three
# times and more, and a renderer that samples without averaging would
# otherwise turn crisp edges and thin strokes into stairs and dropouts.
PREFILTER = 1.1
du = L.du

PLATE = np.array([0.128, 0.133, 0.142], np.float32)  # dark anodised aluminium
STRIP_Y = du(432)  # the lower strip with the button row starts here
WARM = (1.0, 0.62, 0.22)  # backlight of a pressed button


# ---------------------------------------------------------------------------
# Textures of the whole panel, made once with a fixed seed.

@lru_cache(maxsize=None)
def _noise():
    rng = np.random.default_rng(20240611)
    m = 200  # made larger and cut, so that the streaks run on past the edges
    grain = rng.standard_normal((L.PANEL_H + 2 * m, L.PANEL_W + 2 * m)).astype(np.float32)
    streaks = R._box_blur_axis(R._box_blur_axis(grain, 60, 1), 60, 1)
    streaks = R._box_blur_axis(streaks, 1, 0)[m:-m, m:-m]
    streaks /= streaks.std()
    fine = R.blur(rng.standard_normal((L.PANEL_H + 2 * m, L.PANEL_W + 2 * m)).astype(np.float32), 0.7)[m:-m, m:-m]
    fine /= fine.std()
    return streaks, fine


def _window(work, img, x0, y0, x1, y1):
    """The part of the work region inside the box, with its array view, or None."""
    ax0, ay0 = max(work.x0, int(math.floor(x0))), max(work.y0, int(math.floor(y0)))
    ax1 = min(work.x0 + work.w, int(math.ceil(x1)))
    ay1 = min(work.y0 + work.h, int(math.ceil(y1)))
    if ax1 <= ax0 or ay1 <= ay0:
        return None, None
    sub = R.Region(ax0, ay0, ax1 - ax0, ay1 - ay0)
    return sub, img[ay0 - work.y0:ay1 - work.y0, ax0 - work.x0:ax1 - work.x0]


# ---------------------------------------------------------------------------
# Plate

def _plate(work):
    X, Y = work.grid()
    streaks, fine = _noise()
    ys, xs = slice(max(work.y0, 0), work.y0 + work.h), slice(max(work.x0, 0), work.x0 + work.w)
    n_streak = np.zeros((work.h, work.w), np.float32)
    n_fine = np.zeros((work.h, work.w), np.float32)
    oy, ox = ys.start - work.y0, xs.start - work.x0
    part = streaks[ys, xs]
    n_streak[oy:oy + part.shape[0], ox:ox + part.shape[1]] = part
    n_fine[oy:oy + part.shape[0], ox:ox + part.shape[1]] = fine[ys, xs]
    light = 0.030 * (1.0 - Y / L.PANEL_H) - 0.012 * ((X / L.PANEL_W - 0.45) * 2) ** 2
    strip = np.where(Y >= STRIP_Y, -0.018, 0.0)
    v = light + strip + 0.0085 * n_streak + 0.0015 * n_fine
    img = np.empty((work.h, work.w, 4), np.float32)
    for i in range(3):
        img[..., i] = PLATE[i] + v * (1.0 + 0.1 * i)
    img[..., 3] = 1.0
    # the strip is a separate plate: a fine seam with a lit lower lip
    seam = P.fill_mask(work, lambda c: c.rectangle(-10, STRIP_Y - 2, L.PANEL_W + 20, 3))
    P.darken(img, seam, 0.75)
    lip = P.fill_mask(work, lambda c: c.rectangle(-10, STRIP_Y + 1, L.PANEL_W + 20, 1.5))
    P.lighten(img, lip, 0.07)
    # outer edge of the panel: a narrow chamfer, lit along the top and left
    edge = 7
    inner = P.fill_mask(work, lambda c: P.rounded_rect(c, edge, edge, L.PANEL_W - 2 * edge, L.PANEL_H - 2 * edge, 10))
    ring = 1.0 - inner
    top_left = np.clip((L.PANEL_H - Y) / L.PANEL_H * 1.2 - X / L.PANEL_W * 0.4, 0, 1)
    P.lighten(img, ring * top_left, 0.10)
    P.darken(img, ring * (1 - top_left), 0.45)
    P.darken(img, np.clip(1.0 - np.minimum(np.minimum(X, L.PANEL_W - X), np.minimum(Y, L.PANEL_H - Y)) / 2.0, 0, 1), 0.7)
    return img


def _screws(work, img):
    rng = np.random.default_rng(7)
    for cx, cy in ((du(15), du(15)), (du(817), du(15)), (du(15), du(521)), (du(817), du(521))):
        turn = rng.uniform(0, math.pi / 3)
        sub, view = _window(work, img, cx - 40, cy - 40, cx + 40, cy + 40)
        if sub is None:
            continue
        r = du(6.2)
        X, Y = sub.grid()
        dx, dy = X - cx, Y - cy
        d = np.hypot(dx, dy)
        head = R.smoothstep(r + 0.7, r - 0.7, d)
        P.drop_shadow(view, head, 3, 2.5, 0.55)
        P.recess(view, P.fill_mask(sub, lambda c: P.circle(c, cx, cy, r + 3)), depth=3, sigma=2, shade=0.5, lip=0.1)
        # domed steel head: brighter towards the light
        nx, ny = dx / r, dy / r
        nz = np.sqrt(np.clip(1 - nx * nx - ny * ny, 0, 1))
        lam = np.clip(nx * P.LIGHT[0] + ny * P.LIGHT[1] + nz * P.LIGHT[2], 0, 1)
        highlight = np.clip(lam, 0, 1) ** 18
        shade = 0.16 + 0.34 * lam + 0.45 * highlight
        steel = np.stack([shade * 0.95, shade * 0.97, shade, np.ones_like(shade)], -1) * head[..., None]
        R.over(view, steel)

        def socket(c):
            for k in range(6):
                a = turn + k * math.pi / 3
                (c.move_to if k == 0 else c.line_to)(cx + du(2.4) * math.cos(a), cy + du(2.4) * math.sin(a))
            c.close_path()
        hexm = P.fill_mask(sub, socket)
        P.darken(view, hexm, 0.85)
        P.lighten(view, np.clip(R.shift(hexm, 0, -2) - hexm, 0, 1) * head, 0.1)


def _logo(work, img):
    """The product name in drawn lettering: round strokes on a common x-height."""
    x, base = du(36), du(66)
    xh, asc, sw = du(15), du(23), du(3.6)
    ro = xh / 2
    rr = ro - sw / 2  # bowl radius to the stroke centre
    gap = du(3.4)
    sub, view = _window(work, img, x - 30, base - asc - 30, x + du(120), base + 30)
    if sub is None:
        return
    cy = base - xh / 2

    def letters(c):
        c.set_line_width(sw)
        c.set_line_cap(1)  # round
        left = x

        def bowl_and_stem(left, top):
            P.circle(c, left + ro, cy, rr)
            c.move_to(left + 2 * ro - sw / 2, top + sw / 2)
            c.line_to(left + 2 * ro - sw / 2, base - sw / 2)
            return left + 2 * ro + gap
        left = bowl_and_stem(left, base - asc)  # d
        P.circle(c, left + ro, cy, rr)  # o
        left += 2 * ro + gap
        stem = left + sw / 2  # r
        c.move_to(stem, base - sw / 2)
        c.line_to(stem, base - xh + sw / 2)
        c.move_to(stem, cy + du(1))
        c.arc(stem + rr, cy + du(1), rr, math.pi, 1.66 * math.pi)
        left = stem + rr + rr * math.cos(0.34 * math.pi) + sw / 2 + gap * 0.8
        c.move_to(left + sw / 2, base - asc + sw / 2)  # l
        c.line_to(left + sw / 2, base - sw / 2)
        left += sw + gap
        left = bowl_and_stem(left, base - xh)  # a
        c.stroke()
        return left

    m = R.mask(sub, letters)
    P.paint_flat(view, m, P.INK, 0.95)
    end = [0.0]
    R.mask(sub, lambda c: end.__setitem__(0, letters(c)))
    # a full stop in the blue of the rings
    dot = P.fill_mask(sub, lambda c: P.circle(c, end[0] + sw / 2 - gap * 0.3, base - sw / 2, sw / 2))
    P.paint_flat(view, dot, L.LED_COLOUR)


# ---------------------------------------------------------------------------
# Printed legends

def _legend(work, img, items):
    def draw(c):
        for s, x, y, size, align, spacing in items:
            P.text_path(c, s, x, y, size, align, spacing)
        c.set_source_rgb(1, 1, 1)
        c.fill()
    m = R.mask(work, draw)
    P.paint_flat(img, m, P.INK, 0.93)


def _labels(work, img):
    big, small, tiny = du(9.0), du(7.2), du(7.0)
    sp = 0.16
    items = [
        ("REDUCTION", du(112), du(121), big, "c", sp),
        ("FREQUENCY", L.FREQ_KNOB[0], du(136), big, "c", sp),
        ("DRY/WET", L.DRYWET_KNOB[0], du(121), big, "c", sp),
        ("LISTEN", du(698), du(325), big, "c", sp),
        ("RESPONSE", du(111.6), du(450), big, "c", sp),
        ("SPEED", du(346.6), du(450), big, "c", sp),
        ("BYPASS", du(748.7), du(46), big, "c", sp),
        ("DE-ESSER", du(36), du(84), small, "l", 0.42),
        ("kHz", du(458), du(404), small, "l", 0.06),
        ("dB", du(178), du(405), small, "l", 0.06),
        ("PEAK", du(54), du(418), tiny, "c", 0.2),
        ("DRY", du(652), du(262), tiny, "c", 0.1),
        ("WET", du(744), du(262), tiny, "c", 0.1),
        ("GR", du(52.5), du(143.5), tiny, "c", 0.1),
    ]
    _legend(work, img, items)


# ---------------------------------------------------------------------------
# Knobs and their LED rings

@lru_cache(maxsize=None)
def _ring_noise(n):
    rng = np.random.default_rng(99)
    return R._box_blur_axis(rng.standard_normal(n).astype(np.float32)[None, :], 1, 1)[0]


def _knob(work, img, ring):
    cx, cy = (L.FREQ_KNOB if ring is L.FREQ_RING else L.DRYWET_KNOB)
    kr, cr = ring.knob_r, ring.cap_r
    ribs = 72 if ring is L.FREQ_RING else 48
    sub, view = _window(work, img, cx - kr - 60, cy - kr - 60, cx + kr + 60, cy + kr + 70)
    if sub is None:
        return
    X, Y = sub.grid()
    dx, dy = X - cx, Y - cy
    d = np.hypot(dx, dy)
    phi = np.arctan2(dy, dx)
    body = R.smoothstep(kr + 0.7, kr - 0.7, d)
    # shadows: a wide soft one and a tight contact shadow at the foot
    P.drop_shadow(view, body, 16, 11, 0.55)
    P.drop_shadow(view, body, 4, 3, 0.6)

    def shade(nx, ny, nz, albedo, highlight_k, highlight_power):
        lam = np.clip(nx * P.LIGHT[0] + ny * P.LIGHT[1] + nz * P.LIGHT[2], 0, 1)
        hx, hy, hz = P.LIGHT[0], P.LIGHT[1], P.LIGHT[2] + 1.0
        hn = math.sqrt(hx * hx + hy * hy + hz * hz)
        sp = np.clip((nx * hx + ny * hy + nz * hz) / hn, 0, 1) ** highlight_power
        return albedo * (0.22 + 0.78 * lam) + highlight_k * sp

    # knurled side wall: facets tilt the normal around the knob
    t = np.clip((d - cr) / (kr - cr), 0, 1)
    beta = np.radians(38 + 34 * t)
    saw = (ribs * phi / (2 * math.pi)) % 1.0
    facet = (np.abs(saw - 0.5) * 4 - 1) * 0.42
    az = phi + facet
    side = shade(np.cos(az) * np.sin(beta), np.sin(az) * np.sin(beta), np.cos(beta), 0.13, 0.55, 14)
    groove = 1.0 - 0.35 * R.smoothstep(0.78, 0.98, np.abs(saw - 0.5) * 2)
    side = side * groove
    # the top: spun aluminium with a rounded rim
    bev = du(3.2)
    rim_t = np.clip((d - (cr - bev)) / bev, 0, 1)
    rb = np.radians(72) * rim_t ** 1.6
    rim = shade(np.cos(phi) * np.sin(rb), np.sin(phi) * np.sin(rb), np.cos(rb), 0.62, 0.45, 24)
    rn = _ring_noise(int(kr) + 64)
    spun = rn[np.clip(d.astype(np.int32), 0, len(rn) - 1)] * 0.025
    phi_l = math.atan2(P.LIGHT[1], P.LIGHT[0])
    lobes = (0.5 + 0.5 * np.cos(2 * (phi - phi_l - math.pi / 2))) ** 4
    top = 0.38 + 0.30 * lobes + spun + 0.05 * (-(dx * P.LIGHT[0] + dy * P.LIGHT[1]) / cr) * -1
    top = np.where(rim_t > 0, top * (1 - R.smoothstep(0, 0.35, rim_t)) + rim * R.smoothstep(0, 0.35, rim_t), top)
    on_top = R.smoothstep(cr + 0.7, cr - 0.7, d)
    v = side * (1 - on_top) + top * on_top
    # a dark line where the cap meets the skirt
    v = v * (1 - 0.5 * np.exp(-((d - cr) / 1.3) ** 2))
    colour = np.stack([v * 0.985, v * 0.995, v * 1.01, np.ones_like(v)], -1)
    R.over(view, colour * body[..., None])


def _ring(work, img, ring):
    """The LED ring at rest: bezel holes with dark lenses, and the light pipe."""
    cx, cy = ring.cx, ring.cy
    outer = ring.r + 40
    sub, view = _window(work, img, cx - outer, cy - outer, cx + outer, cy + outer + 20)
    if sub is None:
        return
    # light pipe: a thin smoky ring set into the panel
    pw = du(2.2)
    pipe = P.fill_mask(sub, lambda c: (P.circle(c, cx, cy, ring.pipe_r + pw / 2),
                                       P.circle(c, cx, cy, ring.pipe_r - pw / 2),
                                       c.set_fill_rule(1)))
    P.recess(view, pipe, depth=3, sigma=1.6, shade=0.5, lip=0.14)
    P.paint_flat(view, pipe, (0.05, 0.07, 0.09), 0.55)
    X, Y = sub.grid()
    d = np.hypot(X - cx, Y - cy)
    P.lighten(view, pipe * np.exp(-((d - ring.pipe_r + 1.2) / 1.0) ** 2), 0.18, (0.7, 0.85, 1.0))
    for i in range(ring.count):
        lx, ly = ring.led_centre(i)
        _led_unlit(sub, view, lx, ly, ring.lens_r)


def _led_unlit(sub, view, lx, ly, lr):
    hole = P.fill_mask(sub, lambda c: P.circle(c, lx, ly, lr + 2.6))
    P.recess(view, hole, depth=3, sigma=1.5, shade=0.7, lip=0.16)
    lens = P.fill_mask(sub, lambda c: P.circle(c, lx, ly, lr))
    P.paint_flat(view, lens, (0.045, 0.07, 0.10))
    spot = P.fill_mask(sub, lambda c: P.circle(c, lx - lr * 0.32, ly - lr * 0.36, lr * 0.33))
    P.lighten(view, R.blur(spot, 1.2) * lens, 0.35, (0.75, 0.85, 1.0))


# ---------------------------------------------------------------------------
# Meter

def _dark_window(sub, view, x0, y0, x1, y1, radius, rgb, shade):
    """A window of smoked glass set into the panel; returns its coverage."""
    win = P.fill_mask(sub, lambda c: P.rounded_rect(c, x0, y0, x1 - x0, y1 - y0, radius))
    P.paint_flat(view, win, rgb)
    P.recess(view, win, depth=5, sigma=3, shade=shade, lip=0.16)
    return win


def meter_window():
    return (du(40.5), du(148.5), du(64.5), du(351))


def _meter(work, img):
    x0, y0, x1, y1 = meter_window()
    sub, view = _window(work, img, x0 - 40, y0 - 40, x1 + 40, y1 + 40)
    if sub is None:
        return
    _dark_window(sub, view, x0, y0, x1, y1, du(2.5), (0.035, 0.034, 0.036), 0.8)
    for i, (w, h, x, y) in enumerate(L.METER_RECTS):
        cyb = y + h / 2
        lw, lh = L.METER_LENS
        lens = P.fill_mask(sub, lambda c: P.rounded_rect(c, L.METER_X - lw / 2, cyb - lh / 2, lw, lh, 3))
        col = L.meter_colour(i)
        P.paint_flat(view, lens, (0.05 + col[0] * 0.07, 0.04 + col[1] * 0.05, 0.035 + col[2] * 0.04))
        top = np.clip(lens - R.shift(lens, 0, 3), 0, 1)
        P.lighten(view, top, 0.05)
    # scale: ticks and figures on the left
    ticks = []
    for i, label in ((0, "0"), (19, "-20")):
        w, h, x, y = L.METER_RECTS[i]
        ticks.append((label, y + h / 2))
    mid = (ticks[0][1] + ticks[1][1]) / 2
    ticks.insert(1, ("-10", mid))

    def draw(c):
        for s, ty in ticks:
            P.text_path(c, s, du(37.5), ty + P.cap_height(du(7.0)) / 2, du(7.0), "r", 0.02)
        c.set_source_rgb(1, 1, 1)
        c.fill()
    P.paint_flat(view, R.mask(sub, draw), P.INK, 0.9)


# ---------------------------------------------------------------------------
# Fader slot and scale

def fader_y(db):
    w, h, x, y = L.FIXED[("reductionThumbSprites", 1)]
    return y + h / 2 - db * L.FADER_TRAVEL / 20


def _fader(work, img):
    sx, sy, sw, sh = L.FADER_SLOT
    sub, view = _window(work, img, sx - 150, sy - 60, sx + sw + 120, sy + sh + 60)
    if sub is None:
        return
    # scale under the cap: ticks on both sides, figures on the left
    def ticks(c):
        for db in range(0, 21):
            ty = fader_y(db)
            major = db % 5 == 0
            ln = du(8.5) if major else du(5)
            th = 4.5 if major else 3.0
            c.rectangle(sx - du(3.5) - ln, ty - th / 2, ln, th)
            c.rectangle(sx + sw + du(3.5), ty - th / 2, ln, th)
        for db in (0, 5, 10, 15, 20):
            ty = fader_y(db)
            P.text_path(c, str(db), sx - du(14.5), ty + P.cap_height(du(7.0)) / 2, du(7.0), "r", 0.02)
        c.set_source_rgb(1, 1, 1)
        c.fill()
    P.paint_flat(view, R.mask(sub, ticks), P.INK, 0.85)
    slot = P.fill_mask(sub, lambda c: P.rounded_rect(c, sx, sy, sw, sh, sw / 2))
    P.paint_flat(view, slot, (0.018, 0.018, 0.02))
    P.recess(view, slot, depth=7, sigma=3.5, shade=0.9, lip=0.2)
    # the guide rail glints deep in the slot
    X, Y = sub.grid()
    rail = slot * np.exp(-((X - (sx + sw / 2)) / 2.2) ** 2) * R.smoothstep(sy + 10, sy + 40, Y) * R.smoothstep(sy + sh - 10, sy + sh - 40, Y)
    P.lighten(view, rail, 0.08)


# ---------------------------------------------------------------------------
# Seven-segment windows

def _cells():
    """Every unlit digit position: (cell, segments, point)."""
    out = []
    for name, cells in L.READOUTS.items():
        for cell in cells:
            if cell is None:
                continue
            segs = "bc" if cell.digits == [1] else "abcdefg"
            out.append((cell, segs, cell.point))
    return out


def display_windows():
    """Window rectangles (x0, y0, x1, y1) of the four readouts."""
    wins = {}
    for name, cells in L.READOUTS.items():
        xs, ys = [], []
        for cell in cells:
            if cell is None:
                continue
            for seg in "abcdefg":
                for x, y in cell.segment(seg):
                    xs.append(x)
                    ys.append(y)
        pad = {"reductionDigitSets": 16, "frequencyDigitSets": 14, "peakDigitSets": 11, "dryWetDigitSets": 13}[name]
        x0, x1 = min(xs) - pad, max(xs) + pad
        if name == "reductionDigitSets":
            x0 = L.REDUCTION_MINUS[0] - pad
        wins[name] = (x0, min(ys) - pad, x1 + pad * 0.4, max(ys) + pad)
    return wins


def minus_shape(c):
    """The printed minus of the Reduction readout, a lit segment on the cells' middle line."""
    cell = L.READOUTS["reductionDigitSets"][1]
    s = cell.style
    _, ymid = cell.to_xy(0, s.h / 2)
    x0, x1 = L.REDUCTION_MINUS
    h = s.t / 2
    P.polygon(c, [(x0, ymid), (x0 + h, ymid - h), (x1 - h, ymid - h), (x1, ymid), (x1 - h, ymid + h), (x0 + h, ymid + h)])


def _displays(work, img):
    for name, (x0, y0, x1, y1) in display_windows().items():
        sub, view = _window(work, img, x0 - 50, y0 - 50, x1 + 50, y1 + 50)
        if sub is None:
            continue
        win = _dark_window(sub, view, x0, y0, x1, y1, du(2.2), (0.030, 0.022, 0.022), 0.85)
        for cell, segs, point in _cells():
            if cell not in L.READOUTS[name]:
                continue

            def draw(c):
                for seg in segs:
                    P.polygon(c, cell.segment(seg))
                if point:
                    P.circle(c, *cell.point_centre(), cell.style.point_r)
                c.set_source_rgb(1, 1, 1)
                c.fill()
            P.paint_flat(view, R.mask(sub, draw), (0.085, 0.050, 0.036))
        if name == "reductionDigitSets":
            dot = P.fill_mask(sub, lambda c: P.circle(c, *L.REDUCTION_POINT, L.LARGE.point_r))
            P.paint_flat(view, dot, (0.085, 0.050, 0.036))
            R.over(view, P.glow_layer(P.fill_mask(sub, minus_shape), L.DIGIT_COLOUR, 20 / 3.2, 0.55, hot=0.35))
        # a faint reflection on the glass, strongest at the top
        X, Y = sub.grid()
        sheen = win * R.smoothstep(y0 + (y1 - y0) * 0.55, y0, Y) * 0.05
        P.lighten(view, sheen, 1.0)


# ---------------------------------------------------------------------------
# Buttons

def cap_rect(hit):
    """The visible cap of a button inside its hit region, art pixels."""
    x, y, w, h = L.hit_px(hit)
    inset = du(1.5)
    return x + inset, y + inset, w - 2 * inset, h - 2 * inset


def _well(sub, view, hits):
    xs = [L.du(h[0]) for h in hits]
    ys = [L.du(h[1]) for h in hits]
    x1 = max(L.du(h[0] + h[2]) for h in hits)
    y1 = max(L.du(h[1] + h[3]) for h in hits)
    x0, y0 = min(xs) - 2, min(ys) - 2
    well = P.fill_mask(sub, lambda c: P.rounded_rect(c, x0, y0, x1 + 2 - x0, y1 + 2 - y0, du(3)))
    P.paint_flat(view, well, (0.055, 0.056, 0.06))
    P.recess(view, well, depth=5, sigma=3, shade=0.7, lip=0.16)


def _invert_symbol(c, cx, cy, size):
    r = size * 0.42
    c.set_line_width(size * 0.13)
    P.circle(c, cx, cy, r)
    c.move_to(cx - r * 1.05, cy + r * 1.05)
    c.line_to(cx + r * 1.05, cy - r * 1.05)
    c.stroke()


def _cap(sub, view, hit, label, pressed, label_dx=0.0, size=None):
    x, y, w, h = cap_rect(hit)
    drop = 3 if pressed else 0
    rr = du(2.6)
    cap = P.fill_mask(sub, lambda c: P.rounded_rect(c, x, y + drop, w, h, rr))
    if pressed:
        P.drop_shadow(view, cap, 2, 1.6, 0.55)
    else:
        P.drop_shadow(view, cap, 5, 2.6, 0.7)
        P.drop_shadow(view, cap, 2, 1.2, 0.4)
    X, Y = sub.grid()
    t = np.clip((Y - (y + drop)) / h, 0, 1)
    base = 0.215 - 0.05 * t
    if pressed:
        base = base - 0.035
    body = np.stack([base * 0.98, base, base * 1.03, np.ones_like(base)], -1)
    R.over(view, body * cap[..., None])
    if pressed:
        # backlight through the translucent cap, brightest in the middle
        ex = np.clip(1 - ((X - (x + w / 2)) / (w * 0.62)) ** 2 - ((Y - (y + drop + h / 2)) / (h * 0.75)) ** 2, 0, 1)
        R.add_light(view, cap * (0.10 + 0.30 * ex), WARM)
    P.bevel_edges(view, cap, width=3, light=0.13 if not pressed else 0.06, dark=0.3)
    # the label, printed on the cap
    cx, cy = x + w / 2 + label_dx, y + drop + h / 2
    size = size or (du(8.2) if len(label) > 2 else du(9.2))

    def draw(c):
        if label == "@invert":
            _invert_symbol(c, cx, cy, du(11))
        else:
            P.text_path(c, label, cx, cy + P.cap_height(size) / 2, size, "c", 0.08 if len(label) > 2 else 0.02)
            c.set_source_rgb(1, 1, 1)
            c.fill()
    ink = R.mask(sub, draw) * cap
    if pressed:
        R.over(view, P.glow_layer(ink, (1.0, 0.78, 0.45), 3.0, 0.5, hot=0.5))
        R.add_light(view, R.blur(cap, 3) * 0.3 * (1 - cap), WARM)
    else:
        P.paint_flat(view, ink, P.INK, 0.9)
    return cap


def _buttons(work, img, pressed):
    for name, labels, hits in L.BUTTON_ROWS:
        x0 = L.du(min(h[0] for h in hits)) - 40
        y0 = L.du(min(h[1] for h in hits)) - 40
        x1 = L.du(max(h[0] + h[2] for h in hits)) + 40
        y1 = L.du(max(h[1] + h[3] for h in hits)) + 50
        sub, view = _window(work, img, x0, y0, x1, y1)
        if sub is None:
            continue
        _well(sub, view, hits)
        for i, (label, hit) in enumerate(zip(labels, hits)):
            _cap(sub, view, hit, label, pressed == (name, i))
    for name, label, hit in L.SWITCHES:
        x, y, w, h = L.hit_px(hit)
        sub, view = _window(work, img, x - 40, y - 40, x + w + 40, y + h + 50)
        if sub is None:
            continue
        _well(sub, view, [hit])
        lw, lh, lx, ly = L.FIXED[(name, 0)]
        lcx, lcy = lx + lw / 2, ly + lh / 2
        # the legend is centred in the room right of the lamp
        room0, room1 = lcx + LAMP_R + du(2), x + w - du(4)
        label_dx = (room0 + room1) / 2 - (x + w / 2)
        _cap(sub, view, hit, label, False, label_dx=label_dx, size=du(7.0) if len(label) > 2 else du(8.6))
        _lamp_unlit(sub, view, lcx, lcy)


LAMP_R = 7.0


def _lamp_unlit(sub, view, cx, cy):
    hole = P.fill_mask(sub, lambda c: P.circle(c, cx, cy, LAMP_R + 2.2))
    P.recess(view, hole, depth=2, sigma=1.2, shade=0.7, lip=0.12)
    lens = P.fill_mask(sub, lambda c: P.circle(c, cx, cy, LAMP_R))
    P.paint_flat(view, lens, (0.10, 0.065, 0.04))
    spot = P.fill_mask(sub, lambda c: P.circle(c, cx - 2.2, cy - 2.4, 2.2))
    P.lighten(view, R.blur(spot, 0.8) * lens, 0.35)


# ---------------------------------------------------------------------------
# Bypass switch

BYPASS_SLOT = (2180.0, 174.0, 2298.0, 206.0)
BYPASS_DOT = (2202.0, 190.0, 4.6)


def _bypass(work, img):
    x0, y0, x1, y1 = BYPASS_SLOT
    sub, view = _window(work, img, x0 - 40, y0 - 40, x1 + 40, y1 + 40)
    if sub is None:
        return
    slot = P.fill_mask(sub, lambda c: P.rounded_rect(c, x0, y0, x1 - x0, y1 - y0, (y1 - y0) / 2))
    P.paint_flat(view, slot, (0.03, 0.03, 0.033))
    P.recess(view, slot, depth=6, sigma=3, shade=0.85, lip=0.2)
    cx, cy, r = BYPASS_DOT
    dot = P.fill_mask(sub, lambda c: P.circle(c, cx, cy, r))
    P.paint_flat(view, dot, (0.78, 0.17, 0.10))
    P.darken(view, np.clip(dot - R.shift(dot, 0, 1), 0, 1), 0.4)


# ---------------------------------------------------------------------------

def render(region, pressed=None):
    """The panel inside region as straight RGB floats, one button pressed or none."""
    work = region.grown(PAD)
    img = _plate(work)
    _screws(work, img)
    _logo(work, img)
    _labels(work, img)
    _meter(work, img)
    _fader(work, img)
    _displays(work, img)
    for ring in (L.FREQ_RING, L.DRYWET_RING):
        _ring(work, img, ring)
        _knob(work, img, ring)
    _buttons(work, img, pressed)
    _bypass(work, img)
    img = R.gauss(img, PREFILTER)
    ys, xs = work.crop_of(region)
    return np.clip(img[ys, xs, :3], 0, 1)
