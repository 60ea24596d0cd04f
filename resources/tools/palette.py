"""Reduces an RGBA image to a small colour palette for the old icon formats."""

OPAQUE_THRESHOLD = 128
TRANSPARENT_INDEX = 0          # black; the icon's mask makes it see-through
TRANSPARENT_COLOUR = (0, 0, 0)


def _median_cut(weighted_colours, count):
    """Splits the colour set along its widest channel until there are `count` boxes."""
    boxes = [weighted_colours]
    while len(boxes) < count:
        splittable = [box for box in boxes if len(box) > 1]
        if not splittable:
            break
        box = max(splittable, key=_widest_range)
        channel = _widest_channel(box)
        box.sort(key=lambda entry: entry[0][channel])
        total = sum(weight for _, weight in box)
        running, cut = 0, 1
        for position, (_, weight) in enumerate(box):
            running += weight
            if running * 2 >= total:
                cut = min(max(position + 1, 1), len(box) - 1)
                break
        boxes.remove(box)
        boxes.extend([box[:cut], box[cut:]])
    return [_average(box) for box in boxes]


def _channel_range(box, channel):
    values = [colour[channel] for colour, _ in box]
    return max(values) - min(values)


def _widest_channel(box):
    return max(range(3), key=lambda channel: _channel_range(box, channel))


def _widest_range(box):
    return _channel_range(box, _widest_channel(box))


def _average(box):
    total = sum(weight for _, weight in box)
    return tuple(round(sum(colour[c] * weight for colour, weight in box) / total) for c in range(3))


def _nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][c] - colour[c]) ** 2 for c in range(3)))


def quantise(image, palette_size):
    """Returns (palette, index rows, mask rows); mask is True where transparent."""
    histogram = {}
    for row in image.rows:
        for r, g, b, a in row:
            if a >= OPAQUE_THRESHOLD:
                histogram[(r, g, b)] = histogram.get((r, g, b), 0) + 1
    colours = _median_cut(list(histogram.items()), palette_size - 1) if histogram else []
    palette = [TRANSPARENT_COLOUR] + colours
    palette += [TRANSPARENT_COLOUR] * (palette_size - len(palette))
    lookup = {colour: 1 + _nearest(colours, colour) for colour in histogram}
    indices, mask = [], []
    for row in image.rows:
        indices.append([lookup[(r, g, b)] if a >= OPAQUE_THRESHOLD else TRANSPARENT_INDEX
                        for r, g, b, a in row])
        mask.append([a < OPAQUE_THRESHOLD for _, _, _, a in row])
    return palette, indices, mask
