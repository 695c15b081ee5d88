"""How every series looks, shared by the PNG charts and the page: a colour
and a marker per container in the harness's order, dashed greys for the
floors, and the look of the rings and the repetitions' strips.

A container's colour and marker come from two cycles of coprime lengths,
so that no two of the first COLOURS x MARKERS series look alike even where
a colour comes round again; the first colours are far apart in hue, none
of them grey, which the floors use.
"""

# Hues picked apart from each other: tab10 without its grey, then dark ones
# unlike any of those.
COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#bcbd22", "#17becf",
           "#005659", "#6b004f", "#573b00", "#bf03b8", "#000080"]
# (plotly symbol, matplotlib marker) of the same shape.
MARKERS = [("circle", "o"), ("square", "s"), ("diamond", "D"), ("triangle-up", "^"), ("triangle-down", "v"),
           ("triangle-left", "<"), ("triangle-right", ">"), ("pentagon", "p"), ("hexagon", "h"), ("star", "*"),
           ("cross", "P"), ("x", "X"), ("diamond-tall", "d")]
FLOOR_COLOURS = ["#000000", "#555555", "#999999"]
# (plotly dash, matplotlib line style) and (plotly symbol, matplotlib marker).
FLOOR_DASHES = [("dash", "--"), ("dot", ":"), ("dashdot", "-.")]
FLOOR_MARKERS = [("x-thin-open", "x"), ("cross-thin-open", "+"), ("y-down-open", "1")]
RING_COLOUR = "red"
STRIP_OPACITY = 0.35  # the repetitions' points, under the medians' line


def _index(name, names):
    return names.index(name) if name in names else len(names)


def colour(name, containers, floors):
    if name in floors:
        return FLOOR_COLOURS[floors.index(name) % len(FLOOR_COLOURS)]
    return COLOURS[_index(name, containers) % len(COLOURS)]


def look(name, containers, floors):
    """{"colour", "floor", "plotly": (symbol, dash), "matplotlib": (marker, line style)} of a series."""
    if name in floors:
        i = floors.index(name)
        (p_sym, m_sym), (p_dash, m_dash) = FLOOR_MARKERS[i % len(FLOOR_MARKERS)], FLOOR_DASHES[i % len(FLOOR_DASHES)]
        return {"colour": colour(name, containers, floors), "floor": True, "plotly": (p_sym, p_dash),
                "matplotlib": (m_sym, m_dash)}
    p_sym, m_sym = MARKERS[_index(name, containers) % len(MARKERS)]
    return {"colour": colour(name, containers, floors), "floor": False, "plotly": (p_sym + "-open", "solid"),
            "matplotlib": (m_sym, "-")}


def tick_label(value):
    """A log axis's tick as its whole value: "2,000", "20", "0.5", never a
    bare "2" under a power of ten that reads as 2 of the unit."""
    return f"{value:,.0f}" if value >= 1 else f"{value:.3g}"
