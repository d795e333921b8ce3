#!/usr/bin/env python3
"""Reads the JUnit file of one ctest run and prints, one per line and tab-separated, what the summary of
scripts/test.sh lists:

    failed   TEST  leak-checker-crash | other
    skipped  TEST  WHAT (REASON)

"leak-checker-crash" marks a failure whose output shows LeakSanitizer's own fatal error (it could not stop the
program's threads) and nothing else going wrong: no failed GoogleTest case, no sanitizer report, no leak. Every
other failure is "other", also a test ctest could not start. Skips are ctest's own (a test that asked to be skipped
or is disabled) and the GoogleTest cases a program skipped.

usage: test-results.py RESULTS.xml
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

LEAK_CHECKER_CRASH = "LeakSanitizer has encountered a fatal error"
# Any of these beside the crash is a real failure.
REAL_FAILURE = re.compile(r"\[  FAILED  \]|ERROR: AddressSanitizer|ERROR: LeakSanitizer: detected|runtime error:")
SKIPPED_CASE = re.compile(r"^\[  SKIPPED \] (\S+)", re.M)
SKIP_REASON = re.compile(r"Skipped\n(.*)")


def skipped_cases(output):
    """GoogleTest's skipped cases (name, reason), each once, in order."""
    reasons = SKIP_REASON.findall(output)
    names = []
    for name in SKIPPED_CASE.findall(output):
        if name not in names and not name[0].isdigit():
            names.append(name)
    return [(name, reasons[i] if i < len(reasons) else "") for i, name in enumerate(names)]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
        name = case.get("name")
        output = "".join(node.text or "" for node in case.iter("system-out"))
        status = case.get("status", "")
        skipped = case.find("skipped")
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            crash = LEAK_CHECKER_CRASH in output and not REAL_FAILURE.search(output)
            print(f"failed\t{name}\t{'leak-checker-crash' if crash else 'other'}")
        elif skipped is not None or status in ("notrun", "disabled"):
            why = skipped.get("message", "") if skipped is not None else status
            # A test that asked to be skipped, or is disabled, is a skip; one ctest could not start (its program
            # was not built) is a failure.
            if why.startswith("SKIP_") or why == "Disabled" or status == "disabled":
                print(f"skipped\t{name}\tnot run ({why})")
            else:
                print(f"failed\t{name}\tother")
        for case_name, reason in skipped_cases(output):
            print(f"skipped\t{name}\t{case_name} ({reason.strip() or 'no reason given'})")


if __name__ == "__main__":
    main()
