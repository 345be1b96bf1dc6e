#!/usr/bin/env python3
"""Plays the whole presentation once on the page in headless Chromium, started as the browser
tests start it, and prints each scene's frame cost as the page measured it (its render routine,
timed with performance.now()), in the table layout of presentation_profile. Compare it with
`presentation_profile --paced`, whose frames wait between them as the page's do.

The page's clock moves in steps of 100 us (a page that is not cross-origin isolated), so its
worst figures are whole steps; the means, over a thousand frames or more, are not held to them."""
import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from chromium_page import open_page  # noqa: E402

NAMES = ["1 wave plane", "2 hall", "3 blob", "3 again", "4 tunnels", "5 rings", "6 boxes", "7 logo"]
SHOWN_SECONDS = 153.4


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("web_dir", help="the web build's page folder (build/web/apps/web)")
    opts = parser.parse_args()
    if not os.path.isfile(os.path.join(opts.web_dir, "newyear.html")):
        sys.exit("page_profile: no newyear.html in %s: build the web preset first" % opts.web_dir)

    with tempfile.TemporaryDirectory(prefix="page_profile-") as work, open_page(opts.web_dir, work) as wd:
        wd.click(wd.element("#start"))
        began = time.time()
        ended = None
        while time.time() < began + SHOWN_SECONDS + 120:
            ended = wd.exit_code()
            if ended is not None:
                break
            if sys.stderr.isatty():
                done = min(1.0, (time.time() - began) / SHOWN_SECONDS)
                sys.stderr.write("\r[%-40s] %3.0f s" % ("#" * int(done * 40), time.time() - began))
                sys.stderr.flush()
            time.sleep(1)
        if sys.stderr.isatty():
            sys.stderr.write("\n")
        if ended is None:
            sys.exit("page_profile: the presentation did not end within %d s" % (SHOWN_SECONDS + 120))
        costs = wd.run("return window.newyear ? window.newyear.frameCosts : null;") or []

    if ended != 0:
        sys.exit("page_profile: the program ended with code %s" % ended)
    print("%-14s %8s %10s %10s" % ("scene", "frames", "mean us", "worst us"))
    for c in sorted(costs, key=lambda c: c["row"]):
        name = NAMES[c["row"] - 1] if 1 <= c["row"] <= len(NAMES) else "row %d" % c["row"]
        print("%-14s %8d %10.1f %10.1f" % (name, c["frames"], c["meanUs"], c["worstUs"]))
    if len(costs) != len(NAMES):
        sys.exit("page_profile: %d of %d scene rows reported a cost" % (len(costs), len(NAMES)))


if __name__ == "__main__":
    main()
