"""Pixel searches over the screenshots the person tests read (width, height and RGB bytes, as
person_test.read_ppm gives them), done by the interpreter's byte and integer operations instead
of a Python step per pixel: a look at a whole window then takes milliseconds, not seconds, so a
journey's waits end as soon as the screen shows what it waits for."""


def _table(value, slack):
    """A translation table taking each byte near the value to 1 and every other to 0."""
    return bytes(1 if abs(v - value) <= slack else 0 for v in range(256))


def _region(image, area):
    """The RGB bytes of the area (left, top, right, bottom; right and bottom excluded) cut to the
    image, row after row, with the cut area's width, left and top."""
    width, height, rgb = image
    left, top, right, bottom = max(0, area[0]), max(0, area[1]), min(width, area[2]), min(height, area[3])
    if right <= left or bottom <= top:
        return b"", 0, left, top
    rows = [rgb[(y * width + left) * 3:(y * width + right) * 3] for y in range(top, bottom)]
    return b"".join(rows), right - left, left, top


def _mask(data, colour, slack):
    """One byte per pixel: 1 where every channel lies within slack of the colour's."""
    if not data:
        return 0
    channels = [int.from_bytes(data[i::3].translate(_table(colour[i], slack)), "big") for i in range(3)]
    return channels[0] & channels[1] & channels[2]


def count_near(image, area, colour, slack):
    """How many pixels of the area are within slack of the colour in each channel."""
    data = _region(image, area)[0]
    return bin(_mask(data, colour, slack)).count("1")


def flags_near(image, area, colours, slack):
    """One byte per pixel of the area, row after row: 1 where the pixel is within slack of any
    of the colours; with the cut area's width, left and top."""
    data, span, left, top = _region(image, area)
    count = len(data) // 3
    mask = 0
    for colour in colours:
        mask |= _mask(data, colour, slack)
    return (mask.to_bytes(count, "big") if count else b""), span, left, top


def positions_near(image, area, colour, slack):
    """The (x, y) of the area's pixels within slack of the colour, row after row."""
    data, span, left, top = _region(image, area)
    count = len(data) // 3
    if not count:
        return []
    flags = _mask(data, colour, slack).to_bytes(count, "big")
    found, at = [], flags.find(1)
    while at >= 0:
        found.append((left + at % span, top + at // span))
        at = flags.find(1, at + 1)
    return found


_ZERO = bytes([1] + [0] * 255)
_NONZERO = bytes([0] + [1] * 255)


def _equal(first, second):
    """One byte per byte of the two equal-length byte strings: 1 where they are the same."""
    if not first:
        return 0
    differ = (int.from_bytes(first, "big") ^ int.from_bytes(second, "big")).to_bytes(len(first), "big")
    return int.from_bytes(differ.translate(_ZERO), "big")


def grey_flags(image, area, low, high):
    """One byte per pixel of the area, row after row: 1 where the pixel is a grey (three equal
    channels) between low and high; with the cut area's width, left and top."""
    data, span, left, top = _region(image, area)
    count = len(data) // 3
    if not count:
        return b"", span, left, top
    red, green, blue = data[0::3], data[1::3], data[2::3]
    within = bytes(1 if low <= v <= high else 0 for v in range(256))
    mask = _equal(red, green) & _equal(green, blue) & int.from_bytes(red.translate(within), "big")
    return mask.to_bytes(count, "big"), span, left, top


def count_changed(first, second, area):
    """How many pixels of the area differ between two images of the same size."""
    one, two = _region(first, area)[0], _region(second, area)[0]
    if not one:
        return 0
    differ = (int.from_bytes(one, "big") ^ int.from_bytes(two, "big")).to_bytes(len(one), "big").translate(_NONZERO)
    channels = [int.from_bytes(differ[i::3], "big") for i in range(3)]
    return bin(channels[0] | channels[1] | channels[2]).count("1")


class Near:
    """A test of a pixel: within slack of the colour in each channel. Searches that are given
    one look at all the pixels at once."""

    def __init__(self, colour, slack):
        self.colour, self.slack = colour, slack

    def __call__(self, p):
        return all(abs(int(c) - int(w)) <= self.slack for c, w in zip(p, self.colour))
