"""The badge emblem as an SVG document, from the same geometry as the bitmaps."""

import math

import emblem as e


def _hex(colour):
    return "#%02x%02x%02x" % colour


def _polygon(points, fill):
    coords = " ".join("%g,%g" % (round(x, 3), round(y, 3)) for x, y in points)
    return '<polygon points="%s" fill="%s"/>' % (coords, fill)


def _centred_rect(top, bottom, half_width, fill):
    return '<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (
        e.CENTRE - half_width, top, 2 * half_width, bottom - top, fill)


def _tower_half_width(y):
    t = (y - e.TOWER_TOP_Y) / (e.TOWER_BOTTOM_Y - e.TOWER_TOP_Y)
    return e.TOWER_HALF_WIDTH_TOP + (e.TOWER_HALF_WIDTH_BOTTOM - e.TOWER_HALF_WIDTH_TOP) * t


def _tower_segments():
    """Y ranges of the tower between its open stripes."""
    edges = [e.TOWER_TOP_Y]
    for top, bottom in e.TOWER_STRIPES:
        edges += [top, bottom]
    edges.append(e.TOWER_BOTTOM_Y)
    return list(zip(edges[0::2], edges[1::2]))


def _wave_path(radius):
    span = math.radians(e.WAVE_HALF_SPAN_DEGREES)
    dx, dy = radius * math.cos(span), radius * math.sin(span)
    cx, cy = e.CENTRE, e.WAVE_CENTRE_Y
    right = "M%g,%g A%g,%g 0 0 1 %g,%g" % (cx + dx, cy - dy, radius, radius, cx + dx, cy + dy)
    left = "M%g,%g A%g,%g 0 0 1 %g,%g" % (cx - dx, cy + dy, radius, radius, cx - dx, cy - dy)
    return "%s %s" % (right, left)


def badge_svg(palette):
    dark = _hex(e.SILHOUETTE)
    shapes = [
        _polygon([(e.CENTRE, e.ROOF_APEX_Y), (e.CENTRE + e.ROOF_HALF_WIDTH, e.ROOF_BASE_Y),
                  (e.CENTRE - e.ROOF_HALF_WIDTH, e.ROOF_BASE_Y)], dark),
        _centred_rect(e.LAMP_TOP_Y, e.LAMP_BOTTOM_Y, e.LAMP_HALF_WIDTH, dark),
        _centred_rect(e.GALLERY_TOP_Y, e.GALLERY_BOTTOM_Y, e.GALLERY_HALF_WIDTH, dark),
    ]
    for top, bottom in _tower_segments():
        shapes.append(_polygon([(e.CENTRE - _tower_half_width(top), top),
                                (e.CENTRE + _tower_half_width(top), top),
                                (e.CENTRE + _tower_half_width(bottom), bottom),
                                (e.CENTRE - _tower_half_width(bottom), bottom)], dark))
    shapes.append(_centred_rect(e.BASE_TOP_Y, e.BASE_BOTTOM_Y, e.BASE_HALF_WIDTH, dark))
    x0, y0, x1, y1 = e.LAMP_WINDOW
    shapes.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                  % (x0, y0, x1 - x0, y1 - y0, _hex(palette.lamp)))
    for radius in e.WAVE_RADII:
        shapes.append('<path d="%s" fill="none" stroke="%s" stroke-width="%g" '
                      'stroke-linecap="round"/>' % (_wave_path(radius), dark,
                                                    2 * e.WAVE_HALF_THICKNESS))
    grid = e.DESIGN_GRID
    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%g" height="%g" viewBox="0 0 %g %g">'
        % (grid, grid, grid, grid),
        '<defs><linearGradient id="fill" x1="0" y1="0" x2="0" y2="%g" '
        'gradientUnits="userSpaceOnUse"><stop offset="0" stop-color="%s"/>'
        '<stop offset="1" stop-color="%s"/></linearGradient></defs>'
        % (grid, _hex(palette.fill_top), _hex(palette.fill_bottom)),
        '<circle cx="%g" cy="%g" r="%g" fill="%s"/>'
        % (e.CENTRE, e.CENTRE, e.BADGE_RADIUS, _hex(palette.rim)),
        '<circle cx="%g" cy="%g" r="%g" fill="url(#fill)"/>'
        % (e.CENTRE, e.CENTRE, e.BADGE_RADIUS - e.BADGE_RIM_WIDTH),
    ] + shapes + ["</svg>", ""])
