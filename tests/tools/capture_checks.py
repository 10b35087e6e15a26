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
    # The page sits at (40, 40) of the editor, which sits at (editorX, editorY) of the window:
    # the picture below the title bar lines up with the window's own painting to the pixel.
    x, y = report["editorX"] + 40, report["editorY"] + 40
    assert rows[y][x] == MAGENTA and rows[y - 1][x] != MAGENTA and rows[y][x - 1] != MAGENTA, "the page's corner"
    x, y = x + 20, y + 20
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
    # The screen then shows the visualisation's error box and no picture.
    _, _, rows = read_png(os.path.join(out, "unavailable.png"))
    assert any(max(p) > 150 for p in rows[20 + 27 + 288][300:720]), "the error box's text"


def trace_top(rows, x, top, bottom):
    """Row of the trace line in one column: the first pixel from the top that stands out."""
    background = rows[top + 2][x]
    for y in range(top + 2, bottom):
        if sum(rows[y][x]) > sum(background) + 120:
            return y
    return None


def check_traces(tool, out):
    # A manual range of -60 ... -10 LUFS (shown with 10 % margins: -65 ... -5): -23 LUFS sits at
    # 0.7 of the panel's height, -13 LUFS at 0.867. The source panel is the left half of what the
    # meters and the shared axis' label column leave; no threshold bands over the traces.
    status, report = run_tool(tool, out, "--frames", "300", "--write", "150,299", "--raster", "3", "--no-thresholds",
                              "--manual-range", "-60", "-10", "--sine-db", "-23", "--louder-from", "200")
    assert status == 0, report
    top, height = report["editorY"], 576
    x = report["editorX"] + 400
    for frame, share in ((150, 0.7), (299, 52.0 / 60.0)):
        _, _, rows = read_png(os.path.join(out, "view0-%d.png" % frame))
        y = trace_top(rows, x, top, top + height)
        assert y is not None, "frame %d: no trace" % frame
        wanted = top + (1.0 - share) * height
        assert abs(y - wanted) <= 6, "frame %d: trace at %d, the range puts it at %.0f" % (frame, y, wanted)

    status, report = run_tool(tool, out + "-silent", "--frames", "240", "--write", "239", "--raster", "3", "--no-thresholds",
                              "--manual-range", "-60", "-10", "--sine-db", "-23", "--silent-from", "60")
    assert status == 0, report
    _, _, rows = read_png(os.path.join(out + "-silent", "view0-239.png"))
    assert trace_top(rows, report["editorX"] + 405, report["editorY"], report["editorY"] + 576) is None, "silence draws no trace"


def filled(rows, x0, x1, y0, y1):
    background = rows[y0][x0]
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2) if sum(rows[y][x]) > sum(background) + 60)


def check_histograms(tool, out):
    status, report = run_tool(tool, out, "--frames", "200", "--write", "20,199", "--raster", "1",
                              "--sine-db", "-30", "--louder-from", "100")
    assert status == 0, report
    x0, y0 = report["editorX"] + 10, report["editorY"] + 10
    early, late = (filled(read_png(os.path.join(out, "view0-%d.png" % k))[2], x0, x0 + 480, y0, y0 + 550) for k in (20, 199))
    assert late > early > 0, "histograms grow with the signal (%d then %d pixels)" % (early, late)


def saturated(rows, x0, x1, y0, y1):
    def saturation(p):
        hi, lo = max(p), min(p)
        return 0 if hi == 0 else (hi - lo) / hi
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if saturation(rows[y][x]) > 0.4)


def check_meters(tool, out):
    # The LED column (the outermost 14 pixels at the right, LEDs 4 pixels in, 4 pixels apart over
    # the meter's height less 12) is lit from the bottom up to the output peak over 40 dB: a
    # -30 dBFS sine lights a quarter of it, 10 dB more half.
    status, report = run_tool(tool, out, "--frames", "200", "--write", "90,199", "--raster", "3", "--bypass",
                              "--sine-db", "-30", "--louder-from", "100")
    assert status == 0, report
    x0, y0 = report["editorX"] + 1024 - 18 + 2 + 4, report["editorY"] + 4 + 12
    leds = 576 - 8 - 12
    early, late = (saturated(read_png(os.path.join(out, "view0-%d.png" % k))[2], x0, x0 + 6, y0, y0 + leds) for k in (90, 199))
    assert early > 0 and 1.6 < late / early < 2.4, "lit LED pixels %d then %d" % (early, late)


def check_hold(tool, out):
    # The peak meter's red hold bar (6 pixels high, 2 below the meter's top) shows a peak above
    # 0 dBFS until a click resets the hold; after the click the next values leave it off.
    status, report = run_tool(tool, out, "--frames", "160", "--write", "90,159", "--raster", "3", "--bypass",
                              "--sine-db", "3", "--silent-from", "60", "--click-peak-at", "100")
    assert status == 0, report
    x0, y0 = report["editorX"] + 1024 - 18 + 2 + 4, report["editorY"] + 4 + 2

    def red(rows):
        return sum(1 for y in range(y0, y0 + 6) for x in range(x0, x0 + 6)
                   if rows[y][x][0] > 150 and rows[y][x][1] < 100 and rows[y][x][2] < 100)

    held, cleared = (red(read_png(os.path.join(out, "view0-%d.png" % k))[2]) for k in (90, 159))
    assert held > 20 and cleared == 0, "red hold pixels %d before the click, %d after it" % (held, cleared)


def guard_bead_row(rows, meter, percentile):
    """Row the guard meter draws a percentile at (0 % on the inner area's bottom row, 100 % on
    its top row), and the row the picture shows the bead at: the middle of the brightest run of
    pixels down the ribbon column's centre, the bead's fill (the ribbon behind it is dimmer)."""
    _, x, y, width, height = meter
    inner_top, inner_height = 6, height - 13   # the inner area (5.5, 6.5, w - 11, h - 13), rounded
    wanted = inner_top + inner_height - 1 - int(percentile * (inner_height - 1) * 0.01 + 0.5)
    column = x + int(5.5 + (width - 11) / 2.0) - 1
    brightness = [sum(rows[y + j][column]) for j in range(inner_top, inner_top + inner_height)]
    peak = max(brightness)
    lit = [inner_top + j for j, b in enumerate(brightness) if b >= 0.9 * peak]
    assert 3 <= len(lit) <= 6 and lit[-1] - lit[0] == len(lit) - 1, "no single bead in the column: rows %s" % lit
    return wanted, (lit[0] + lit[-1] + 1) / 2.0


def check_guard(tool, out):
    # A steady sine fills the guard's window with one level: the current loudness sits at 50 %.
    # Ten dB more lifts it to the top of the window's values, from where it sinks back towards
    # 50 % as the louder level fills the window (1.25 s). The bead follows the percentile the
    # meter holds, at the row the meter's scale gives it.
    marks = (90, 130, 150, 175, 199)
    status, report = run_tool(tool, out, "--frames", "200", "--write", ",".join(str(k) for k in marks), "--raster", "3",
                              "--guard-mode", "1", "--sine-db", "-30", "--louder-from", "100")
    assert status == 0, report
    meter, percentiles = report["guardMeter"], [report["guardPercentiles"][str(k)] for k in marks]
    assert meter[0] and None not in percentiles, report
    assert abs(percentiles[0] - 50.0) < 1.0 and percentiles[1] > 90.0, percentiles
    assert all(a > b for a, b in zip(percentiles[1:], percentiles[2:])), "the percentile sinks back: %s" % percentiles
    shown = []
    for k, percentile in zip(marks, percentiles):
        wanted, row = guard_bead_row(read_png(os.path.join(out, "view0-%d.png" % k))[2], meter, percentile)
        assert abs(row - wanted) <= 1, "frame %d: bead at row %.1f, %.2f %% is row %d" % (k, row, percentile, wanted)
        shown.append(row)
    assert shown[1] < shown[0] and all(a < b for a, b in zip(shown[1:], shown[2:])), "the bead's rows %s" % shown


def check_themes(tool, out):
    pictures = []
    for theme in ("dark", "light"):
        options = ["--frames", "30", "--write", "29", "--raster", "3", "--sine-db", "-23"] + (["--light"] if theme == "light" else [])
        status, report = run_tool(tool, out + "-" + theme, *options)
        assert status == 0, report
        pictures.append(read_png(os.path.join(out + "-" + theme, "view0-29.png")))
    assert difference(pictures[0], pictures[1]) > 40, "light and dark pictures differ"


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
    elif check in ("traces", "histograms", "themes", "meters", "hold", "guard"):
        {"traces": check_traces, "histograms": check_histograms, "themes": check_themes, "meters": check_meters,
         "hold": check_hold, "guard": check_guard}[check](tool, out)
    else:
        raise SystemExit("unknown check " + check)
