"""How everything looks, shared by the PNG charts and the pages: a colour
and a marker per container in the harness's order, dashed greys for the
floors, the look of the rings and the repetitions' strips, and the text
colours of the pages' style sheet.

A container's colour and marker come from two cycles of coprime lengths,
so that no two of the first COLOURS x MARKERS series look alike even where
a colour comes round again. The first markers differ in shape, the later
ones in fill, and the first colours are far apart in hue, none of them
grey, which the floors use: apart() tells whether two looks can be told
from each other at a chart's size.
"""

import itertools
import re

# Hues picked apart from each other: tab10 without its grey, then the
# colours furthest from those, from the floors' greys and from the rings'
# black that are not paler than the lightest of tab10.
COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#bcbd22", "#17becf",
           "#0000f0", "#f010f0", "#204000", "#000080", "#a0c090"]
# (shape, filled, Chart.js pointStyle, its rotation in degrees, matplotlib
# marker): eight shapes, outlined, then four of them filled. A filled marker
# comes after every outlined one, so the first eight series differ in shape.
MARKERS = [("circle", False, "circle", 0, "o"), ("square", False, "rect", 0, "s"),
           ("diamond", False, "rectRot", 0, "D"), ("triangle-up", False, "triangle", 0, "^"),
           ("triangle-down", False, "triangle", 180, "v"), ("star", False, "star", 0, "*"),
           ("plus", False, "cross", 0, "P"), ("x", False, "crossRot", 0, "X"),
           ("square", True, "rect", 0, "s"), ("diamond", True, "rectRot", 0, "D"),
           ("triangle-up", True, "triangle", 0, "^"), ("triangle-down", True, "triangle", 180, "v"),
           ("circle", True, "circle", 0, "o")]
FLOOR_COLOURS = ["#000000", "#555555", "#999999"]
# (Chart.js dash pattern in px, matplotlib line style) and (pointStyle, matplotlib marker).
FLOOR_DASHES = [([6, 3], "--"), ([2, 3], ":"), ([8, 3, 2, 3], "-.")]
FLOOR_MARKERS = [("crossRot", "x"), ("cross", "+"), ("dash", "_")]
# Rings mark the noisier points: black, the colour furthest from every
# container's (apart() checks it), drawn as a large open circle.
RING_COLOUR = "#000000"
STRIP_OPACITY = 0.35  # the repetitions' points, under the medians' line
# The least CIE76 distance in Lab between two series' colours, and between
# a ring and any series, for them to be told apart at a glance.
LEAST_COLOUR_DISTANCE = 25.0
LEAST_RING_DISTANCE = 40.0


def _index(name, names):
    return names.index(name) if name in names else len(names)


def colour(name, containers, floors):
    if name in floors:
        return FLOOR_COLOURS[floors.index(name) % len(FLOOR_COLOURS)]
    return COLOURS[_index(name, containers) % len(COLOURS)]


def look(name, containers, floors):
    """A series' look: {"colour", "floor", "shape", "filled", "point": (Chart.js
    pointStyle, rotation), "dash": Chart.js dash pattern, "matplotlib":
    (marker, line style)}."""
    if name in floors:
        i = floors.index(name)
        (point, marker), (dash, line) = FLOOR_MARKERS[i % len(FLOOR_MARKERS)], FLOOR_DASHES[i % len(FLOOR_DASHES)]
        return {"colour": colour(name, containers, floors), "floor": True, "shape": point, "filled": False,
                "point": (point, 0), "dash": dash, "matplotlib": (marker, line)}
    shape, filled, point, rotation, marker = MARKERS[_index(name, containers) % len(MARKERS)]
    return {"colour": colour(name, containers, floors), "floor": False, "shape": shape, "filled": filled,
            "point": (point, rotation), "dash": [], "matplotlib": (marker, "-")}


def strip_colour(hex_colour):
    """The colour of a series' repetitions: its own, faint."""
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return f"rgba({r},{g},{b},{STRIP_OPACITY})"


def _linear(channel):
    c = channel / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def _rgb(hex_colour):
    text = hex_colour.lstrip("#")
    if len(text) == 3:
        text = "".join(c * 2 for c in text)
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def luminance(hex_colour):
    """The relative luminance of an sRGB colour, as WCAG 2 defines it."""
    r, g, b = map(_linear, _rgb(hex_colour))
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(foreground, background):
    """WCAG 2's contrast ratio of two colours, 1 to 21."""
    a, b = sorted((luminance(foreground), luminance(background)), reverse=True)
    return (a + 0.05) / (b + 0.05)


def lab(hex_colour):
    """CIE L*a*b* of an sRGB colour, D65 white."""
    r, g, b = map(_linear, _rgb(hex_colour))
    xyz = ((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, 0.2126 * r + 0.7152 * g + 0.0722 * b,
           (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883)
    f = [v ** (1 / 3) if v > 0.008856 else 7.787 * v + 16 / 116 for v in xyz]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


# WCAG 2's least contrast for text (AA).
LEAST_TEXT_CONTRAST = 4.5


def css_rgba(text):
    """(r, g, b, alpha) of a CSS colour as a browser computes it,
    "rgb(1, 2, 3)", "rgba(1, 2, 3, 0.5)", or "#rrggbb"."""
    text = text.strip()
    if text.startswith("#"):
        return (*_rgb(text), 1.0)
    parts = [float(x) for x in re.findall(r"[-+]?\d*\.?\d+", text)]
    if not text.startswith("rgb") or len(parts) not in (3, 4):
        raise ValueError(f"not a colour: {text!r}")
    return (*parts[:3], parts[3] if len(parts) == 4 else 1.0)


def _over(top, bottom):
    """top, with its alpha, laid over the opaque colour bottom: '#rrggbb'."""
    *rgb, alpha = top
    return "#" + "".join(f"{round(alpha * a + (1 - alpha) * b):02x}" for a, b in zip(rgb, bottom[:3]))


def low_contrast(pairs, least=LEAST_TEXT_CONTRAST):
    """The pairs [(text colour, background, where)] whose contrast is below
    least, each with its ratio: a background with alpha is laid over white,
    a text with alpha over its background."""
    found = []
    for foreground, background, where in pairs:
        back = _over(css_rgba(background), (255, 255, 255))
        text = _over(css_rgba(foreground), _rgb(back))
        ratio = contrast(text, back)
        if ratio < least:
            found.append((foreground, background, where, round(ratio, 2)))
    return found


def colour_distance(a, b):
    """CIE76 distance of two colours: about 2 is the least one sees side by side."""
    return sum((x - y) ** 2 for x, y in zip(lab(a), lab(b))) ** 0.5


def apart(names, containers, floors):
    """The pairs of the series named whose looks a reader may confuse:
    [(a, b, why)], empty when every pair differs in its marker (shape or
    fill) or its line, and in colour by LEAST_COLOUR_DISTANCE, and each
    colour lies LEAST_RING_DISTANCE from the rings'."""
    looks = {n: look(n, containers, floors) for n in names}
    confused = []
    for a, b in itertools.combinations(names, 2):
        x, y = looks[a], looks[b]
        if (x["shape"], x["filled"], tuple(x["dash"])) == (y["shape"], y["filled"], tuple(y["dash"])):
            confused.append((a, b, f"both {'filled' if x['filled'] else 'outlined'} {x['shape']}"))
        distance = colour_distance(x["colour"], y["colour"])
        if distance < LEAST_COLOUR_DISTANCE and not (x["floor"] and y["floor"]):
            confused.append((a, b, f"colours {x['colour']} and {y['colour']} {distance:.0f} apart"))
    for n in names:
        if not looks[n]["floor"] and colour_distance(looks[n]["colour"], RING_COLOUR) < LEAST_RING_DISTANCE:
            confused.append((n, "ring", f"{looks[n]['colour']} near the rings' {RING_COLOUR}"))
    return confused


def tick_label(value):
    """A log axis's tick as its whole value: "2,000", "20", "0.5", never a
    bare "2" under a power of ten that reads as 2 of the unit."""
    return f"{value:,.0f}" if value >= 1 else f"{value:.3g}"
