#!/usr/bin/env python3
"""Screenshots of the product's editor as a person sees it, taken from the X server.

    editor_checks.py vst3 <corvalen_vst3_host> <bundle> <grab tool> <out.png>
    editor_checks.py standalone <standalone> <grab tool> <out.png>

Runs under tests/support/display/with-display.sh. The editor must be filled by the frame's
background rule: the theme's normal colour, halfway to white in light themes; never black.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def read_png_pixel(path, x, y):
    """RGB of one pixel of an 8-bit RGB or RGBA PNG (what the grab tool writes)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xff
            elif kind == 2:
                line[i] = (line[i] + up) & 0xff
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xff
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xff
        if row == y:
            return tuple(line[x * channels:x * channels + 3])
        previous = line
    raise AssertionError("row outside the image")


def expect_colour(found, wanted, what):
    assert all(abs(a - b) <= 2 for a, b in zip(found, wanted)), "%s: found %s, wanted %s" % (what, found, wanted)
    assert found != (0, 0, 0), what + " is black"


def check_vst3(host, bundle, grab, out):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        completed = subprocess.run([host, "--plugin", bundle, "--set-parameter", "Dark Mode=0", "--editor-grab", out],
                                   capture_output=True, text=True, timeout=120, env=env)
    assert completed.returncode == 0, completed.stdout[-2000:] + completed.stderr[-2000:]
    # The light factory theme: normal colour 241, halfway to white 248. The editor sits at (40, 40).
    expect_colour(read_png_pixel(out, 40 + 512, 40 + 288), (248, 248, 248), "VST3 editor centre")


def check_standalone(program, grab, out):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        app = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(6)
            assert app.poll() is None, "the standalone program ended early"
            subprocess.run([grab, out], check=True, timeout=60, env=env)
        finally:
            app.terminate()
            app.wait(timeout=30)
    # The default state is the factory theme in dark mode: its normal colour (26, 27, 27), and the
    # window opens centred on the 1920 x 1080 screen.
    expect_colour(read_png_pixel(out, 960, 600), (26, 27, 27), "standalone editor centre")


if __name__ == "__main__":
    check, arguments = sys.argv[1], sys.argv[2:]
    os.makedirs(os.path.dirname(os.path.abspath(arguments[-1])), exist_ok=True)
    {"vst3": check_vst3, "standalone": check_standalone}[check](*arguments)
