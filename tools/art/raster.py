"""Pixel helpers for the faceplate generator: cairo layers as numpy arrays,
blurs, compositing and a compact PNG writer.

All arrays are float32, premultiplied RGBA in 0..1, indexed [y, x, channel].
A Region is a window onto the panel in art pixels; everything drawn into it
uses the panel's own coordinates, so the same drawing code makes the whole
panel and any sprite cut from it, pixel for pixel.
"""

import math
import struct
import zlib

import cairo
import numpy as np


class Region:
    """A w x h window of the panel whose top-left pixel is (x0, y0)."""

    def __init__(self, x0, y0, w, h):
        self.x0, self.y0, self.w, self.h = int(x0), int(y0), int(w), int(h)

    def grown(self, pad):
        return Region(self.x0 - pad, self.y0 - pad, self.w + 2 * pad, self.h + 2 * pad)

    def crop_of(self, inner):
        """Slices that cut `inner` out of an array covering this region."""
        dy, dx = inner.y0 - self.y0, inner.x0 - self.x0
        return slice(dy, dy + inner.h), slice(dx, dx + inner.w)

    def grid(self):
        """Pixel-centre coordinates (x, y) of the region, in panel pixels."""
        xs = np.arange(self.x0, self.x0 + self.w, dtype=np.float32) + 0.5
        ys = np.arange(self.y0, self.y0 + self.h, dtype=np.float32) + 0.5
        return np.meshgrid(xs, ys)

    def intersects(self, x0, y0, x1, y1):
        return not (x1 <= self.x0 or y1 <= self.y0 or x0 >= self.x0 + self.w or y0 >= self.y0 + self.h)


def layer(region, draw):
    """Runs draw(ctx) on a transparent cairo surface over `region` (context in
    panel coordinates) and returns the premultiplied RGBA array."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, region.w, region.h)
    ctx = cairo.Context(surface)
    ctx.translate(-region.x0, -region.y0)
    draw(ctx)
    surface.flush()
    return surface_to_array(surface)


def mask(region, draw):
    """Like layer() but returns only the coverage (alpha) of what draw() fills."""
    return layer(region, draw)[..., 3]


def surface_to_array(surface):
    h, w, stride = surface.get_height(), surface.get_width(), surface.get_stride()
    raw = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, stride)[:, : w * 4]
    bgra = raw.reshape(h, w, 4).astype(np.float32) / 255.0
    return bgra[..., [2, 1, 0, 3]].copy()


def solid(alpha, rgb):
    """A premultiplied layer of one colour with the given coverage."""
    out = np.empty(alpha.shape + (4,), np.float32)
    for i in range(3):
        out[..., i] = alpha * rgb[i]
    out[..., 3] = alpha
    return out


def over(dst, src):
    """Porter-Duff source-over of premultiplied src onto dst, in place."""
    dst *= (1.0 - src[..., 3:4])
    dst += src
    return dst


def add_light(dst, alpha, rgb, strength=1.0):
    """Adds light (screen blend) in the colour rgb with the given coverage."""
    for i in range(3):
        c = np.clip(alpha * (rgb[i] * strength), 0.0, 1.0)
        dst[..., i] = dst[..., i] + c * (dst[..., 3] - dst[..., i])
    return dst


def _box_blur_axis(a, r, axis):
    if r < 1:
        return a
    n = a.shape[axis]
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    p = np.pad(a, pad, mode="edge")
    c = np.cumsum(p, axis=axis, dtype=np.float64)
    hi = np.take(c, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return ((hi - lo) / (2 * r + 1)).astype(np.float32)


def blur(a, sigma):
    """Near-Gaussian blur (three box passes per axis) with edge clamping."""
    if sigma <= 0.3:
        return a
    # box radius for three passes giving the requested standard deviation
    r = max(1, int(round((math.sqrt(12.0 * sigma * sigma / 3.0 + 1.0) - 1.0) / 2.0)))
    out = a
    for _ in range(3):
        out = _box_blur_axis(out, r, 0)
        out = _box_blur_axis(out, r, 1)
    return out


def shift(a, dx, dy):
    """Moves an array by whole pixels, filling with zeros."""
    out = np.zeros_like(a)
    h, w = a.shape[:2]
    ys, yd = (slice(0, h - dy), slice(dy, h)) if dy >= 0 else (slice(-dy, h), slice(0, h + dy))
    xs, xd = (slice(0, w - dx), slice(dx, w)) if dx >= 0 else (slice(-dx, w), slice(0, w + dx))
    out[yd, xd] = a[ys, xs]
    return out


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def to_bytes(a):
    return np.clip(np.rint(a * 255.0), 0, 255).astype(np.uint8)


def unpremultiply(rgba):
    out = rgba.copy()
    a = rgba[..., 3:4]
    np.divide(rgba[..., :3], a, out=out[..., :3], where=a > 1e-6)
    out[..., :3] = np.where(a > 1e-6, out[..., :3], 0.0)
    return np.clip(out, 0.0, 1.0)


def _paeth(a, b, c):
    a = a.astype(np.int16)
    b = b.astype(np.int16)
    c = c.astype(np.int16)
    p = a + b - c
    pa, pb, pc = np.abs(p - a), np.abs(p - b), np.abs(p - c)
    return np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, c)).astype(np.uint8)


def write_png(path, pixels):
    """Writes an 8-bit RGB (h, w, 3) or RGBA (h, w, 4) uint8 array as PNG,
    choosing each row's filter by the smallest sum of absolute values."""
    h, w, channels = pixels.shape
    bpp = channels
    rows = pixels.reshape(h, w * bpp)
    prev = np.vstack([np.zeros((1, w * bpp), np.uint8), rows[:-1]])
    left = np.hstack([np.zeros((h, bpp), np.uint8), rows[:, :-bpp]])
    upleft = np.hstack([np.zeros((h, bpp), np.uint8), prev[:, :-bpp]])
    candidates = [
        rows,
        rows - left,
        rows - prev,
        rows - ((left.astype(np.uint16) + prev) // 2).astype(np.uint8),
        rows - _paeth(left, prev, upleft),
    ]
    cost = np.stack([np.abs(c.astype(np.int8).astype(np.int32)).sum(axis=1) for c in candidates])
    best = cost.argmin(axis=0)
    chosen = np.choose(best[:, None], candidates)
    raw = np.hstack([best[:, None].astype(np.uint8), chosen]).tobytes()
    colour_type = 6 if channels == 4 else 2

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    compressor = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY)
    data = compressor.compress(raw) + compressor.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def read_png_rgba(path):
    """Reads a PNG through cairo into straight (not premultiplied) float RGBA."""
    surface = cairo.ImageSurface.create_from_png(path)
    return unpremultiply(surface_to_array(surface))


def gauss(a, sigma):
    """A true Gaussian blur for small sigma (the box passes of blur() are too
    coarse there), by separable weighted sums with clamped edges."""
    rad = int(math.ceil(3 * sigma))
    k = np.exp(-0.5 * (np.arange(-rad, rad + 1) / sigma) ** 2)
    k = (k / k.sum()).astype(np.float32)
    out = a
    for axis in (0, 1):
        pad = [(0, 0)] * a.ndim
        pad[axis] = (rad, rad)
        p = np.pad(out, pad, mode="edge")
        n = out.shape[axis]
        acc = np.zeros_like(out)
        for i, w in enumerate(k):
            acc += w * np.take(p, np.arange(i, i + n), axis=axis)
        out = acc
    return out
