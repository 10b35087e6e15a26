#!/usr/bin/env python3
"""Capture frames of the editor through tests/tools/corvalen_capture_frames.

    capture_checks.py <corvalen_capture_frames> <check> <output folder>

Runs under tests/support/display/with-display.sh; checks: pages (the stand-in page over the
OpenGL picture in the window view), fade600 and fade300 (the window picture's fade in the video
view over the frames), unavailable (the wait fails instead of hanging).
"""
import json
import os
import subprocess
import sys
import tempfile

from png_reader import read_png

MAGENTA = (255, 0, 255)


def run_tool(tool, out, *options):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        completed = subprocess.run([tool, "--captureName=check", "--out", out, *options],
                                   capture_output=True, text=True, timeout=600, env=env, cwd=home)
    report = json.loads(completed.stdout[completed.stdout.index("{"):])
    return completed.returncode, report


def difference(a, b):
    """Mean absolute channel difference of two equally sized pictures, every 4th pixel."""
    (_, _, rows_a), (_, _, rows_b) = a, b
    total, count = 0, 0
    for ra, rb in zip(rows_a[::4], rows_b[::4]):
        for pa, pb in zip(ra[::4], rb[::4]):
            total += sum(abs(x - y) for x, y in zip(pa, pb))
            count += 3
    return total / count


def check_pages(tool, out):
    status, report = run_tool(tool, out, "--frames", "4", "--write", "3")
    assert status == 0, report
    width, height, rows = read_png(os.path.join(out, "view0-3.png"))
    assert (width, height) == (report["windowWidth"], report["windowHeight"]), report
    # The page sits at (40, 40) of the editor, which sits at (editorX, editorY) of the window.
    x, y = report["editorX"] + 60, report["editorY"] + 60
    assert rows[y][x] == MAGENTA, rows[y][x]
    assert rows[y + 100][x + 300] != MAGENTA, "the OpenGL picture around the page"
    assert read_png(os.path.join(out, "view1-3.png"))[:2] == (1280, 720)


def check_fade(tool, out, frames, expected):
    """expected: frame -> share of the window picture (0 absent, 1 fully shown)."""
    marks = sorted(expected)
    status, report = run_tool(tool, out, "--frames", str(frames), "--background-frames", "1",
                              "--write", ",".join(str(k) for k in marks))
    assert status == 0, report
    pictures = {k: read_png(os.path.join(out, "view1-%d.png" % k)) for k in marks}
    absent = next(k for k in marks if expected[k] == 0)
    full = next((k for k in marks if expected[k] == 1), None)
    scale = difference(pictures[full], pictures[absent]) if full is not None else None
    for k in marks:
        d = difference(pictures[k], pictures[absent])
        if expected[k] == 0:
            assert d < 1.0, "frame %d should show no window (difference %.2f)" % (k, d)
        elif scale is not None:
            assert abs(d / scale - expected[k]) < 0.15, "frame %d: share %.2f, wanted %.2f" % (k, d / scale, expected[k])
        else:
            assert d > 2.0, "frame %d should show part of the window (difference %.2f)" % (k, d)


def check_unavailable(tool, out):
    status, report = run_tool(tool, out, "--frames", "3", "--unavailable")
    assert status == 1 and report.get("rendered") == 0 and "did not render" in report.get("error", ""), report


if __name__ == "__main__":
    tool, check, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    # smoothstep shares: frame 210 is half way into the fade-in, 500 a third into the fade-out.
    if check == "pages":
        check_pages(tool, out)
    elif check == "fade600":
        check_fade(tool, out, 600, {100: 0, 210: 0.5, 300: 1, 500: 0.741, 560: 0})
    elif check == "fade300":
        check_fade(tool, out, 300, {100: 0, 200: 0.259, 250: 0})
    elif check == "unavailable":
        check_unavailable(tool, out)
    else:
        raise SystemExit("unknown check " + check)
