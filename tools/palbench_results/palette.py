"""The colours of the series, shared by the PNG charts and the page: one per
container in the harness's order, greys for the floors."""

# tab10 without its grey, which the floors use, then three more.
COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#bcbd22", "#17becf",
           "#393b79", "#637939", "#8c6d31"]
FLOOR_COLOURS = ["#000000", "#555555", "#999999"]


def colour(name, containers, floors):
    if name in floors:
        return FLOOR_COLOURS[floors.index(name) % len(FLOOR_COLOURS)]
    i = containers.index(name) if name in containers else len(containers)
    return COLOURS[i % len(COLOURS)]
