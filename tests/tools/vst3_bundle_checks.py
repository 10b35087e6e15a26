#!/usr/bin/env python3
"""End-to-end checks of the built VST3 bundle, run through the headless host.

usage: vst3_bundle_checks.py <host> <bundle> <check> [reference tool]

The "realtime" check only reports a speed figure; it is run by hand, not by CTest.
"""
import array
import fnmatch
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave

RATE = 48000
BLOCK = 512
# The parameters the product publishes in a plug-in build, and what JUCE's VST3 wrapper adds:
# a bypass parameter, because the processor has none of its own, and a program parameter,
# because the processor has more than one program.
PRODUCT_PARAMETERS = 184
WRAPPER_PARAMETERS = ["Bypass", "Program"]
FACTORY_PROGRAMS = 32
# The ARA build publishes fewer parameters (no sidechain or detector-EQ ones): 99 float, 32 int
# and 34 bool.
ARA_PRODUCT_PARAMETERS = 165
SKIPPED = 77


def run_host(host, bundle, *args, env=None):
    completed = subprocess.run([host, "--plugin", bundle, *args], capture_output=True, text=True, timeout=300, env=env)
    # The report is the first line that parses as a JSON object; JUCE may log around it.
    for line in completed.stdout.splitlines():
        line = line.strip()
        if line.startswith("{"):
            report = json.loads(line)
            if completed.returncode != 0:
                raise AssertionError("host failed: %s" % report.get("error"))
            return report
    raise AssertionError("host printed no report (exit %d): %s" % (completed.returncode, completed.stderr))


def check_identity(host, bundle, *_):
    report = run_host(host, bundle)
    assert report["name"] == "Zarnit Corvalen", report["name"]
    assert report["version"] == "6.1.6", report["version"]
    assert report["manufacturer"] == "Zarnit Software", report["manufacturer"]
    assert report["inputs"][0]["name"] == "Input" and report["inputs"][0]["channels"] == 2, report["inputs"]
    assert report["outputs"][0]["name"] == "Output" and report["outputs"][0]["channels"] == 2, report["outputs"]
    assert report.get("pluginCode") == "zrnV" and "araFactory" not in report, report


def check_ara_identity(host, bundle, *_):
    report = run_host(host, bundle)
    assert report["name"] == "Zarnit Corvalen ARA", report["name"]
    assert report["version"] == "6.1.6", report["version"]
    assert report["manufacturer"] == "Zarnit Software", report["manufacturer"]
    assert report.get("pluginCode") == "Vzrn", report.get("pluginCode")
    names = report["parameters"]
    assert report["parameterCount"] == ARA_PRODUCT_PARAMETERS + len(WRAPPER_PARAMETERS), report["parameterCount"]
    assert names[ARA_PRODUCT_PARAMETERS:] == WRAPPER_PARAMETERS, names[ARA_PRODUCT_PARAMETERS:]
    assert not any("Sidechain" in name or "Detector" in name for name in names), names
    assert report.get("araFactory") == {
        "factoryID": "com.ZarnitSoftware.ZarnitCorvalen.factory",
        "plugInName": "Zarnit Corvalen ARA",
        "manufacturerName": "Zarnit Software",
        "version": "6.1.6",
        "documentArchiveID": "com.ZarnitSoftware.ZarnitCorvalen.aradocumentarchive.1",
        "compatibleDocumentArchiveIDs": 0,
    }, report.get("araFactory")


def check_buses(host, bundle, *_):
    report = run_host(host, bundle)
    inputs = [(bus["name"], bus["channels"]) for bus in report["inputs"]]
    outputs = [(bus["name"], bus["channels"]) for bus in report["outputs"]]
    assert inputs == [("Input", 2), ("Sidechain", 2)], inputs
    assert outputs == [("Output", 2)], outputs


def check_parameters(host, bundle, *_):
    report = run_host(host, bundle)
    names = report["parameters"]
    assert report["parameterCount"] == PRODUCT_PARAMETERS + len(WRAPPER_PARAMETERS), report["parameterCount"]
    assert names[PRODUCT_PARAMETERS:] == WRAPPER_PARAMETERS, names[PRODUCT_PARAMETERS:]
    product = names[:PRODUCT_PARAMETERS]
    assert len(set(product)) == len(product), "duplicate parameter names"


def reference_latency(tool):
    completed = subprocess.run([tool, "--rate", str(RATE), "--block", str(BLOCK)], capture_output=True, text=True,
                               timeout=120, check=True)
    return json.loads(completed.stdout.strip().splitlines()[-1])


def check_latency(host, bundle, tool):
    expected = reference_latency(tool)
    assert expected["processor"] == expected["engine"], expected
    assert expected["engine"] > 0, expected
    report = run_host(host, bundle, "--rate", str(RATE), "--block", str(BLOCK))
    assert report["latency"] == expected["engine"], (report["latency"], expected)


def write_sine(path, seconds, peak_db, frequency=1000.0):
    amplitude = 10.0 ** (peak_db / 20.0)
    frames = int(seconds * RATE)
    samples = array.array("h")
    for n in range(frames):
        value = int(round(32767.0 * amplitude * math.sin(2.0 * math.pi * frequency * n / RATE)))
        samples.extend((value, value))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(samples.tobytes())


def write_float_wav(path, samples, channels=2):
    """Interleaved 32-bit float samples, NaN and infinities included, as a WAV file."""
    body = array.array("f", samples).tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, RATE, RATE * channels * 4, channels * 4, 32)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(body)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"data" + struct.pack("<I", len(body)) + body)


def read_float_wav(path):
    """The host writes 32-bit float WAV, which the wave module does not read."""
    with open(path, "rb") as stream:
        data = stream.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    channels, offset = 0, 12
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack("<I", data[offset + 4:offset + 8])[0]
        body = data[offset + 8:offset + 8 + size]
        if chunk == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) - len(body) % 4])
            return channels, samples
        offset += 8 + size + (size & 1)
    raise AssertionError("no data chunk")


def tail_rms_db(samples, seconds):
    tail = samples[-int(seconds * RATE) * 2:]
    energy = sum(x * x for x in tail) / max(1, len(tail))
    return 10.0 * math.log10(energy) if energy > 0 else -math.inf


def check_leveling(host, bundle, *_):
    """A quiet passage is raised and a loud one lowered: the gain moves in opposite directions."""
    changes = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, peak_db in (("quiet", -45.0), ("loud", -3.0)):
            source, result = os.path.join(folder, name + ".wav"), os.path.join(folder, name + "-out.wav")
            write_sine(source, 8.0, peak_db)
            run_host(host, bundle, "--rate", str(RATE), "--block", str(BLOCK), "--input", source, "--output", result)
            channels, samples = read_float_wav(result)
            assert channels == 2, channels
            # The sine's RMS is its peak less 3.01 dB; compare the settled last two seconds.
            changes[name] = tail_rms_db(samples, 2.0) - (peak_db - 3.0103)
    print("gain change: quiet %+.2f dB, loud %+.2f dB" % (changes["quiet"], changes["loud"]))
    assert changes["quiet"] > 1.0 and changes["loud"] < -1.0, changes


def read_chunk(path):
    """The plug-in's state document: the XML text of its binary XML block ("VC2!", length, text)."""
    with open(path, "rb") as chunk:
        data = chunk.read()
    assert data[:4] == b"VC2!", data[:16]
    length = struct.unpack("<I", data[4:8])[0]
    return data[8:8 + length].decode("utf-8")


def write_chunk(path, text):
    body = text.encode("utf-8")
    with open(path, "wb") as chunk:
        chunk.write(b"VC2!" + struct.pack("<I", len(body)) + body + b"\0")


def set_attribute(text, name, value):
    """Replaces the root element's attribute (or adds it) in the document text."""
    root = text.index("<ZarnitCorvalen")
    end = text.index(">", root)
    head = text[root:end]
    marker = " %s=\"" % name
    if marker in head:
        start = head.index(marker) + len(marker)
        head = head[:start] + value + head[head.index("\"", start):]
    else:
        head += "%s%s\"" % (marker, value)
    return text[:root] + head + text[end:]


def remove_attribute(text, name):
    root = text.index("<ZarnitCorvalen")
    end = text.index(">", root)
    head = text[root:end]
    marker = " %s=\"" % name
    start = head.index(marker)
    head = head[:start] + head[head.index("\"", start + len(marker)) + 1:]
    return text[:root] + head + text[end:]


def root_attribute(text, name):
    root = text.index("<ZarnitCorvalen")
    head = text[root:text.index(">", root)]
    marker = " %s=\"" % name
    start = head.index(marker) + len(marker)
    return head[start:head.index("\"", start)]


def check_state_roundtrip(host, bundle, *_):
    """A saved state, reloaded into a new instance, gives the same output for the same input."""
    with tempfile.TemporaryDirectory() as folder:
        path = lambda name: os.path.join(folder, name)
        write_sine(path("in.wav"), 6.0, -35.0)
        run_host(host, bundle, "--chunk-out", path("default.chunk"))
        write_chunk(path("quiet.chunk"), set_attribute(read_chunk(path("default.chunk")), "targetLoudnessV2", "-31"))
        outputs = {}
        for run, options in (("saved", ["--chunk-in", path("quiet.chunk"), "--state-out", path("saved.state")]),
                             ("restored", ["--state-in", path("saved.state")]),
                             ("default", [])):
            run_host(host, bundle, "--rate", str(RATE), "--block", str(BLOCK), "--input", path("in.wav"),
                     "--output", path(run + ".wav"), *options)
            outputs[run] = read_float_wav(path(run + ".wav"))[1]
    assert outputs["saved"] == outputs["restored"], "restored state gives other output"
    assert outputs["saved"] != outputs["default"], "the saved state made no difference"


def check_state_legacy(host, bundle, *_):
    """A state written with a legacy parameter ID loads with the value under the current ID."""
    with tempfile.TemporaryDirectory() as folder:
        path = lambda name: os.path.join(folder, name)
        run_host(host, bundle, "--chunk-out", path("default.chunk"))
        text = remove_attribute(read_chunk(path("default.chunk")), "targetLoudnessV2")
        write_chunk(path("legacy.chunk"), set_attribute(text, "targetLoudness", "-29"))
        run_host(host, bundle, "--chunk-in", path("legacy.chunk"), "--chunk-out", path("migrated.chunk"))
        value = float(root_attribute(read_chunk(path("migrated.chunk")), "targetLoudnessV2"))
    assert value == -29.0, value


def check_programs(host, bundle, *_):
    """The factory presets are the programs; selecting one sets what it names and so the output level."""
    report = run_host(host, bundle)
    assert report["programCount"] == FACTORY_PROGRAMS, report["programCount"]
    assert report["program0"] == "Full Reset", report["program0"]
    assert len(report["programs"]) == FACTORY_PROGRAMS and len(set(report["programs"])) == FACTORY_PROGRAMS
    # Two presets that force their target: a loud streaming one and a quiet broadcast one.
    targets = {"Mastering - Spotify Reference (Stereo)": (-14.0, 1.0),
               "Broadcast - EBU R 128 Programme": (-23.0, 0.5)}
    levels = {}
    with tempfile.TemporaryDirectory() as folder:
        path = lambda name: os.path.join(folder, name)
        write_sine(path("in.wav"), 10.0, -20.0)
        for name, (target, tolerance) in targets.items():
            program = report["programs"].index(name)
            selected = run_host(host, bundle, "--rate", str(RATE), "--block", str(BLOCK), "--set-program", str(program),
                                "--input", path("in.wav"), "--output", path("out.wav"), "--chunk-out", path("p.chunk"))
            assert selected["currentProgram"] == program, (name, selected["currentProgram"])
            chunk = read_chunk(path("p.chunk"))
            assert float(root_attribute(chunk, "targetLoudnessV2")) == target, name
            assert float(root_attribute(chunk, "targetTolerance")) == tolerance, name
            levels[name] = tail_rms_db(read_float_wav(path("out.wav"))[1], 2.0)
    loud, quiet = (levels[name] for name in targets)
    print("output level: %.2f dB at the -14 target, %.2f dB at the -23 target" % (loud, quiet))
    assert loud - quiet > 6.0, levels


def check_realtime(host, bundle, *_):
    """Reports how many times faster than real time the bundle processes through the host."""
    seconds = 60.0
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "programme.wav")
        write_sine(source, seconds, -20.0)
        started = time.monotonic()
        idle = run_host(host, bundle, "--rate", str(RATE), "--block", str(BLOCK))
        load_time = time.monotonic() - started
        started = time.monotonic()
        report = run_host(host, bundle, "--rate", str(RATE), "--block", str(BLOCK), "--input", source)
        elapsed = time.monotonic() - started
    assert report["frames"] == int(seconds * RATE) and idle["latency"] == report["latency"]
    processing = max(1e-3, elapsed - load_time)
    print("times real time: %.1f (%.0f s of stereo audio at %d Hz in %.2f s, load %.2f s subtracted)"
          % (seconds / processing, seconds, RATE, processing, load_time))


def check_parameter_stress(host, bundle, *_):
    """Every parameter moved to random values from the message thread while an audio thread
    processes without pause: the instance keeps running with finite output."""
    passes = 4
    report = run_host(host, bundle, "--rate", str(RATE), "--block", str(BLOCK), "--parameter-stress", str(passes))
    assert report["stressParameterChanges"] == passes * report["parameterCount"], report
    assert report["stressBlocks"] > 0, report
    print("%d changes in %.2f s beside %d blocks; peak resident %.0f MB"
          % (report["stressParameterChanges"], report["stressSeconds"], report["stressBlocks"],
             report["peakResidentBytes"] / 1e6))


def check_scanner(host, bundle, *_):
    libraries = "/usr/lib/ardour7"
    scanner = os.path.join(libraries, "ardour-vst3-scanner")
    if not os.access(scanner, os.X_OK):
        print("skipped: no external scanner on this machine")
        sys.exit(SKIPPED)
    with tempfile.TemporaryDirectory() as home:
        # The scanner's own libraries live beside it, outside the loader's default path.
        loader_path = os.pathsep.join(filter(None, [libraries, os.environ.get("LD_LIBRARY_PATH")]))
        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"), LD_LIBRARY_PATH=loader_path)
        completed = subprocess.run([scanner, "-f", os.path.abspath(bundle)], capture_output=True, text=True,
                                   timeout=300, env=env)
        texts = [completed.stdout]
        # The cache sits under a hidden folder, which glob's "**" does not enter.
        for folder, _, names in os.walk(home):
            for name in fnmatch.filter(names, "*.v3i"):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as info:
                    texts.append(info.read())
    found = "\n".join(texts)
    assert 'version="6.1.6"' in found, found[-2000:]
    assert 'n_aux_inputs="2"' in found, found[-2000:]


def check_hostile(host, bundle, *_):
    """A nested chunk, a nested settings file and single bad samples neither crash nor freeze the
    plug-in, and the ride after a bad sample is the clean programme's."""
    with tempfile.TemporaryDirectory() as folder:
        path = lambda name: os.path.join(folder, name)
        run_host(host, bundle, "--chunk-out", path("default.chunk"))
        default = read_chunk(path("default.chunk"))
        root_end = default.index(">", default.index("<ZarnitCorvalen")) + 1
        write_chunk(path("nested.chunk"), default[:root_end] + "<n>" * 100000 + "</n>" * 100000 + default[root_end:])
        run_host(host, bundle, "--chunk-in", path("nested.chunk"), "--chunk-out", path("after.chunk"))
        assert root_attribute(read_chunk(path("after.chunk")), "targetLoudnessV2") == root_attribute(default, "targetLoudnessV2")

        home = path("home")
        settings = os.path.join(home, ".config", "Zarnit Corvalen", "Zarnit Corvalen.global.settings")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as nested:
            nested.write("<?xml version=\"1.0\"?><PROPERTIES>" + "<VALUE>" * 100000)
        run_host(host, bundle, env=dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config")))
        assert os.path.exists(settings + ".unreadable"), os.listdir(os.path.dirname(settings))

        seconds, bad_at = 10.0, 2 * RATE + 333
        clean = []
        for n in range(int(seconds * RATE)):
            value = (0.05 if n < 5 * RATE else 0.2) * math.sin(2.0 * math.pi * 440.0 * n / RATE)
            clean.extend((value, value))
        tails = {}
        for name, bad in (("clean", None), ("nan", math.nan), ("inf", math.inf), ("huge", 1.0e9)):
            samples = list(clean)
            if bad is not None:
                samples[2 * bad_at] = bad
            write_float_wav(path(name + ".wav"), samples)
            run_host(host, bundle, "--rate", str(RATE), "--block", str(BLOCK), "--input", path(name + ".wav"),
                     "--output", path(name + "-out.wav"))
            output = read_float_wav(path(name + "-out.wav"))[1]
            assert all(math.isfinite(x) for x in output), name + ": non-finite output"
            tails[name] = tail_rms_db(output, 2.0)
    print("tail level: " + ", ".join("%s %.3f dB" % item for item in tails.items()))
    for name in ("nan", "inf", "huge"):
        assert abs(tails[name] - tails["clean"]) < 0.1, tails


CHECKS = {
    "identity": check_identity,
    "ara_identity": check_ara_identity,
    "buses": check_buses,
    "parameters": check_parameters,
    "latency": check_latency,
    "leveling": check_leveling,
    "realtime": check_realtime,
    "state_roundtrip": check_state_roundtrip,
    "state_legacy": check_state_legacy,
    "programs": check_programs,
    "parameter_stress": check_parameter_stress,
    "scanner": check_scanner,
    "hostile": check_hostile,
}

if __name__ == "__main__":
    host, bundle, check = sys.argv[1:4]
    CHECKS[check](host, bundle, *sys.argv[4:])
    print("ok:", check)
