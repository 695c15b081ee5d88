"""Plants one `nop` in every loop of the PAL's link moves, in a copy of the
source tree, for the CI checks that must show they fail on a change the PAL
and its link floor share: the counts gate. Exits 2 unless it found each of
the four loops.

    python3 .ci/plant_nop.py TREE
"""

import sys
from pathlib import Path

NOP = 'asm volatile("nop"); '
# Each loop body, as pal/link_moves.hpp writes it, and how many loops it
# begins: the two one-statement loops get braces around the planted body.
PLANTS = (
    ("std::memcpy(to, to - stride, sizeof(Link));", 1, True),
    ("std::memcpy(to, to + stride, sizeof(Link));", 1, True),
    ("Link next;", 2, False),
)


def main(tree):
    path = Path(tree, "pal", "link_moves.hpp")
    try:
        text = path.read_text()
    except OSError as e:
        print(f"plant_nop.py: cannot read {path}: {e.strerror}", file=sys.stderr)
        return 2
    for body, loops, braces in PLANTS:
        if text.count(body) != loops:
            print(f"plant_nop.py: {path}: {body!r} stands {text.count(body)} times, not {loops}: "
                  "the link loops changed; change the plants with them", file=sys.stderr)
            return 2
        text = text.replace(body, "{ " + NOP + body + " }" if braces else NOP + body)
    path.write_text(text)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: python3 .ci/plant_nop.py TREE", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
