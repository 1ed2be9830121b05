#!/usr/bin/python3
"""Generates engine/CalibratedModelTables.{h,cpp}: the split-band shape table
and the reduction-curve families of the calibrated model.

The inputs are the measured samples below: 24 sampled columns of each shape-
table row, and for every reduction curve its anchors (first level, gain at a
level difference of 0 dB, last gain, floor start), plus three curves of the
"V" response measured in full. Everything in between is filled here, once,
and committed as C++ source; the build never runs this script.

Run:  /usr/bin/python3 tools/model/generate_tables.py   (from the repo root)
"""

from decimal import Decimal
from fractions import Fraction
from pathlib import Path
import sys

# --------------------------------------------------------------------------
# Shape table: three rows of 351 columns, sampled at these columns.

SHAPE_COLUMNS = 351
SHAPE_SAMPLES = [
    # column, row 0, row 1, row 2
    (0, "-69.3646", "-69.9309", "-70.3541"),
    (50, "-52.586", "-53.1523", "-53.5754"),
    (100, "-35.8073", "-36.3737", "-36.7968"),
    (119, "-29.4315", "-29.9978", "-30.4209"),
    (130, "-25.7402", "-26.3065", "-26.6274"),
    (140, "-22.3844", "-22.9508", "-23.2751"),
    (150, "-19.1804", "-19.7467", "-20.0322"),
    (160, "-15.9867", "-16.5531", "-16.8827"),
    (170, "-13.0258", "-13.5922", "-13.9231"),
    (180, "-10.4455", "-10.7883", "-10.8809"),
    (190, "-8.2228", "-8.2444", "-8.3959"),
    (200, "-6.0", "-6.0", "-6.0"),
    (210, "-3.811", "-4.1133", "-3.9543"),
    (220, "-2.5844", "-2.5876", "-2.4276"),
    (230, "-1.362", "-1.5053", "-1.167"),
    (240, "-0.7663", "-0.7675", "-0.5592"),
    (250, "-0.3437", "-0.3307", "-0.2371"),
    (260, "-0.149", "-0.1371", "-0.095"),
    (270, "-0.0458", "-0.0326", "-0.0137"),
    (280, "-0.0268", "-0.0125", "-0.004"),
    (290, "0.0", "-0.0056", "-0.0018"),
    (300, "-0.008", "-0.0025", "-0.0008"),
    (325, "-0.0014", "-0.0003", "-0.0001"),
    (350, "-0.0105", "0.0", "0.0"),
]


def round_half_away(value, decimals):
    """Rounds an exact Fraction to a Fraction with the given decimals."""
    scale = 10 ** decimals
    scaled = abs(value) * scale
    whole = int(scaled)
    if scaled - whole >= Fraction(1, 2):
        whole += 1
    return Fraction(whole if value >= 0 else -whole, scale)


def shape_rows():
    """Each row read linearly between its sampled columns, in exact arithmetic,
    rounded to four decimals."""
    rows = []
    for r in range(3):
        points = [(c, Fraction(v[r])) for c, *v in SHAPE_SAMPLES]
        row = []
        for (c0, v0), (c1, v1) in zip(points, points[1:]):
            for c in range(c0, c1):
                row.append(round_half_away(v0 + (v1 - v0) * Fraction(c - c0, c1 - c0), 4))
        row.append(points[-1][1])
        assert len(row) == SHAPE_COLUMNS
        rows.append(row)
    return rows


# --------------------------------------------------------------------------
# Reduction curves.

LEVEL_GRID = ["-42.0", "-37.0", "-33.0", "-29.5", "-26.5", "-24.0", "-21.5",
              "-19.5", "-17.5", "-15.5", "-13.5", "-12.0", "-10.5", "-9.0",
              "-7.5", "-6.0", "-4.5", "-3.0", "-1.5", "0.0", "2.0", "4.0",
              "7.0", "10.0", "70.0"]
LEVELS = [float(v) for v in LEVEL_GRID]

# Per curve index: first level, point count, level from which the gain stays
# at its floor (None: no floor, the curve falls to its 70 dB point).
CURVE_LAYOUT = [
    (-10.5, 13, None),
    (-13.5, 15, None),
    (-17.5, 17, None),
    (-21.5, 19, 10.0),
    (-26.5, 21, 7.0),
    (-29.5, 22, 2.0),
    (-33.0, 23, -3.0),
    (-37.0, 24, -6.0),
    (-37.0, 24, -10.5),
]
V_LAST_CURVE_LAYOUT = (-42.0, 25, -10.5)

PROFILES = ["X", "V", "D"]

# Gain at a level difference of 0 dB and at the last point, per curve.
ANCHORS = {
    "X": [("-2.8375", "-64.5778"), ("-5.73215", "-65.4127"), ("-9.32802", "-61.698"),
          ("-12.8077", "-20.9545"), ("-16.19", "-20.5726"), ("-19.3158", "-20.9512"),
          ("-19.9063", "-19.9063"), ("-19.9134", "-19.9134"), ("-19.9034", "-19.9034")],
    "V": [("-2.94596", "-65.3038"), ("-5.72172", "-66.6424"), ("-9.47827", "-65.5774"),
          ("-12.9503", "-21.2995"), ("-16.3273", "-20.7824"), ("-19.4964", "-21.01"),
          ("-20.1036", "-20.1036"), ("-19.8665", "-19.8665"), ("-20.0378", "-20.0378")],
    "D": [("-2.81151", "-64.928"), ("-5.68663", "-65.7818"), ("-9.27209", "-63.1385"),
          ("-12.7524", "-20.9926"), ("-16.1397", "-20.093"), ("-19.3233", "-20.2553"),
          ("-19.8644", "-19.8644"), ("-19.895", "-19.895"), ("-19.9117", "-19.9117")],
}

# The three "V" curves measured in full.
MEASURED_V = {
    0: ["0.0", "-0.0455872", "-0.250923", "-0.493487", "-0.874732", "-1.39009",
        "-2.05163", "-2.94596", "-4.39341", "-6.20518", "-9.09122", "-12.1874",
        "-65.3038"],
    4: ["0.0", "-0.0144776", "-0.328143", "-0.777738", "-1.42975", "-2.39878",
        "-3.71906", "-4.90647", "-6.21901", "-7.67481", "-9.21058", "-10.6669",
        "-12.1703", "-13.6207", "-14.9857", "-16.3273", "-18.081", "-19.7707",
        "-20.7824", "-20.7824", "-20.7824"],
    8: ["0.0", "-0.192278", "-1.3451", "-3.2794", "-5.6206", "-8.09208",
        "-10.5496", "-12.5089", "-14.3702", "-16.1413", "-17.8485", "-19.2104",
        "-20.0378", "-20.0378", "-20.0378", "-20.0378", "-20.0378", "-20.0378",
        "-20.0378", "-20.0378", "-20.0378", "-20.0378", "-20.0378", "-20.0378",
        "-20.0378"],
}


def curve_layout(profile, k):
    return V_LAST_CURVE_LAYOUT if (profile == "V" and k == 8) else CURVE_LAYOUT[k]


def curve_levels(profile, k):
    first, count, _ = curve_layout(profile, k)
    levels = LEVELS[LEVELS.index(first):]
    assert len(levels) == count
    return levels


class MonotoneCubic:
    """Fritsch-Carlson monotone cubic through strictly increasing knots: keeps a
    rising sequence of knots rising everywhere between them, with no overshoot."""

    def __init__(self, xs, ys):
        self.xs, self.ys = xs, ys
        n = len(xs)
        h = [xs[i + 1] - xs[i] for i in range(n - 1)]
        delta = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
        d = [0.0] * n
        for i in range(1, n - 1):
            if delta[i - 1] * delta[i] > 0:
                w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
                d[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i])
        d[0] = self._end_slope(h[0], h[1] if n > 2 else h[0], delta[0], delta[1] if n > 2 else delta[0])
        d[-1] = self._end_slope(h[-1], h[-2] if n > 2 else h[-1], delta[-1], delta[-2] if n > 2 else delta[-1])
        self.d, self.h = d, h

    @staticmethod
    def _end_slope(h0, h1, del0, del1):
        slope = ((2 * h0 + h1) * del0 - h0 * del1) / (h0 + h1)
        if slope * del0 <= 0:
            return 0.0
        if del0 * del1 <= 0 and abs(slope) > abs(3 * del0):
            return 3 * del0
        return slope

    def __call__(self, x):
        xs = self.xs
        i = max(0, min(len(xs) - 2, next((j for j in range(len(xs) - 1) if x <= xs[j + 1]), len(xs) - 2)))
        t = (x - xs[i]) / self.h[i]
        h00 = (1 + 2 * t) * (1 - t) ** 2
        h10 = t * (1 - t) ** 2
        h01 = t * t * (3 - 2 * t)
        h11 = t * t * (t - 1)
        return (h00 * self.ys[i] + h10 * self.h[i] * self.d[i]
                + h01 * self.ys[i + 1] + h11 * self.h[i] * self.d[i + 1])


def measured(k):
    return curve_levels("V", k), [float(g) for g in MEASURED_V[k]]


def knee_template(k, last_level, tail_slope=None):
    """Reduction (dB, positive) of measured "V" curve k against the distance
    from its first level: a monotone cubic through its points up to
    last_level (before the floor cuts in), continued straight with the slope
    of its last segment, or with tail_slope when given."""
    levels, gains = measured(k)
    end = levels.index(last_level)
    ds = [level - levels[0] for level in levels[:end + 1]]
    rs = [-gain for gain in gains[:end + 1]]
    cubic = MonotoneCubic(ds, rs)
    slope = (rs[-1] - rs[-2]) / (ds[-1] - ds[-2]) if tail_slope is None else tail_slope
    return lambda d: cubic(d) if d <= ds[-1] else rs[-1] + slope * (d - ds[-1])


def curve_zero_tail_slope():
    levels, gains = measured(0)
    return (gains[levels.index(10.0)] - gains[-1]) / (70.0 - 10.0)


# The measured knees: curve 0 up to 10 dB and then along its 70 dB point,
# curves 4 and 8 up to their last point above the floor.
KNEES = {0: knee_template(0, 10.0, curve_zero_tail_slope()),
         4: knee_template(4, 4.0),
         8: knee_template(8, -12.0)}


def blended_knee(k):
    """The knee for curve k: the two nearest measured knees (curves 0 and 4,
    or 4 and 8) mixed in proportion to the curve index."""
    lower = 0 if k <= 4 else 4
    weight = (k - lower) / 4.0
    a, b = KNEES[lower], KNEES[lower + 4]
    return lambda d: (1.0 - weight) * a(d) + weight * b(d)


def bisect(function, lo, hi, rising=True):
    """The x in lo..hi where a monotone function crosses 0."""
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if (function(mid) < 0.0) == rising:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def generated_curve(profile, k):
    """Gains of a curve not measured in full: its blended knee, stretched
    along the level axis by beta and scaled in gain by alpha,
    gain(L) = -alpha * knee(beta * (L - first level)), held at the floor once
    it reaches it. alpha and beta meet the curve's anchors:
    - no floor (curves 0-2): the gains at 0 dB and at 70 dB;
    - floor after 0 dB (curves 3-5): alpha = 1, beta gives the gain at 0 dB;
      the floor is then reached in the grid step before its tabled start;
    - floor before 0 dB (curves 6-8): alpha = 1, beta puts the crossing of
      the floor in the middle of the grid step before its tabled start."""
    first, _, floor_start = curve_layout(profile, k)
    g_zero, g_last = (float(v) for v in ANCHORS[profile][k])
    knee = blended_knee(k)
    levels = curve_levels(profile, k)

    if floor_start is None:
        def alpha_for(beta):
            return -g_zero / knee(beta * -first)
        # A larger beta moves more of the fall before 0 dB, so less is left
        # for the 70 dB point: the reduction there falls as beta rises.
        beta = bisect(lambda b: -g_last - alpha_for(b) * knee(b * (70.0 - first)), 0.2, 5.0)
        alpha = alpha_for(beta)
        return [-alpha * knee(beta * (level - first)) for level in levels]

    before_floor = LEVELS[LEVELS.index(floor_start) - 1]
    if floor_start >= 0.0:
        beta = bisect(lambda b: knee(b * -first) + g_zero, 0.2, 5.0)
    else:
        crossing = 0.5 * (before_floor + floor_start)
        beta = bisect(lambda b: knee(b * (crossing - first)) + g_last, 0.2, 5.0)
    gains = [max(g_last, -knee(beta * (level - first))) for level in levels]
    assert gains[levels.index(before_floor)] > g_last, (profile, k)
    assert gains[levels.index(floor_start)] == g_last, (profile, k)
    return gains


def decimal_text(value):
    """Six significant digits, written without an exponent."""
    text = format(Decimal(format(value, ".6g")), "f")
    if text in ("-0", "0", "-0.0"):
        return "0.0"
    return text if "." in text else text + ".0"


def curve_texts(profile, k):
    """The gain list of a curve as the decimal texts that go into the source."""
    if profile == "V" and k in MEASURED_V:
        return list(MEASURED_V[k])
    levels = curve_levels(profile, k)
    texts = [decimal_text(g) for g in generated_curve(profile, k)]
    # The anchors are stored exactly as given.
    texts[0] = "0.0"
    texts[levels.index(0.0)] = ANCHORS[profile][k][0]
    texts[-1] = ANCHORS[profile][k][1]
    floor_start = curve_layout(profile, k)[2]
    if floor_start is not None:
        for i, level in enumerate(levels):
            if level >= floor_start:
                texts[i] = ANCHORS[profile][k][1]
    return texts


def check_curve(profile, k, texts):
    levels = curve_levels(profile, k)
    gains = [float(t) for t in texts]
    floor_start = curve_layout(profile, k)[2]
    end = len(levels) - 1 if floor_start is None else levels.index(floor_start)
    assert gains[0] == 0.0
    assert all(gains[i + 1] < gains[i] for i in range(end)), (profile, k, gains)
    assert all(g == gains[-1] for g in gains[end:]), (profile, k)
    assert texts[levels.index(0.0)] == ANCHORS[profile][k][0]
    assert texts[-1] == ANCHORS[profile][k][1]
    if floor_start is None:
        slope = (gains[-1] - gains[-2]) / 60.0
        assert -0.89 <= slope <= -0.72, (profile, k, slope)


# --------------------------------------------------------------------------
# Output.

HEADER = """// Generated by tools/model/generate_tables.py; edit and rerun the script, not this file.
#pragma once

#include <cstddef>

namespace dorla::calibration
{

constexpr std::size_t shapeTableRowCount = 3;
constexpr std::size_t shapeTableColumnCount = 351;
constexpr std::size_t responseCount = 3;
constexpr std::size_t curvesPerResponse = 9;
constexpr std::size_t levelGridSize = 25;

/** Split-band gain in dB, one row per band centre of the shape table; column j
    is the gain at the row's reference frequency times exp(-4 + 0.02 j). */
extern const double shapeTableRows[shapeTableRowCount][shapeTableColumnCount];

/** Level differences in dB; every reduction curve's level axis is a tail of it. */
extern const double levelGrid[levelGridSize];

/** One reduction curve: its levels are levelGrid[firstLevel] onwards, and the
    first pointCount entries of gains (dB) belong to them. */
struct CurveGains
{
    std::size_t firstLevel;
    std::size_t pointCount;
    double gains[levelGridSize];
};

/** Per Response choice ("X", "V", "D"), curves 0 to 8 in Reduction order. */
extern const CurveGains curveGains[responseCount][curvesPerResponse];

} // namespace dorla::calibration
"""


def fraction_text(value):
    text = format(value.numerator / value.denominator, ".4f").rstrip("0")
    text = text + "0" if text.endswith(".") else text
    return "0.0" if text == "-0.0" else text


def wrapped(texts, per_line, indent):
    lines = []
    for i in range(0, len(texts), per_line):
        lines.append(indent + ", ".join(texts[i:i + per_line]) + ",")
    return "\n".join(lines)


def source_text():
    out = ["// Generated by tools/model/generate_tables.py; edit and rerun the script, not this file.",
           '#include "CalibratedModelTables.h"', "", "namespace dorla::calibration", "{", "",
           "// clang-format off", "",
           "const double shapeTableRows[shapeTableRowCount][shapeTableColumnCount] = {"]
    for row in shape_rows():
        out.append("    {")
        out.append(wrapped([fraction_text(v) for v in row], 10, "        "))
        out.append("    },")
    out.append("};")
    out.append("")
    out.append("const double levelGrid[levelGridSize] = {")
    out.append(wrapped(LEVEL_GRID, 13, "    "))
    out.append("};")
    out.append("")
    out.append("const CurveGains curveGains[responseCount][curvesPerResponse] = {")
    for profile in PROFILES:
        out.append("    // \"%s\"" % profile)
        out.append("    {")
        for k in range(9):
            texts = curve_texts(profile, k)
            check_curve(profile, k, texts)
            first = LEVELS.index(curve_layout(profile, k)[0])
            out.append("        { %d, %d, {" % (first, len(texts)))
            out.append(wrapped(texts, 8, "            "))
            out.append("        } },")
        out.append("    },")
    out.append("};")
    out.append("")
    out.append("// clang-format on")
    out.append("")
    out.append("} // namespace dorla::calibration")
    return "\n".join(out) + "\n"


def check_shape_rows(rows):
    straight_end = [140, 140, 119]
    for r, row in enumerate(rows):
        assert row[200] == -6
        assert max(row) == 0
        assert all(row[j] <= row[j + 1] for j in range(269))
        assert all(abs(v) <= Fraction(5, 100) for v in row[270:])
        for j in range(straight_end[r] + 1):
            assert abs(float(row[j]) - (float(row[0]) + 0.335573 * j)) < 2e-4


def main():
    repo = Path(__file__).resolve().parents[2]
    check_shape_rows(shape_rows())
    (repo / "engine" / "CalibratedModelTables.h").write_text(HEADER)
    (repo / "engine" / "CalibratedModelTables.cpp").write_text(source_text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
