#!/usr/bin/env python3
"""The byte-wise pixel searches give what a plain walk over every pixel gives: a table of
areas, colours and slacks over a small image with exact, near and far pixels, areas cut by the
image's edges and empty areas; the greys within a range, and the pixels changed between two
images."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixel_search import count_changed, count_near, flags_near, grey_flags, positions_near  # noqa: E402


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
        # Either of two colours: the case's and black.
        flags, span, left, top = flags_near(image, area, [colour, (0, 0, 0)], slack)
        either = sorted(set(expected) | set(plain(image, area, (0, 0, 0), slack)))
        if sorted((left + i % span, top + i // span) for i, f in enumerate(flags) if f) != either:
            failures += 1
            print("FAILED: %s %s or black, slack %d" % (area, colour, slack))
        if positions != expected or count != len(expected):
            failures += 1
            print("FAILED: %s %s slack %d: %d positions and a count of %d, not %d" % (
                area, colour, slack, len(positions), count, len(expected)))

    # Greys within 150 and 200, among greys outside it and colours one channel off a grey.
    greys = [(191, 191, 191), (150, 150, 150), (200, 200, 200), (149, 149, 149), (201, 201, 201),
             (191, 191, 192), (191, 190, 191), (190, 191, 191), (0, 0, 0)]
    grey_image = (width, height, bytes(v for _ in range(width * height) for v in generator.choice(greys)))
    other = bytearray(grey_image[2])
    for i in generator.sample(range(len(other)), 60):
        other[i] ^= 1 << generator.randrange(8)
    other_image = (width, height, bytes(other))
    for area in cases[:6]:
        area = area[0]
        flags, span, left, top = grey_flags(grey_image, area, 150, 200)
        found = [(left + i % span, top + i // span) for i, f in enumerate(flags) if f]
        expected = [p for g in greys[:3] for p in plain(grey_image, area, g, 0)]
        changed = count_changed(grey_image, other_image, area)
        expected_changed = sum(1 for y in range(max(0, area[1]), min(height, area[3]))
                               for x in range(max(0, area[0]), min(width, area[2]))
                               if grey_image[2][(y * width + x) * 3:(y * width + x) * 3 + 3] !=
                               other_image[2][(y * width + x) * 3:(y * width + x) * 3 + 3])
        if sorted(found) != sorted(expected) or changed != expected_changed:
            failures += 1
            print("FAILED: %s: %d greys, not %d; %d changed, not %d" % (
                area, len(found), len(expected), changed, expected_changed))
    cases += cases[:6]
    print("%d passed, %d failed" % (len(cases) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
