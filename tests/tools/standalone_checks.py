#!/usr/bin/env python3
"""Command-line checks of the built standalone program; none of them opens a window.

usage: standalone_checks.py <program> <work folder> <check>
"""
import json
import os
import shutil
import subprocess
import sys

# The slots of each parameter kind, and how many of them the standalone program publishes
# (the plug-ins publish more: the sidechain and host-only parameters).
ENUM_COUNTS = {"float": 207, "int": 75, "bool": 87}
STANDALONE_PUBLISHED = {"float": 107, "int": 37, "bool": 36}
DEFAULT_FILE_NAME = "ZarnitCorvalen-param-traits.json"


def run(program, *args, cwd=None):
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=120, cwd=cwd)


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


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
    completed = run(program, "--help")
    assert completed.returncode == 0, (completed.returncode, completed.stderr)
    for option in ("--help", "--dump-param-traits", "--dump-param-traits-path", "--resetParams"):
        assert option in completed.stdout, option


CHECKS = {
    "dump": check_dump,
    "default_path": check_default_path,
    "unwritable": check_unwritable,
    "help": check_help,
}


def main():
    program, work, check = sys.argv[1:4]
    CHECKS[check](program, os.path.join(work, check))
    print("ok: " + check)


if __name__ == "__main__":
    main()
