"""The Lumenharbor emblem: a lighthouse sending radio waves from its lamp.

All geometry is given in design units on a 32 x 32 grid, so that at the tray size
of 32 pixels the straight edges fall on pixel boundaries. A scene is an ordered
list of layers; each sample point takes the colour of the first layer that covers
it, and each pixel averages a square of samples (supersampling antialiasing).
"""

import math

DESIGN_GRID = 32.0
CENTRE = 16.0

# Round badge behind the lighthouse (tray images and application icon).
BADGE_RADIUS = 15.5
BADGE_RIM_WIDTH = 1.25

# Lighthouse, top to bottom.
ROOF_APEX_Y, ROOF_BASE_Y, ROOF_HALF_WIDTH = 6.0, 9.0, 3.0
LAMP_TOP_Y, LAMP_BOTTOM_Y, LAMP_HALF_WIDTH = 9.0, 12.0, 2.0
LAMP_WINDOW = (15.0, 9.75, 17.0, 11.5)            # x0, y0, x1, y1
GALLERY_TOP_Y, GALLERY_BOTTOM_Y, GALLERY_HALF_WIDTH = 12.0, 13.0, 3.0
TOWER_TOP_Y, TOWER_BOTTOM_Y = 13.0, 25.0
TOWER_HALF_WIDTH_TOP, TOWER_HALF_WIDTH_BOTTOM = 2.0, 3.5
TOWER_STRIPES = ((16.0, 18.0), (21.0, 23.0))      # y ranges left open
BASE_TOP_Y, BASE_BOTTOM_Y, BASE_HALF_WIDTH = 25.0, 27.0, 5.0

# Radio waves leaving the lamp to both sides.
WAVE_CENTRE_Y = 10.5
WAVE_RADII = (5.5, 9.0)
WAVE_HALF_THICKNESS = 0.75
WAVE_HALF_SPAN_DEGREES = 32.0

# Logo only: the badge becomes an outline ring.
LOGO_RING_WIDTH = 1.5

TRANSPARENT = (0.0, 0.0, 0.0, 0.0)


class Palette:
    """Colours of one badge state, as (r, g, b) in 0..255."""

    def __init__(self, fill_top, fill_bottom, rim, lamp):
        self.fill_top = fill_top
        self.fill_bottom = fill_bottom
        self.rim = rim
        self.lamp = lamp


YELLOW = Palette(fill_top=(255, 221, 87), fill_bottom=(242, 176, 8),
                 rim=(168, 112, 0), lamp=(255, 249, 214))
GREY = Palette(fill_top=(196, 200, 205), fill_bottom=(140, 146, 153),
               rim=(88, 94, 101), lamp=(232, 234, 236))
RED = Palette(fill_top=(244, 96, 86), fill_bottom=(200, 32, 32),
              rim=(120, 14, 14), lamp=(255, 222, 218))

SILHOUETTE = (31, 40, 51)
LOGO_TOP = (255, 216, 74)
LOGO_BOTTOM = (245, 178, 0)


class Image:
    """Straight-alpha RGBA pixels, rows top to bottom, channels 0..255."""

    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows


# ---- shapes: predicates on a design-unit point (u, v), v pointing down ----

def _in_taper(u, v, top_y, bottom_y, half_top, half_bottom):
    if v < top_y or v > bottom_y:
        return False
    t = (v - top_y) / (bottom_y - top_y)
    return abs(u - CENTRE) <= half_top + (half_bottom - half_top) * t


def _in_centred_rect(u, v, top_y, bottom_y, half_width):
    return top_y <= v <= bottom_y and abs(u - CENTRE) <= half_width


def _in_rect(u, v, rect):
    x0, y0, x1, y1 = rect
    return x0 <= u <= x1 and y0 <= v <= y1


def _distance_from_centre(u, v):
    return math.hypot(u - CENTRE, v - CENTRE)


_SPAN = math.radians(WAVE_HALF_SPAN_DEGREES)


def _in_wave(u, v, radius):
    """A thick arc with round ends, mirrored to both sides of the lamp."""
    dx = abs(u - CENTRE)
    dy = abs(v - WAVE_CENTRE_Y)
    if math.atan2(dy, dx) <= _SPAN:
        distance = abs(math.hypot(dx, dy) - radius)
    else:
        distance = math.hypot(dx - radius * math.cos(_SPAN), dy - radius * math.sin(_SPAN))
    return distance <= WAVE_HALF_THICKNESS


def in_waves(u, v):
    return any(_in_wave(u, v, radius) for radius in WAVE_RADII)


def in_lamp_window(u, v):
    return _in_rect(u, v, LAMP_WINDOW)


def in_lighthouse(u, v):
    """The lighthouse body with its tower stripes left open."""
    if _in_taper(u, v, ROOF_APEX_Y, ROOF_BASE_Y, 0.0, ROOF_HALF_WIDTH):
        return True
    if _in_centred_rect(u, v, LAMP_TOP_Y, LAMP_BOTTOM_Y, LAMP_HALF_WIDTH):
        return True
    if _in_centred_rect(u, v, GALLERY_TOP_Y, GALLERY_BOTTOM_Y, GALLERY_HALF_WIDTH):
        return True
    if _in_taper(u, v, TOWER_TOP_Y, TOWER_BOTTOM_Y, TOWER_HALF_WIDTH_TOP, TOWER_HALF_WIDTH_BOTTOM):
        return not any(top <= v < bottom for top, bottom in TOWER_STRIPES)
    return _in_centred_rect(u, v, BASE_TOP_Y, BASE_BOTTOM_Y, BASE_HALF_WIDTH)


# ---- scenes: point -> (r, g, b, a) with a in 0..1 ----

def _mix(top, bottom, v):
    t = min(1.0, max(0.0, v / DESIGN_GRID))
    return tuple(a + (b - a) * t for a, b in zip(top, bottom))


def badge_scene(palette):
    """Dark lighthouse and waves on a round badge of the palette's colour."""
    def colour_at(u, v):
        radius = _distance_from_centre(u, v)
        if radius > BADGE_RADIUS:
            return TRANSPARENT
        if radius > BADGE_RADIUS - BADGE_RIM_WIDTH:
            return palette.rim + (1.0,)
        if in_lamp_window(u, v):
            return palette.lamp + (1.0,)
        if in_lighthouse(u, v) or in_waves(u, v):
            return SILHOUETTE + (1.0,)
        return _mix(palette.fill_top, palette.fill_bottom, v) + (1.0,)
    return colour_at


def logo_scene():
    """Yellow ring, lighthouse and waves on a transparent background."""
    def colour_at(u, v):
        radius = _distance_from_centre(u, v)
        if radius > BADGE_RADIUS:
            return TRANSPARENT
        covered = (radius > BADGE_RADIUS - LOGO_RING_WIDTH
                   or (in_lighthouse(u, v) and not in_lamp_window(u, v))
                   or in_waves(u, v))
        if not covered:
            return TRANSPARENT
        return _mix(LOGO_TOP, LOGO_BOTTOM, v) + (1.0,)
    return colour_at


# ---- rendering ----

def _samples_per_axis(size):
    """More samples for small images, where every edge pixel matters."""
    return 8 if size <= 64 else 4


def render(scene, size):
    """Draws a scene into a size x size Image, antialiased by supersampling."""
    n = _samples_per_axis(size)
    scale = DESIGN_GRID / size
    offsets = [(k + 0.5) / n for k in range(n)]
    count = float(n * n)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = a = 0.0
            for oy in offsets:
                v = (y + oy) * scale
                for ox in offsets:
                    cr, cg, cb, ca = scene((x + ox) * scale, v)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            row.append(_straight_alpha(r, g, b, a, count))
        rows.append(row)
    return Image(size, size, rows)


def _straight_alpha(r, g, b, a, count):
    alpha = round(255.0 * a / count)
    if alpha == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), alpha)
