#!/usr/bin/env python3
"""Lists the tests that a ctest run skipped, each with the reason its output gives.

    skipped_tests.py JUNIT.xml...

reads the files that `ctest --output-junit` wrote and prints one line a skipped test,
"NAME: REASON"; prints nothing when every test ran.
"""
import sys
import xml.etree.ElementTree as ET


def reason(output: str) -> str:
    # GoogleTest prints "FILE:LINE: Skipped" and then the message given to GTEST_SKIP.
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for text in lines[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                message.append(text.strip())
            return " ".join(m for m in message if m) or "no reason given"
    return "not run"


for path in sys.argv[1:]:
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.get("status") != "notrun":
            continue
        print(f"{case.get('name')}: {reason(case.findtext('system-out') or '')}")
