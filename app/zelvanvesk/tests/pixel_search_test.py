#!/usr/bin/env python3
"""The byte-wise pixel searches give what a plain walk over every pixel gives: a table of
areas, colours and slacks over a small image with exact, near and far pixels, areas cut by the
image's edges and empty areas."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixel_search import count_near, positions_near  # noqa: E402


def plain(image, area, colour, slack):
    width, height, rgb = image
    found = []
    for y in range(max(0, area[1]), min(height, area[3])):
        for x in range(max(0, area[0]), min(width, area[2])):
            i = (y * width + x) * 3
            if all(abs(rgb[i + c] - colour[c]) <= slack for c in range(3)):
                found.append((x, y))
    return found


def main():
    width, height = 37, 23
    generator = random.Random(7)
    # Pixels that differ from (255, 128, 0) in one channel only, by little and by much.
    palette = [(255, 128, 0), (250, 133, 5), (240, 128, 0), (255, 60, 0), (255, 128, 200), (0, 0, 0),
               (255, 255, 255), (40, 20, 0)]
    rgb = bytes(v for _ in range(width * height) for v in generator.choice(palette))
    image = (width, height, rgb)
    cases = [
        ((0, 0, width, height), (255, 128, 0), 0),
        ((0, 0, width, height), (255, 128, 0), 5),   # the near pixel counts, the one 15 off does not
        ((0, 0, width, height), (255, 128, 0), 15),
        ((3, 4, 20, 9), (40, 20, 0), 10),
        ((-5, -5, 10, 10), (0, 0, 0), 0),            # cut by the left and top edges
        ((30, 20, 99, 99), (255, 255, 255), 0),      # cut by the right and bottom edges
        ((10, 10, 10, 20), (0, 0, 0), 255),          # no columns
        ((50, 0, 60, 10), (0, 0, 0), 255),           # outside the image
        ((0, 0, width, height), (0, 0, 0), 255),     # every pixel
    ]
    failures = 0
    for area, colour, slack in cases:
        expected = plain(image, area, colour, slack)
        positions = positions_near(image, area, colour, slack)
        count = count_near(image, area, colour, slack)
        if positions != expected or count != len(expected):
            failures += 1
            print("FAILED: %s %s slack %d: %d positions and a count of %d, not %d" % (
                area, colour, slack, len(positions), count, len(expected)))
    print("%d passed, %d failed" % (len(cases) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
