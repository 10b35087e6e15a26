#!/usr/bin/env python3
"""Runs the built-in self-tests ("--unit-tests") of the standalone program or of the ARA build's test
program (corvalen_ara_selftest), and checks their totals.

usage: selftest_checks.py <program> <mode> --expect-tests N [--timeout S] [--data DIR]
                          [--expect-suite NAME ...] [--expect-gone PATH ...] [--keep-report FILE]
                          [-- <more program options>]

Every run happens in a fresh folder that is the program's working directory, HOME,
XDG_CONFIG_HOME and TMPDIR, so runs at the same time never share a file; with --data that folder's
"test/" holds a link to every file of the given folder of generated test audio, so a file a case
writes there stays in the run's own folder. --expect-gone names a path, relative to the run's
folder, that must not exist once the program has ended. --keep-report copies the JUnit report of a
run that passed every check to FILE (selftest_union.py reads such copies). The program runs on a
private X server of its own (with-display.sh) with "--unit-tests --test --test-auto-close" ("--test":
the engines record every block of their streams in their timelines, which the engine cases read).

Modes:
  report      with "--test-junit-path": nothing on the console, every line in "<path>.log",
              a result for every START line, the summary, a report that parses; exit value 0.
  console     without a report path: the lines and the report on standard output, the report
              before the summary line; exit value 0.
  unwritable  a report path in a folder that does not exist: the error message on standard
              error, the report on standard output, exit value 1.

A run that does not end within the time-out is stopped, and the cases that started but never
finished are named.
"""
import argparse
import collections
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

START = re.compile(r"^TEST START   \[thread=0x[0-9a-f]+\] (.*)$")
RESULT = re.compile(r"^TEST (PASS|FAIL)    \[thread=0x[0-9a-f]+\] (.*) \(\d+\.\d{3}s\)$")
SUMMARY = re.compile(r"^TEST SUMMARY tests=(\d+) failures=(\d+) time=\d+\.\d{3}s$")
TITLE = "Zarnit Corvalen v6.1.6"
# "xvfb-run -a" picks its display by looking for a free one, so runs started at the same moment can
# take the same server and lose it when the first one ends; with-display.sh retries on a taken one.
WITH_DISPLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "display", "with-display.sh")


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def run_program(program, folder, options, timeout):
    env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, ".config"),
               TMPDIR=os.path.join(folder, "tmp"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    command = [WITH_DISPLAY, os.path.abspath(program), "--unit-tests", "--test", "--test-auto-close", *options]
    process = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, errors="replace", start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
        return process.returncode, stdout, stderr, False
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
        return None, stdout, stderr, True


def unfinished_cases(lines):
    """The cases with more START lines than results."""
    open_cases = collections.Counter()
    for line in lines:
        started, ended = START.match(line), RESULT.match(line)
        if started:
            open_cases[started.group(1)] += 1
        elif ended:
            open_cases[ended.group(2)] -= 1
    return sorted(name for name, count in open_cases.items() if count > 0)


def check_lines(lines, expected_tests):
    check(not unfinished_cases(lines), "cases without a result: %s" % unfinished_cases(lines))
    summaries = [SUMMARY.match(line) for line in lines if line.startswith("TEST SUMMARY")]
    check(len(summaries) == 1 and summaries[0], "expected one summary line, got %r" % summaries)
    tests, failures = int(summaries[0].group(1)), int(summaries[0].group(2))
    failed = [RESULT.match(line).group(2) for line in lines if line.startswith("TEST FAIL")]
    check(failures == 0, "%d failed case(s): %s" % (failures, failed))
    check(tests == expected_tests, "expected tests=%d, got tests=%d" % (expected_tests, tests))


def check_report(text, expected_tests, expected_suites):
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        raise Failed("the report does not parse: %s" % error)
    check(root.tag == "testsuites" and root.get("name") == TITLE, "unexpected report root %r" % root.attrib)
    failures = ["%s :: %s\n%s" % (case.get("classname"), case.get("name"), case.find("failure").text)
                for case in root.iter("testcase") if case.find("failure") is not None]
    check(not failures, "failed in the report:\n" + "\n".join(failures))
    check(int(root.get("tests")) == expected_tests and len(list(root.iter("testcase"))) == expected_tests,
          "expected %d cases in the report, got %s" % (expected_tests, root.get("tests")))
    suites = [suite.get("name") for suite in root.iter("testsuite")]
    for suite in expected_suites:
        check(suite in suites, "suite %r missing from %s" % (suite, suites))


def console_lines(text):
    return [line for line in text.splitlines() if line.startswith("TEST ")]


def report_on_console(stdout):
    start = stdout.find("<?xml")
    end = stdout.find("</testsuites>\n")
    check(start >= 0 and end > start, "no report on standard output:\n" + stdout[-2000:])
    return stdout[start:end + len("</testsuites>\n")], end


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("mode", choices=["report", "console", "unwritable"])
    parser.add_argument("--expect-tests", type=int, required=True)
    parser.add_argument("--expect-suite", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=240.0)
    parser.add_argument("--data")
    parser.add_argument("--expect-gone", action="append", default=[])
    parser.add_argument("--keep-report")
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:split])
    args.options = argv[split + 1:]

    if args.keep_report and os.path.exists(args.keep_report):
        os.remove(args.keep_report)  # a failed run must not leave an earlier pass behind
    with tempfile.TemporaryDirectory(prefix="zarnit-selftest-") as folder:
        if args.data:
            data = os.path.abspath(args.data)
            os.mkdir(os.path.join(folder, "test"))
            for name in os.listdir(data):
                os.symlink(os.path.join(data, name), os.path.join(folder, "test", name))
        options = list(args.options)
        junit = os.path.join(folder, "r.xml")
        if args.mode == "report":
            options.append("--test-junit-path=" + junit)
        elif args.mode == "unwritable":
            junit = os.path.join(folder, "missing", "r.xml")
            options.append("--test-junit-path=" + junit)

        code, stdout, stderr, timed_out = run_program(args.program, folder, options, args.timeout)
        log_lines = []
        if args.mode == "report" and os.path.exists(junit + ".log"):
            with open(junit + ".log", encoding="utf-8", errors="replace") as log:
                log_lines = log.read().splitlines()
        lines = log_lines if args.mode == "report" else console_lines(stdout)

        if timed_out:
            raise Failed("no end within %.0f s; cases that never finished: %s"
                         % (args.timeout, unfinished_cases(lines) or "(none started)"))
        left = [path for path in args.expect_gone if os.path.lexists(os.path.join(folder, path))]
        check(not left, "left behind after the run: %s" % left)

        if args.mode == "report":
            check(console_lines(stdout) == [] and "<?xml" not in stdout,
                  "the console must stay empty with a report path:\n" + stdout[-2000:])
            check(not unfinished_cases(lines), "cases without a result: %s (exit value %s)\n%s"
                  % (unfinished_cases(lines), code, stderr[-4000:]))
            check(os.path.exists(junit), "no report written (exit value %s):\n%s" % (code, stderr[-2000:]))
            with open(junit, encoding="utf-8") as report:
                check_report(report.read(), args.expect_tests, args.expect_suite)
            check_lines(lines, args.expect_tests)
            check(lines[-2] == "TEST JUNIT   " + junit, "no JUNIT line before the summary: %r" % lines[-2:])
            check(code == 0, "exit value %s\n%s" % (code, stderr[-2000:]))
            if args.keep_report:
                os.makedirs(os.path.dirname(os.path.abspath(args.keep_report)), exist_ok=True)
                shutil.copyfile(junit, args.keep_report)
        elif args.mode == "console":
            check_lines(lines, args.expect_tests)
            report, report_end = report_on_console(stdout)
            check(report_end < stdout.find("TEST SUMMARY"), "the report must come before the summary line")
            check_report(report, args.expect_tests, args.expect_suite)
            check(code == 0, "exit value %s\n%s" % (code, stderr[-2000:]))
        else:
            check(code == 1, "an unwritable report must give exit value 1, got %s" % code)
            message = "[PluginTests] Failed to write JUnit XML: %s\n" % junit
            check(message in stderr, "missing %r in standard error:\n%s" % (message, stderr[-2000:]))
            check_lines(lines, args.expect_tests)
            check_report(report_on_console(stdout)[0], args.expect_tests, args.expect_suite)
            check(not any(line.startswith("TEST JUNIT") for line in lines), "no JUNIT line without a report file")

    print("self-test %s: %d case(s) passed" % (args.mode, args.expect_tests))


if __name__ == "__main__":
    try:
        main()
    except Failed as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)
