#!/usr/bin/env python3
"""The tests that a run skipped, each with its reason, from CTest's JUnit files
(ctest --output-junit): CTest itself only says "Skipped". The reason is what the test said
when it skipped: GoogleTest's message after "Skipped", or a script's "SKIPPED: ..." line.

Usage: skipped.py JUNIT_XML...
"""
import sys
import xml.etree.ElementTree as ET


def reason(output, fallback):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            said = []
            for follow in lines[i + 1:]:
                if follow.startswith("[  SKIPPED ]"):
                    break
                said.append(follow.strip())
            return " ".join(s for s in said if s) or fallback
        if line.startswith("SKIPPED: "):
            return line[len("SKIPPED: "):]
    return fallback


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        for case in ET.parse(path).getroot().iter("testcase"):
            skipped = case.find("skipped")
            if skipped is not None and case.get("status") == "notrun":
                out = case.find("system-out")
                said = reason(out.text if out is not None and out.text else "",
                              "(no reason given: %s)" % skipped.get("message", ""))
                print("skipped: %s: %s" % (case.get("name"), said))
    return 0


if __name__ == "__main__":
    sys.exit(main())
