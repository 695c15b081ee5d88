"""Plants one `nop` in every loop of the PAL's link moves and in the loop
that reads the PAL's elements in order, in a copy of the source tree, for
the CI check that must show it fails on a change to the PAL's own loops:
the counts gate. Exits 2 unless it found each loop.

    python3 .ci/plant_nop.py TREE
"""

import sys
from pathlib import Path

NOP = 'asm volatile("nop"); '
# Each loop body as its file writes it, how many loops it stands in, and
# whether it is a one-statement loop whose planted body needs braces.
PLANTS = (
    ("pal/link_moves.hpp", "std::memcpy(to, to - stride, sizeof(Link));", 1, True),
    ("pal/link_moves.hpp", "std::memcpy(to, to + stride, sizeof(Link));", 1, True),
    ("pal/link_moves.hpp", "Link next;", 2, False),
    ("micro/reads.hpp", "f(keyAt(view.payload(view.link(i)).data()));", 1, True),
)


def main(tree):
    texts = {}
    for name, body, loops, braces in PLANTS:
        path = Path(tree, name)
        try:
            text = texts.get(path) or path.read_text()
        except OSError as e:
            print(f"plant_nop.py: cannot read {path}: {e.strerror}", file=sys.stderr)
            return 2
        if text.count(body) != loops:
            print(f"plant_nop.py: {path}: {body!r} stands {text.count(body)} times, not {loops}: "
                  "the loops changed; change the plants with them", file=sys.stderr)
            return 2
        texts[path] = text.replace(body, "{ " + NOP + body + " }" if braces else NOP + body)
    for path, text in texts.items():
        path.write_text(text)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: python3 .ci/plant_nop.py TREE", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
