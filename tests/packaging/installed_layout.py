"""What an installed Kalvoran consists of, and how to read the pieces a desktop relies on."""

import gzip
import os
import re
import struct
import subprocess
import xml.etree.ElementTree as ElementTree

APP_ID = "org.kalvoran.Kalvoran"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
PROGRAM = "bin/kalvoran"
MODULE = "lib/kalvoran/libkalvoran_ui.so"
HELPER = "lib/kalvoran/kalvoran-helper"
HELPER_ACTION = f"{APP_ID}.helper"
DESKTOP_ENTRY = f"share/applications/{APP_ID}.desktop"
METAINFO = f"share/metainfo/{APP_ID}.metainfo.xml"
MANUAL_PAGE = "share/man/man1/kalvoran.1.gz"
POLICY = f"share/polkit-1/actions/{APP_ID}.policy"
SCALABLE_ICON = f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"
JSON_SCHEMA = "share/kalvoran/kalvoran-report.schema.json"
METRICS_SERVICE = "lib/systemd/system/kalvoran-metrics.service"
METRICS_TIMER = "lib/systemd/system/kalvoran-metrics.timer"


def icon_file(size):
    return f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"


# Every file, relative to the prefix: anything else installed is a mistake.
FILES = {
    PROGRAM,
    MODULE,
    HELPER,
    DESKTOP_ENTRY,
    METAINFO,
    MANUAL_PAGE,
    POLICY,
    SCALABLE_ICON,
    JSON_SCHEMA,
    METRICS_SERVICE,
    METRICS_TIMER,
} | {
    icon_file(size) for size in ICON_SIZES
}


def files_below(root):
    return {
        os.path.relpath(os.path.join(folder, name), root)
        for folder, _, names in os.walk(root)
        for name in names
    }


def png_size(path):
    """Width and height from the PNG header; None when the file is not a PNG."""
    with open(path, "rb") as png:
        header = png.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def policy_action(path):
    """The one polkit action: its id, its defaults and its annotations."""
    actions = ElementTree.parse(path).getroot().findall("action")
    if len(actions) != 1:
        raise AssertionError(f"{path}: {len(actions)} actions, expected one")
    action = actions[0]
    defaults = {child.tag: child.text for child in action.find("defaults")}
    annotations = {a.get("key"): a.text for a in action.findall("annotate")}
    return action.get("id"), defaults, annotations


def policy_exec_path(path):
    """The program the polkit action lets pkexec start."""
    return policy_action(path)[2].get("org.freedesktop.policykit.exec.path")


def needed_libraries(path):
    """The shared libraries an executable names, as the dynamic loader reads them."""
    dynamic = subprocess.run(
        ["readelf", "-d", "-W", path], capture_output=True, text=True, check=True
    ).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def manual_page_text(path):
    """The page as a reader sees it, in one long unhyphenated line per paragraph, and groff's
    complaints about it."""
    with gzip.open(path, "rb") as page:
        source = page.read()
    lint = subprocess.run(
        ["groff", "-man", "-ww", "-z"], input=source, capture_output=True, check=True
    )
    text = subprocess.run(
        ["groff", "-man", "-Tascii", "-rHY=0", "-rLL=250n", "-P-c", "-P-b", "-P-u", "-P-o"],
        input=source,
        capture_output=True,
        check=True,
    )
    return text.stdout.decode(), lint.stderr.decode()
