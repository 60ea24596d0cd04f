#!/usr/bin/env python3
"""Draws Lumenharbor's artwork and writes it under resources/.

  images/aboutLogo.png                   256 px station logo, yellow on transparent
  images/system_tray_{enabled,disabled,error}32.png
                                         32 px tray emblem in yellow, grey and red
  icons/hicolor/<N>x<N>/apps/lumenharbor.png and icons/hicolor/scalable/apps/lumenharbor.svg
                                         the desktop icon (yellow emblem)
  lumenharbor.ico                        the Windows executable icon

Standard library only; the output is byte-for-byte reproducible.
Usage: python3 resources/tools/draw_artwork.py
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import emblem  # noqa: E402
from icofile import write_ico  # noqa: E402
from pngfile import write_png  # noqa: E402
from svgicon import badge_svg  # noqa: E402

RESOURCES_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

LOGO_SIZE = 256
TRAY_SIZE = 32
TRAY_IMAGES = (
    ("system_tray_enabled32.png", emblem.YELLOW),
    ("system_tray_disabled32.png", emblem.GREY),
    ("system_tray_error32.png", emblem.RED),
)
HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
APP_ICON_NAME = "lumenharbor"

# The Windows icon group: 16 colours, 256 colours, then 32-bit with alpha.
ICO_ENTRIES = (
    [(size, 4) for size in (16, 32, 64)]
    + [(size, 8) for size in (16, 32, 48, 64)]
    + [(size, 32) for size in (16, 24, 32, 48, 64, 128, 256)]
)


def _path(*parts):
    path = os.path.join(RESOURCES_DIR, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def main():
    write_png(_path("images", "aboutLogo.png"), emblem.render(emblem.logo_scene(), LOGO_SIZE))
    for file_name, palette in TRAY_IMAGES:
        write_png(_path("images", file_name), emblem.render(emblem.badge_scene(palette), TRAY_SIZE))

    app_icon = emblem.badge_scene(emblem.YELLOW)
    rendered = {}
    for size in sorted(set(HICOLOR_SIZES) | {size for size, _ in ICO_ENTRIES}):
        rendered[size] = emblem.render(app_icon, size)
    for size in HICOLOR_SIZES:
        write_png(_path("icons", "hicolor", "%dx%d" % (size, size), "apps", APP_ICON_NAME + ".png"),
                  rendered[size])
    with open(_path("icons", "hicolor", "scalable", "apps", APP_ICON_NAME + ".svg"), "w",
              encoding="utf-8") as out:
        out.write(badge_svg(emblem.YELLOW))
    write_ico(_path(APP_ICON_NAME + ".ico"),
              [(rendered[size], bit_count) for size, bit_count in ICO_ENTRIES])


if __name__ == "__main__":
    main()
