#!/usr/bin/env python3
"""Screenshots of the product's editor as a person sees it, taken from the X server.

    editor_checks.py vst3 <corvalen_vst3_host> <bundle> <grab tool> <out.png>
    editor_checks.py standalone <standalone> <grab tool> <out.png>

Runs under tests/support/display/with-display.sh. The editor's picture must follow the theme
(light or dark) and never be black; the plug-in's leveler tab bar holds five tabs.
"""
import os
import subprocess
import sys
import tempfile
import time

from png_reader import read_png, read_png_pixel


def expect_themed(found, light, what):
    """A light theme's picture stays light, a dark one's dark, and neither is black."""
    assert found != (0, 0, 0), what + " is black"
    if light:
        assert min(found) >= 180, "%s: %s is no light picture" % (what, found)
    else:
        assert max(found) <= 90, "%s: %s is no dark picture" % (what, found)


def count_leveler_tabs(path, left, top):
    """The tab names the leveler's vertical tab bar shows along the editor's left edge: runs of
    rows with ink in the bar's column, letters of one name being less than 8 px apart."""
    _, _, rows = read_png(path)
    band, lines = range(left + 8, left + 25), range(top + 95, top + 470)

    def luminance(p):
        return (p[0] * 299 + p[1] * 587 + p[2] * 114) // 1000

    values = sorted(luminance(rows[y][x]) for y in lines for x in band)
    background = values[len(values) // 2]
    inked = [y for y in lines if any(abs(luminance(rows[y][x]) - background) > 40 for x in band)]
    return sum(1 for i, y in enumerate(inked) if i == 0 or y - inked[i - 1] > 8)


def check_vst3(host, bundle, grab, out):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        completed = subprocess.run([host, "--plugin", bundle, "--set-parameter", "Dark Mode=0", "--editor-grab", out],
                                   capture_output=True, text=True, timeout=180, env=env)
    assert completed.returncode == 0, completed.stdout[-2000:] + completed.stderr[-2000:]
    # The light factory theme; the editor sits at (40, 40).
    expect_themed(read_png_pixel(out, 40 + 512, 40 + 288), True, "VST3 editor centre")
    # A plug-in has the sidechain tab the standalone program lacks.
    tabs = count_leveler_tabs(out, 40, 40)
    assert tabs == 5, "the VST3 editor shows %d leveler tabs, not 5" % tabs


def check_standalone(program, grab, out):
    # The default state is the factory theme in dark mode; the window opens centred on the
    # 1920 x 1080 screen.
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)
            # The grab waits for the first painted frame, which can take long on a loaded machine.
            subprocess.run([grab, out, "--once-painted", "960", "600", "60000"], check=True, timeout=120, env=env)
            assert app.poll() is None, "the standalone program ended early"
        finally:
            app.terminate()
            app.wait(timeout=30)
    expect_themed(read_png_pixel(out, 960, 600), False, "standalone editor centre")


if __name__ == "__main__":
    check, arguments = sys.argv[1], sys.argv[2:]
    os.makedirs(os.path.dirname(os.path.abspath(arguments[-1])), exist_ok=True)
    {"vst3": check_vst3, "standalone": check_standalone}[check](*arguments)
