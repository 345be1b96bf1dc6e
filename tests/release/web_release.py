#!/usr/bin/env python3
"""The browser archive's files as a viewer gets them: served from the unpacked folder, loaded in
headless Chromium, started with a click; after a few seconds the canvas must show the opening's
lit plane, and Esc must end the program with code 0.

Usage: web_release.py WEB_DIR WORK_DIR
"""
import base64
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from chromium_page import mean_colour, open_page  # noqa: E402


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    web_dir, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    with open_page(web_dir, work) as wd:
        elapsed = wd.elapsed_ms

        wd.click(wd.element("#start"))
        # Past the fade-in (about 1.4 s), well inside the first scene.
        t_end = time.time() + 60
        while elapsed() < 4000 and time.time() < t_end:
            time.sleep(0.2)
        if elapsed() < 4000:
            print("FAIL: the program did not run 4 s within 60 s of the click")
            return 1
        shot = os.path.join(work, "canvas.png")
        with open(shot, "wb") as f:
            f.write(base64.b64decode(wd.call("GET", "/element/%s/screenshot" % wd.element("#screen"))))
        colour = mean_colour(shot)
        print("canvas at %.1f s: mean rgb %s (%s)" % (elapsed() / 1000.0, [round(c, 1) for c in colour], shot))

        wd.press("\ue00c")
        t_end = time.time() + 10
        ended = None
        while ended is None and time.time() < t_end:
            ended = wd.exit_code()
            time.sleep(0.1)
        print("after Esc: exit code %s" % ended)

    # The opening's plane is a dark red: lit, and red above blue.
    if sum(colour) < 15 or colour[0] <= colour[2]:
        print("FAIL: the canvas does not show the opening (mean rgb %s)" % colour)
        return 1
    if ended != 0:
        print("FAIL: Esc did not end the program with code 0 (%s)" % ended)
        return 1
    print("ok: the browser files run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
