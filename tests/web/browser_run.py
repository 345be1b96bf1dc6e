#!/usr/bin/env python3
"""The browser program where it really runs: headless Chromium, driven over WebDriver by
chromedriver, loads the page from a localhost server, clicks "start", and then:

- at the middle of scenes 1, 2 and 4 takes a screenshot of the page and compares it with the
  capture tool's still of the same instant (mean brightness within 25 %, the same overall
  colour: browser timing is not frame-exact);
- checks that the audio node plays: its play cursor moves and it keeps reporting;
- reads the frame costs the page prints to the console for scenes 2 and 3;
- hides the page for a moment: no frames, the music goes on;
- sends Esc and checks that the program ended with code 0 and the page offers "play again";
- plays again, this time without AudioWorklet (the ScriptProcessor plays), to the program's own
  end at the end of the scene table, which must come at the song's time;
- plays once more without Web Audio: silent, at the song's speed;
- and all the while the console shows no error (an exception, a failed request).

Usage: browser_run.py WEB_DIR CAPTURE_TOOL WORK_DIR
"""
import base64
import os
import re
import subprocess
import sys
import time

from chromium_page import mean_colour, open_page

# Scene k is on the screen from order SceneStart[k - 1]; an order lasts 64 rows of 80 ms.
ORDER_MS = 64 * 80
SCENE_START = [0, 6, 10, 14, 20, 24, 28]
SHOTS = [1, 2, 4]  # scenes looked at, at the middle of their time
# The program ends by itself at order 29, row 58, plus the three rows the picture lags the song.
SONG_MS = (29 * 64 + 58 + 3) * 80


def scene_middle_ms(k):
    return (SCENE_START[k - 1] + SCENE_START[k]) * ORDER_MS // 2


def brightness(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def same_colour(a, b):
    """The same overall colour: the share of each channel in the sum differs by at most 0.06,
    and the strongest channel is the same (unless the picture is nearly grey)."""
    sa, sb = sum(a) or 1, sum(b) or 1
    shares_a = [x / sa for x in a]
    shares_b = [x / sb for x in b]
    if max(abs(x - y) for x, y in zip(shares_a, shares_b)) > 0.06:
        return False
    grey = max(shares_a) - min(shares_a) < 0.05 and max(shares_b) - min(shares_b) < 0.05
    return grey or shares_a.index(max(shares_a)) == shares_b.index(max(shares_b))


def hidden_tab(wd, elapsed, failures):
    """A hidden page is inactive: no frames (the canvas stands still), while the music goes on
    (the clock and the play cursor move). Shown again, the frames resume."""
    picture = "return document.getElementById('screen').toDataURL();"
    audio = "var a = window.newyear.audio; return a ? a.reports : -1;"
    wd.run("Object.defineProperty(document, 'hidden', {get: function() { return true; }, configurable: true});"
           "document.dispatchEvent(new Event('visibilitychange'));")
    time.sleep(0.2)
    p0, t0, r0 = wd.run(picture), elapsed(), wd.run(audio)
    time.sleep(1.5)
    p1, t1, r1 = wd.run(picture), elapsed(), wd.run(audio)
    wd.run("delete document.hidden; document.dispatchEvent(new Event('visibilitychange'));")
    time.sleep(0.5)
    p2 = wd.run(picture)
    print("hidden page: picture %s, clock %d -> %d ms, audio reports %d -> %d; shown again: picture %s" % (
        "still" if p0 == p1 else "moving", t0, t1, r0, r1, "moving" if p2 != p1 else "still"))
    if p0 != p1:
        failures.append("frames ran while the page was hidden")
    if t1 - t0 < 1000 or r1 <= r0:
        failures.append("the music did not go on while the page was hidden")
    if p2 == p1:
        failures.append("the frames did not resume when the page was shown again")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    web_dir, capture_tool, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    failures = []

    with open_page(web_dir, work) as wd:
        canvas_id = wd.element("#screen")
        wd.click(wd.element("#start"))

        elapsed = wd.elapsed_ms

        # The program starts: precalculation, then the clock runs.
        t_end = time.time() + 60
        while elapsed() < 0 and time.time() < t_end:
            time.sleep(0.2)
        if elapsed() < 0:
            raise RuntimeError("the program did not start within 60 s of the click")

        audio = wd.run("var a = window.newyear.audio; return a ? [a.cursor, a.reports, a.worklet] : null;")
        print("audio node:", "none" if audio is None else ("AudioWorklet" if audio[2] else "ScriptProcessor"))
        cursors = []

        shots = {}
        for k in SHOTS:
            target = scene_middle_ms(k)
            while True:
                now = elapsed()
                if now >= target:
                    break
                # The play cursor, read now and then on the way.
                a = wd.run("var a = window.newyear.audio; return a ? [a.cursor, a.reports] : null;")
                if a is not None:
                    cursors.append(a)
                time.sleep(min(1.0, max(0.05, (target - now) / 1000.0 - 0.05)))
            before = elapsed()
            # What the canvas shows on the page, scaled as the viewer sees it.
            png = base64.b64decode(wd.call("GET", "/element/%s/screenshot" % canvas_id))
            after = elapsed()
            path = os.path.join(work, "browser_scene%d.png" % k)
            with open(path, "wb") as f:
                f.write(png)
            shots[k] = (path, (before + after) / 2.0)
            print("scene %d: screenshot at %.3f s (%s)" % (k, (before + after) / 2000.0, path))
            if k == 1:
                hidden_tab(wd, elapsed, failures)

        # The audio node: a cursor that moves and keeps being reported.
        if audio is None:
            failures.append("no audio node was opened: the program played silently")
        else:
            moved = len(set(c[0] for c in cursors))
            reports = [c[1] for c in cursors]
            print("play cursor: %d distinct values over %d reads, %d reports" % (moved, len(cursors), reports[-1] if reports else 0))
            if moved < 3 or not reports or reports[-1] <= reports[0]:
                failures.append("the audio node's play cursor does not move: %s" % cursors[:10])

        # Frame costs from the console: scene 2 is row 2, scene 3 row 3 (row 4 only holds its end).
        logs = wd.console()
        costs = {}
        for entry in logs:
            m = re.search(r"frame cost row (\d+): (\d+) frames, render mean ([\d.]+) us, worst ([\d.]+) us; "
                          r"whole frame mean ([\d.]+) us", entry.get("message", ""))
            if m:
                costs[int(m.group(1))] = m.group(0)
        with open(os.path.join(work, "console.log"), "w") as f:
            for entry in logs:
                f.write(entry.get("message", "") + "\n")
        for row in (2, 3):
            if row in costs:
                print(costs[row])
            else:
                failures.append("no frame cost for row %d in the console" % row)

        # Esc ends the presentation; the page then offers to play again.
        wd.press("\ue00c")
        t_end = time.time() + 10
        ended = None
        while time.time() < t_end:
            ended = wd.exit_code()
            if ended is not None:
                break
            time.sleep(0.1)
        again = wd.run("var e = document.getElementById('end'); return !e.hidden && "
                       "document.getElementById('again').textContent;")
        print("after Esc: exit code %s, end panel %r" % (ended, again))
        if ended != 0 or again != "play again":
            failures.append("Esc did not end the presentation with code 0 and a 'play again' button")

        # "play again" starts a fresh run; without AudioWorklet the ScriptProcessor plays it,
        # this time to its own end at the end of the scene table, in the song's time.
        wd.run("window.AudioWorkletNode = undefined; window.newyear = undefined;")
        button = wd.element("#again")
        wd.click(button)
        t_end = time.time() + 60
        while elapsed() < 1000 and time.time() < t_end:
            time.sleep(0.2)
        fallback = []
        for _ in range(6):
            fallback.append(wd.run("var a = window.newyear.audio; return a ? [a.cursor, a.reports, a.worklet] : null;"))
            time.sleep(0.1)  # well under the ring's 372 ms, so that reads do not alias
        print("play again, without AudioWorklet: elapsed %s ms, audio %s" % (elapsed(), fallback))
        if None in fallback or any(f[2] for f in fallback):
            failures.append("without AudioWorklet no ScriptProcessor played: %s" % fallback)
        elif len(set(f[0] for f in fallback)) < 3 or fallback[-1][1] <= fallback[0][1]:
            failures.append("the ScriptProcessor's play cursor does not move: %s" % fallback)
        last = 0
        t_end = time.time() + SONG_MS / 1000.0 + 60
        ended = None
        while time.time() < t_end:
            ended = wd.exit_code()
            if ended is not None:
                break
            last = elapsed()
            time.sleep(0.25)
        again = wd.run("return !document.getElementById('end').hidden;")
        print("the run's own end: exit code %s after %.2f s (the song: %.2f s), end panel shown: %s" % (
            ended, last / 1000.0, SONG_MS / 1000.0, again))
        if ended != 0 or not again:
            failures.append("the end of the scene table did not end the presentation with code 0 and 'play again'")
        elif abs(last - SONG_MS) > 0.01 * SONG_MS:
            failures.append("the presentation ended at %.2f s instead of about %.2f s" % (last / 1000.0, SONG_MS / 1000.0))

        # Once more without Web Audio at all: silent, and still at the song's speed. The first
        # scene gives way (its frame cost appears) when the song reaches order 6, row 0.
        wd.run("window.AudioContext = undefined; window.webkitAudioContext = undefined; window.newyear = undefined;")
        wd.click(button)
        t_end = time.time() + 90
        silent = None
        while time.time() < t_end:
            silent = wd.run("var m = window.newyear; return m && m.frameCosts ? [m._web_elapsed_ms(), !!m.audio] : null;")
            if silent is not None:
                break
            time.sleep(0.05)
        first_end = SCENE_START[1] * ORDER_MS + 3 * 80
        print("without Web Audio: the first scene gave way at %s ms (the song: %d ms)" % (silent, first_end))
        if silent is None or silent[1]:
            failures.append("without Web Audio the program did not run silently: %s" % silent)
        elif abs(silent[0] - first_end) > 0.01 * first_end:
            failures.append("without Web Audio the first scene ended at %d ms instead of about %d ms" % (silent[0], first_end))
        # Esc ends the silent run too: its exit is the last chance for an error.
        wd.press("\ue00c")
        t_end = time.time() + 10
        while wd.exit_code() is None and time.time() < t_end:
            time.sleep(0.1)
        errors = wd.console_errors()
        print("console errors through the three runs: %d" % len(errors))
        for e in errors:
            failures.append("console error: %s" % e)

    # Each screenshot against the capture tool's still of the same instant.
    for k, (path, ms) in shots.items():
        ref = os.path.join(work, "capture_scene%d.png" % k)
        subprocess.run([capture_tool, "--quiet", "--still", "%.3f" % (ms / 1000.0), ref], check=True)
        a, b = mean_colour(path), mean_colour(ref)
        ba, bb = brightness(a), brightness(b)
        ok_bright = abs(ba - bb) <= 0.25 * max(bb, 1.0)
        ok_colour = same_colour(a, b)
        print("scene %d: browser mean rgb %s (brightness %.1f), capture %s (brightness %.1f)%s" % (
            k, [round(x, 1) for x in a], ba, [round(x, 1) for x in b], bb,
            "" if ok_bright and ok_colour else "  <- differs"))
        if not ok_bright:
            failures.append("scene %d: brightness %.1f against %.1f" % (k, ba, bb))
        if not ok_colour:
            failures.append("scene %d: overall colour %s against %s" % (k, a, b))

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
