#!/usr/bin/env python3
"""Command-line checks of the built standalone program.

usage: standalone_checks.py <program> <work folder> <check>

The traits and help checks run without a display. The state-file checks create the window
(JUCE's device holder lives in it, though it is never shown) and so run on a private X server; each of
them has a home and configuration folder of its own, where the program keeps its settings.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys

# The slots of each parameter kind, and how many of them the standalone program publishes
# (the plug-ins publish more: the sidechain and host-only parameters).
ENUM_COUNTS = {"float": 207, "int": 75, "bool": 87}
STANDALONE_PUBLISHED = {"float": 107, "int": 37, "bool": 36}
DEFAULT_FILE_NAME = "ZarnitCorvalen-param-traits.json"
WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "display", "with-display.sh")


HELP_TEXT = """Zarnit Corvalen standalone CLI

Usage:
  <standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]

Options:
  --help               Show this help and exit.
  --resetParams        Reset parameters after loading the remembered standalone state.
  --loadPreset=<path>  Load a preset/state file before opening the window.
  --savePreset=<path>  Save the resulting preset/state file and exit.
  --dump-param-traits  Write parameter metadata to JSON and exit.
  --dump-param-traits-path=<path>
                       Override the parameter metadata output path.

Notes:
  --loadPreset and --savePreset use the same file format as the standalone
  app's "Save current state..." and "Load a saved state..." commands.

Capture (render files, optionally with video of the editor):
  <standalone-app> --captureName=<name> --inputPath=<in> [--outputPath=<out.wav>] [views]
  <standalone-app> --capture --novideo --inputPath=<in> [--outputPath=<out.wav>]
                   [--load=0 --optimize=0 --export=0 --exportPath=<levelled.wav>]
                   [--<parameterId>=<value>[,<start>[,<end>]]] ...
  --inputPath=<path>      The audio file to render (WAV, BWF, RF64 or FLAC).
  --outputPath=<path>     Write the rendered audio as 32-bit float WAV, aligned with the input.
  --exportPath=<path>     The target of the "export" command.
  --measurementsPath=<p>  Write per-block loudness (linear factors) as CSV.
  --capturePreset=<name>  Apply a preset of the library before the run.
  --nolimiting            Render with the limiter off.
  --captureName=<name>    Video files tmp.<name><view>.mkv (HEVC, 60 fps, by ffmpeg) in the
                          folder $ZARNIT_TEMP_RUN (else the working directory);
                          the name holds only letters, digits, '.', '_' and '-'.
  --normal --720p --rda-landscape --rda-square --rda-vertical   The views to record.
  --novideo               No frames and no video; --novideo-write renders frames only.
  --screenshot            Save the first frame as agents/Corvalen.png.
  --<parameterId>=v,a,b   Set a parameter at once, or ramp it to v from a to b seconds
                          (times as seconds or h:m:s); IDs as in the parameter traits file.
  --load=t --optimize=t --export=t --startPlayback=pos,t --reference=t --terminate=t
  --textBubble='text',a,b --captureView=<page>,t --autoPanZoom=1,t --zoom=1,t
  --loop=n                Repeat the input n times (1 to 1000, at time 0).
  --sampleRate=hz,t       Change the rate the engine's clock uses (16 to 2822400 Hz).
  Inputs: WAV or FLAC, 1 to 32 channels, 16 to 2822400 Hz, up to 2147483647 frames
  with the loops. Values must parse whole and lie in the parameter's range.
  Each written WAV is measured: one line with integrated loudness, range and true peak.
  Failures print why and exit with status 1.
"""

# JUCE's binary XML frame around a state: magic, text length, the XML text, a zero byte.
STATE_MAGIC = 0x21324356
PROBE = "targetLoudnessV2"


def run(program, *args, cwd=None, env=None):
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=120, cwd=cwd, env=env)


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run_with_window(program, work, *args):
    """The program on a display of its own, with its own home, from the work folder."""
    home = os.path.join(work, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    # A private server from with-display.sh: "xvfb-run -a" looks for a free display, and runs
    # started at the same moment can take the same one and lose it when the first one ends.
    return subprocess.run([WITH_DISPLAY, program, *args],
                          capture_output=True, text=True, timeout=120, cwd=work, env=env)


def settings_path(work):
    return os.path.join(work, "home", ".config", "Zarnit Corvalen", "Zarnit Corvalen.settings")


def read_state(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, length = struct.unpack("<II", data[:8])
    assert magic == STATE_MAGIC and len(data) == 8 + length + 1, (hex(magic), length, len(data))
    return data[8:8 + length].decode("utf-8")


def write_state(path, xml):
    text = xml.encode("utf-8")
    with open(path, "wb") as f:
        f.write(struct.pack("<II", STATE_MAGIC, len(text)) + text + b"\0")


def juce_base64(data):
    """JUCE's own base64 form of a memory block (how the settings keep "filterState"): the size, a
    dot, then six bits at a time, lowest bit first."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    return "%d." % len(data) + "".join(table[(bits >> (6 * i)) & 63] for i in range(len(data) * 8 // 6 + 3))


def root_value(xml, attribute):
    return re.search(r'<ZarnitCorvalen [^>]*?\b%s="([^"]*)"' % attribute, xml).group(1)


def with_root_value(xml, attribute, value):
    """The state with one attribute of its root element changed (the A/B slots keep theirs)."""
    return re.sub(r'(<ZarnitCorvalen [^>]*?\b%s=")[^"]*(")' % attribute, r"\g<1>%s\g<2>" % value, xml, count=1)


def default_state(program, work):
    """A state as the program writes it on a first start."""
    target = os.path.join(work, "default.state")
    completed = run_with_window(program, work, "--savePreset=" + target)
    assert completed.returncode == 0, (completed.returncode, completed.stderr)
    shutil.rmtree(os.path.join(work, "home"))
    return read_state(target)


def check_traits_file(path):
    with open(path, "rb") as f:
        raw = f.read()
    assert raw.endswith(b"}\r\n"), "file must end with the object and CR LF: %r" % raw[-8:]
    assert raw.count(b"\n") == 1, "the object must be on one line"
    traits = json.loads(raw.decode("utf-8"))
    assert traits["pluginShortName"] == "ZarnitCorvalen", traits["pluginShortName"]
    for kind, count in ENUM_COUNTS.items():
        entries = traits[kind + "Params"]
        assert traits[kind + "EnumCount"] == count, (kind, traits[kind + "EnumCount"])
        assert [e["index"] for e in entries] == list(range(count)), kind
        supported = sum(1 for e in entries if e["supported"])
        assert traits[kind + "SupportedCount"] == supported, (kind, traits[kind + "SupportedCount"], supported)
        assert supported == STANDALONE_PUBLISHED[kind], (kind, supported)


def check_dump(program, work):
    # The folder of the file does not exist yet: the dump creates it.
    target = os.path.join(fresh_folder(work), "traits", "x.json")
    completed = run(program, "--dump-param-traits", "--dump-param-traits-path=" + target)
    assert completed.returncode == 0, (completed.returncode, completed.stderr)
    check_traits_file(target)


def check_default_path(program, work):
    cwd = fresh_folder(work)
    completed = run(program, "--dump-param-traits", cwd=cwd)
    assert completed.returncode == 0, (completed.returncode, completed.stderr)
    check_traits_file(os.path.join(cwd, DEFAULT_FILE_NAME))


def check_unwritable(program, work):
    # The parent of the target is a regular file, so no folder can be made for it.
    blocker = os.path.join(fresh_folder(work), "blocker")
    with open(blocker, "w") as f:
        f.write("not a folder")
    completed = run(program, "--dump-param-traits", "--dump-param-traits-path=" + os.path.join(blocker, "x.json"))
    assert completed.returncode == 1, (completed.returncode, completed.stderr)
    with open(blocker) as f:
        assert f.read() == "not a folder"


def check_help(program, work):
    # Answered before any window or device exists, so no display is needed.
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    completed = run(program, "--help", env=env)
    assert completed.returncode == 0, (completed.returncode, completed.stderr)
    assert completed.stdout == HELP_TEXT, completed.stdout


def check_state_files(program, work):
    """Each refused state-file option: exit status 1 and its exact message, nothing written."""
    work = fresh_folder(work)
    default = default_state(program, work)
    paths = {name: os.path.join(work, name) for name in ("empty", "text", "other", "folder", "nowhere")}
    open(paths["empty"], "wb").close()
    with open(paths["text"], "w") as f:
        f.write("<ZarnitCorvalen/>")
    write_state(paths["other"], default.replace("ZarnitCorvalen", "ZarnitDunmarra"))
    os.makedirs(paths["folder"])

    cases = [
        (["--loadPreset="], "Missing value for --loadPreset.\n"),
        (["--savePreset="], "Missing value for --savePreset.\n"),
        (["--loadPreset=missing.state"], "State file does not exist: %s\n" % os.path.join(work, "missing.state")),
        (["--loadPreset=" + paths["folder"]], "State file does not exist: %s\n" % paths["folder"]),
        (["--loadPreset=empty"], "State file is empty: %s\n" % paths["empty"]),
        (["--loadPreset=text"], "Preset file is not a valid standalone state file: %s\n" % paths["text"]),
        (["--loadPreset=other"], "Preset file is not compatible with this standalone app: %s\n" % paths["other"]),
        # A failed load stops before the save.
        (["--loadPreset=other", "--savePreset=written.state"],
         "Preset file is not compatible with this standalone app: %s\n" % paths["other"]),
        (["--savePreset=nowhere/x.state"], "State file directory does not exist: %s\n" % paths["nowhere"]),
    ]
    for args, message in cases:
        completed = run_with_window(program, work, *args)
        assert (completed.returncode, completed.stderr) == (1, message), (args, completed.returncode, completed.stderr)
    assert not os.path.exists(os.path.join(work, "written.state"))
    assert not os.path.exists(paths["nowhere"])


def check_state_roundtrip(program, work):
    """A relative path is read from the working directory; what is loaded is what is saved."""
    work = fresh_folder(work)
    default = default_state(program, work)
    assert root_value(default, PROBE) != "-14.0"
    write_state(os.path.join(work, "louder.state"), with_root_value(default, PROBE, "-14.0"))

    completed = run_with_window(program, work, "--loadPreset=louder.state", "--savePreset=copy.state")
    assert (completed.returncode, completed.stderr) == (0, ""), (completed.returncode, completed.stderr)
    assert root_value(read_state(os.path.join(work, "copy.state")), PROBE) == "-14.0"


def check_reset_params(program, work):
    """--resetParams resets the state the program remembered from its last session."""
    work = fresh_folder(work)
    default = default_state(program, work)
    remembered = os.path.join(work, "remembered.state")
    write_state(remembered, with_root_value(default, PROBE, "-14.0"))
    with open(remembered, "rb") as f:
        encoded = juce_base64(f.read())

    for args, expected in ((["--savePreset=kept.state"], "-14.0"),
                           (["--resetParams", "--savePreset=reset.state"], root_value(default, PROBE))):
        os.makedirs(os.path.dirname(settings_path(work)), exist_ok=True)
        with open(settings_path(work), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                    '  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' % encoded)
        completed = run_with_window(program, work, *args)
        assert (completed.returncode, completed.stderr) == (0, ""), (args, completed.returncode, completed.stderr)
        saved = read_state(os.path.join(work, args[-1].split("=", 1)[1]))
        assert root_value(saved, PROBE) == expected, (args, root_value(saved, PROBE))
    assert read_state(os.path.join(work, "reset.state")) == default


CHECKS = {
    "dump": check_dump,
    "default_path": check_default_path,
    "unwritable": check_unwritable,
    "help": check_help,
    "state_files": check_state_files,
    "state_roundtrip": check_state_roundtrip,
    "reset_params": check_reset_params,
}


def main():
    program, work, check = sys.argv[1:4]
    CHECKS[check](program, os.path.join(work, check))
    print("ok: " + check)


if __name__ == "__main__":
    main()
