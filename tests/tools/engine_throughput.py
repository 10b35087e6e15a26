#!/usr/bin/env python3
"""The VST3's throughput through the headless host against libebur128 on the same audio.

usage: engine_throughput.py <build dir> [--plugin bundle.vst3 ...] [--rates 48000,192000]
                            [--seconds 120] [--rounds 5] [--core N] [--block 512]

For each rate it writes stereo pink noise of the given length once, then runs rounds of, in turn
and pinned to one core: libebur128 read like a meter (M+S+I+LRA+TP in chunks of the block length,
the momentary loudness read after every chunk), libebur128 read after every chunk (momentary,
short-term and true peak) and every plug-in bundle through the headless host in host blocks of
the same length. Each program times only its processing calls, on the wall clock and on its
thread's processor clock (which stands still while a busy machine keeps the thread waiting for the
core). It prints, per rate and clock, the median and the interquartile range of the times real
time and of each bundle's ratio to the meter-like reference within a round. Without --plugin it
measures the bundle of the build tree. A speed figure only: nothing here passes or fails on time.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run_json(command, env):
    completed = subprocess.run(command, capture_output=True, text=True, env=env, timeout=3600)
    for line in completed.stdout.splitlines():
        line = line.strip()
        if line.startswith("{"):
            report = json.loads(line)
            if completed.returncode != 0 or "error" in report:
                sys.exit("%s failed: %s" % (command[0], report.get("error")))
            return report
    sys.exit("%s printed no report (exit %d): %s" % (command[0], completed.returncode, completed.stderr))


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], statistics.median(values), q[2]


def describe(values):
    low, median, high = quartiles(values)
    return "%.2f (IQR %.2f-%.2f)" % (median, low, high)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the build tree (its tests/tools and the VST3 bundle)")
    parser.add_argument("--plugin", action="append", default=[], help="a VST3 bundle; may be given more than once")
    parser.add_argument("--rates", default="48000,192000")
    parser.add_argument("--seconds", type=float, default=120.0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--block", type=int, default=512)
    options = parser.parse_args()

    tools = os.path.join(options.build, "tests", "tools")
    host = os.path.join(tools, "corvalen_vst3_host")
    reference = os.path.join(tools, "corvalen_reference_meter")
    bundles = options.plugin or [os.path.join(options.build, "plugins", "Corvalen", "Corvalen_artefacts", "Release",
                                              "VST3", "Zarnit Corvalen.vst3")]
    pin = ["taskset", "-c", str(options.core)]
    # Each clock's figures: the reports' key for it in the reference meter and in the host.
    clocks = (("wall", "seconds", "processSeconds"), ("cpu", "cpuSeconds", "processCpuSeconds"))

    with tempfile.TemporaryDirectory() as folder:
        # The plug-in joins the user's global settings: keep it out of the real ones.
        env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, ".config"))
        for rate in [int(r) for r in options.rates.split(",")]:
            source = os.path.join(folder, "noise-%d.wav" % rate)
            run_json([reference, "--make-noise", source, "--rate", str(rate), "--seconds", str(options.seconds)], env)
            audio_seconds = options.seconds
            meter = {clock: [] for clock, _, _ in clocks}
            every = {clock: [] for clock, _, _ in clocks}
            hosted = [{clock: [] for clock, _, _ in clocks} for _ in bundles]
            for _ in range(options.rounds):
                block = ["--block", str(options.block)]
                for figures, read in ((meter, "meter"), (every, "every")):
                    report = run_json(pin + [reference, "--input", source, "--read", read] + block, env)
                    for clock, key, _ in clocks:
                        figures[clock].append(audio_seconds / report[key])
                for i, bundle in enumerate(bundles):
                    report = run_json(pin + [host, "--plugin", bundle, "--rate", str(rate), "--input", source] + block, env)
                    for clock, _, key in clocks:
                        hosted[i][clock].append(audio_seconds / report[key])

            for clock, _, _ in clocks:
                print("%d Hz, %.0f s stereo pink noise, blocks of %d, %d rounds on core %d, %s clock (times real time, median):"
                      % (rate, options.seconds, options.block, options.rounds, options.core, clock))
                print("  libebur128, momentary read per chunk:           %s" % describe(meter[clock]))
                print("  libebur128, momentary, short-term, TP per chunk: %s" % describe(every[clock]))
                for bundle, figures in zip(bundles, hosted):
                    ratios = [h / m for h, m in zip(figures[clock], meter[clock])]
                    print("  %s: %s, %s x libebur128 read like a meter"
                          % (bundle, describe(figures[clock]), describe(ratios)))

if __name__ == "__main__":
    main()
