"""Plants one `nop` in every loop of the PAL's link moves and in the loop
that reads the PAL's elements in order, in a copy of the source tree, for
the CI check that must show it fails on a change to the PAL's own loops:
the counts gate. --nops N plants N in each, for a change of a size of one's
choosing to measure (docs/results.md). Exits 2 unless it found each loop.

    python3 .ci/plant_nop.py TREE [--nops N]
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


def main(tree, nops=1):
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
        texts[path] = text.replace(body, "{ " + NOP * nops + body + " }" if braces else NOP * nops + body)
    for path, text in texts.items():
        path.write_text(text)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 2:
        sys.exit(main(sys.argv[1]))
    if len(sys.argv) == 4 and sys.argv[2] == "--nops" and sys.argv[3].isdigit() and int(sys.argv[3]) >= 1:
        sys.exit(main(sys.argv[1], int(sys.argv[3])))
    print("usage: python3 .ci/plant_nop.py TREE [--nops N], N from 1", file=sys.stderr)
    sys.exit(2)
