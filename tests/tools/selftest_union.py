#!/usr/bin/env python3
"""Reads the kept JUnit reports of the self-test filter entries and checks them together.

usage: selftest_union.py --expect-tests N --expect-suites M [--ignores-filter CASE ...] <report> ...

Every report must exist and parse; over all of them the distinct (suite, case) pairs must number
N, none of them failed, and they must come from M suites. A case that no filter reaches is
missing from the count, so the filters together cover every case the program has; a case in
more than one report runs twice, so every case but those that ignore the filter (named by
--ignores-filter) must be in exactly one.
"""
import argparse
import collections
import sys
import xml.etree.ElementTree as ElementTree


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--expect-tests", type=int, required=True)
    parser.add_argument("--expect-suites", type=int, required=True)
    parser.add_argument("--ignores-filter", action="append", default=[])
    parser.add_argument("reports", nargs="+")
    args = parser.parse_args()

    cases, failed = collections.Counter(), set()
    for path in args.reports:
        try:
            root = ElementTree.parse(path).getroot()
        except (OSError, ElementTree.ParseError) as error:
            print("FAILED: report %s: %s" % (path, error))
            return 1
        for case in root.iter("testcase"):
            key = (case.get("classname"), case.get("name"))
            cases[key] += 1
            if case.find("failure") is not None:
                failed.add(key)

    suites = {suite for suite, _ in cases}
    problems = []
    if failed:
        problems.append("failed: %s" % sorted(failed))
    twice = sorted(key for key, count in cases.items() if count > 1 and key[1] not in args.ignores_filter)
    if twice:
        problems.append("in more than one report: %s" % twice)
    if len(cases) != args.expect_tests:
        problems.append("expected %d distinct cases, got %d" % (args.expect_tests, len(cases)))
    if len(suites) != args.expect_suites:
        problems.append("expected %d suites, got %d: %s" % (args.expect_suites, len(suites), sorted(suites)))
    if problems:
        print("FAILED: " + "; ".join(problems))
        return 1
    print("self-test filters: %d distinct case(s) in %d suite(s), none failed" % (len(cases), len(suites)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
