#!/usr/bin/env python3
"""End-to-end checks of the built VST3 bundle, run through the headless host.

usage: vst3_bundle_checks.py <host> <bundle> <check>
"""
import json
import subprocess
import sys


def run_host(host, bundle, *args):
    completed = subprocess.run([host, "--plugin", bundle, *args], capture_output=True, text=True, timeout=300)
    # The report is the first line that parses as a JSON object; JUCE may log around it.
    for line in completed.stdout.splitlines():
        line = line.strip()
        if line.startswith("{"):
            report = json.loads(line)
            if completed.returncode != 0:
                raise AssertionError("host failed: %s" % report.get("error"))
            return report
    raise AssertionError("host printed no report (exit %d): %s" % (completed.returncode, completed.stderr))


def check_identity(host, bundle):
    report = run_host(host, bundle)
    assert report["name"] == "Zarnit Corvalen", report["name"]
    assert report["version"] == "6.1.6", report["version"]
    assert report["manufacturer"] == "Zarnit Software", report["manufacturer"]
    assert report["inputs"][0]["name"] == "Input" and report["inputs"][0]["channels"] == 2, report["inputs"]
    assert report["outputs"][0]["name"] == "Output" and report["outputs"][0]["channels"] == 2, report["outputs"]


CHECKS = {"identity": check_identity}

if __name__ == "__main__":
    host, bundle, check = sys.argv[1:4]
    CHECKS[check](host, bundle)
    print("ok:", check)
