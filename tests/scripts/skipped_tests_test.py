#!/usr/bin/env python3
"""scripts/skipped_tests against a ctest JUnit file: each skipped or disabled test is
named with its reason (GoogleTest's message, or the output's last line), a test ctest
could not start counts as failed, and the counts close the list.

Usage: skipped_tests_test.py <path to scripts/skipped_tests>
"""

import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.abspath(sys.argv[1])

RESULTS = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="build" tests="6" failures="2" disabled="1" skipped="3">
  <testcase name="Jack.Plays" classname="Jack.Plays" time="0.1" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] Jack.Plays
/src/tests/jack_test.cpp:54: Skipped

jackd is not installed (scripts/setup installs jackd2).

[  SKIPPED ] Jack.Plays (0 ms)
</system-out>
  </testcase>
  <testcase name="Build.ClangChecks" classname="Build.ClangChecks" time="0" status="notrun">
    <skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>clang++ is not installed.
</system-out>
  </testcase>
  <testcase name="Old.Case" classname="Old.Case" time="0" status="disabled">
    <system-out>Disabled</system-out>
  </testcase>
  <testcase name="Model.Holds" classname="Model.Holds" time="0.1" status="run">
    <system-out>ok</system-out>
  </testcase>
  <testcase name="Model.Breaks" classname="Model.Breaks" time="0.1" status="fail">
    <failure message="Failed"/>
    <system-out>wrong</system-out>
  </testcase>
  <testcase name="Gone.Program" classname="Gone.Program" time="0" status="notrun">
    <skipped message="Unable to find executable"/>
    <system-out>Unable to find executable: /gone</system-out>
  </testcase>
</testsuite>
"""

EXPECTED = """
Skipped tests (3), each with its reason:
  Build.ClangChecks: clang++ is not installed.
  Jack.Plays: jackd is not installed (scripts/setup installs jackd2).
  Old.Case (disabled): Disabled
Tests: 1 passed, 2 failed, 3 skipped
"""


def main():
    with tempfile.TemporaryDirectory() as work:
        results = os.path.join(work, "results.xml")
        with open(results, "w") as out:
            out.write(RESULTS)
        listed = subprocess.run([sys.executable, SCRIPT, results], capture_output=True, text=True)
        missing = subprocess.run([sys.executable, SCRIPT, os.path.join(work, "none.xml")], capture_output=True,
                                 text=True)
    failures = []
    if listed.returncode != 0 or listed.stdout != EXPECTED:
        failures.append(f"status {listed.returncode}, output:\n{listed.stdout}{listed.stderr}expected:\n{EXPECTED}")
    if missing.returncode != 0 or missing.stdout != "":
        failures.append(f"a missing file gave status {missing.returncode} and:\n{missing.stdout}{missing.stderr}")
    if failures:
        print("\n".join(failures))
        return 1
    print("skipped_tests names every skip with its reason.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
