"""Drawing vocabulary shared by the panel and the sprites: paths, text,
materials and light effects. Light falls from the top, a little from the
left, everywhere; shadows go down and slightly right."""

import math

import cairo
import numpy as np

import raster as R

LIGHT = np.array([-0.32, -0.78, 0.54])  # towards the light; x right, y down, z to the viewer
LIGHT = LIGHT / np.linalg.norm(LIGHT)
SHADOW_DIR = (0.35, 1.0)  # how a shadow moves per unit of height

INK = (0.86, 0.86, 0.82)  # printed legends
INK_DIM = (0.60, 0.61, 0.60)


# ---------------------------------------------------------------------------
# Paths

def rounded_rect(ctx, x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def polygon(ctx, pts):
    ctx.move_to(*pts[0])
    for p in pts[1:]:
        ctx.line_to(*p)
    ctx.close_path()


def circle(ctx, cx, cy, r):
    ctx.new_sub_path()
    ctx.arc(cx, cy, r, 0, 2 * math.pi)


def fill_mask(region, path_fn):
    def draw(ctx):
        path_fn(ctx)
        ctx.set_source_rgb(1, 1, 1)
        ctx.fill()
    return R.mask(region, draw)


# ---------------------------------------------------------------------------
# Text

FONT = "DejaVu Sans Condensed"


def _font(ctx, size, bold=True):
    ctx.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    opts = cairo.FontOptions()
    opts.set_antialias(cairo.ANTIALIAS_GRAY)
    opts.set_hint_style(cairo.HINT_STYLE_NONE)
    opts.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(opts)


def text_width(ctx, s, size, spacing=0.0, bold=True):
    _font(ctx, size, bold)
    w = sum(ctx.text_extents(ch).x_advance for ch in s)
    return w + spacing * size * (len(s) - 1)


def text_path(ctx, s, x, y, size, align="c", spacing=0.0, bold=True):
    """Adds the outline of s to the path with its baseline at y; align c, l or r at x.
    The cap height of the font is about 0.73 of size."""
    w = text_width(ctx, s, size, spacing, bold)
    x0 = {"c": x - w / 2, "l": x, "r": x - w}[align]
    for ch in s:
        ctx.move_to(x0, y)
        ctx.text_path(ch)
        x0 += ctx.text_extents(ch).x_advance + spacing * size


def cap_height(size):
    return 0.729 * size


# ---------------------------------------------------------------------------
# Compositing helpers on a region's premultiplied array

def paint_flat(img, alpha, rgb, opacity=1.0):
    R.over(img, R.solid(alpha * opacity, rgb))


def darken(img, alpha, amount=1.0):
    R.over(img, R.solid(np.clip(alpha * amount, 0, 1), (0, 0, 0)))


def lighten(img, alpha, amount=1.0, rgb=(1, 1, 1)):
    R.over(img, R.solid(np.clip(alpha * amount, 0, 1), rgb))


def drop_shadow(img, m, height, sigma, strength):
    """A soft shadow of coverage m cast onto what lies under it, by an object
    `height` pixels above the surface."""
    dx = int(round(SHADOW_DIR[0] * height))
    dy = int(round(SHADOW_DIR[1] * height))
    s = R.blur(R.shift(m, dx, dy), sigma)
    darken(img, s, strength)


def recess(img, m, depth=5, sigma=3.0, shade=0.75, lip=0.22):
    """Light and shade of a hole of coverage m cut into the panel: the upper
    inner wall in shadow, the lower outer lip catching the light."""
    outside = 1.0 - m
    dx = int(round(SHADOW_DIR[0] * depth))
    dy = int(round(SHADOW_DIR[1] * depth))
    inner = R.blur(R.shift(outside, dx, dy), sigma) * m
    darken(img, inner, shade)
    below = np.clip(R.shift(m, 0, 2) - m, 0, 1)
    above = np.clip(R.shift(m, 0, -2) - m, 0, 1)
    lighten(img, R.blur(below, 0.6), lip)
    darken(img, R.blur(above, 0.6), 0.35)


def bevel_edges(img, m, width=2, light=0.25, dark=0.35):
    """A raised edge: the top of the outline catches the light, the foot is in shade."""
    top = np.clip(m - R.shift(m, 0, width), 0, 1)
    bottom = np.clip(m - R.shift(m, 0, -width), 0, 1)
    lighten(img, R.blur(top, 0.7), light)
    darken(img, R.blur(bottom, 0.7), dark)


def glow_layer(m, rgb, sigma, strength, core=1.0, hot=0.0):
    """Light of a lit shape: its opaque core in rgb (whiter towards the middle
    by `hot`) plus a soft halo of the same colour."""
    halo = np.clip(R.blur(m, sigma) * strength, 0, 1)
    wide = np.clip(R.blur(m, sigma * 2.2) * strength * 0.45, 0, 1)
    a = np.clip(np.maximum(m * core, 1 - (1 - halo) * (1 - wide)), 0, 1)
    out = np.zeros(m.shape + (4,), np.float32)
    hotness = np.clip(R.blur(m, 1.2) * m, 0, 1) ** 2 * hot
    for i in range(3):
        c = rgb[i] + (1.0 - rgb[i]) * hotness
        out[..., i] = a * c
    out[..., 3] = a
    return out


def rounded_rect_distance(X, Y, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle's outline, negative inside."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = np.abs(X - cx) - ((x1 - x0) / 2 - r)
    qy = np.abs(Y - cy) - ((y1 - y0) / 2 - r)
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    return outside + np.minimum(np.maximum(qx, qy), 0) - r


def shade_height(z, albedo, ambient=0.25, highlight=0.35, highlight_power=20, relief=1.0):
    """Light on a height field z (pixels): diffuse plus a highlight, in 0..1."""
    gy, gx = np.gradient(z * relief)
    n = np.stack([-gx, -gy, np.ones_like(z)], -1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    lam = np.clip(n @ LIGHT.astype(np.float32), 0, 1)
    half = LIGHT + np.array([0, 0, 1.0])
    half /= np.linalg.norm(half)
    sp = np.clip(n @ half.astype(np.float32), 0, 1) ** highlight_power
    return albedo * (ambient + (1 - ambient) * lam) + highlight * sp
