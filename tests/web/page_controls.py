#!/usr/bin/env python3
"""The page around the program, in headless Chromium as a viewer meets it:

- its title and start screen name the presentation, say "sound on" and carry the flash warning;
- the start is a button that has the focus: Enter and Space start the program, and after Esc
  they start it again from "play again";
- F (on the start screen and while the program plays) and the full-screen button switch full
  screen on and off;
- at each window size of a table the canvas is the largest whole multiple of 320 x 200 in
  device pixels, centred, every picture pixel an equal block; only a window too small for
  1x gets a smooth fit;
- "Reduce flashes" is ticked by default exactly when the browser reports
  prefers-reduced-motion: reduce, and the program gets the box's state at each start;
- and the console shows no error (an exception, a failed request) through all of it;
- where the program cannot be made ready (a browser without WebAssembly SIMD) the page says so.

Screenshots of the start screen and of each window size go to WORK_DIR.

Usage: page_controls.py WEB_DIR WORK_DIR
"""
import base64
import os
import subprocess
import sys
import time

from chromium_page import open_page

ESC, ENTER, SPACE = "\ue00c", "\ue007", "\ue00d"
NAME = "newyear"
TITLE = "newyear — a new-year demo"
WARNING = ('Photosensitivity warning: this presentation contains flashing lights. '
           '"Reduce flashes" limits them to at most three a second.')

# Window sizes (CSS pixels, device pixel ratio) and the whole multiple the picture must get
# there; 0 where the window is smaller than the picture.
SIZES = [
    (800, 600, 1, 2),
    (640, 400, 1, 2),      # exactly 2x, no border
    (1024, 768, 1, 3),
    (1280, 720, 1, 3),     # the height decides
    (300, 180, 1, 0),
    (1000, 700, 1.25, 3),  # 1250 x 875 device pixels: 3x is 768 x 480 CSS pixels
    (1000, 700, 1.5, 4),   # 1500 x 1050: 4x is 853.33 x 533.33 CSS pixels
]


def wait_for(what, seconds):
    end = time.time() + seconds
    while time.time() < end:
        v = what()
        if v:
            return v
        time.sleep(0.05)
    return what()


def screenshot(wd, path):
    png = base64.b64decode(wd.call("GET", "/screenshot"))
    with open(path, "wb") as f:
        f.write(png)
    return path


def rgb(path):
    """A PNG's width, height and bytes R, G, B."""
    with open(path, "rb") as f:
        head = f.read(24)
    w, h = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
    raw = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    return w, h, raw


def text(wd, css):
    return wd.run("var e = document.querySelector(arguments[0]); "
                  "return e ? e.textContent.replace(/\\s+/g, ' ').trim() : null;", css)


def start_screen(wd, work, failures):
    screenshot(wd, os.path.join(work, "start_page.png"))
    title = wd.run("return document.title;")
    focused = wd.run("var e = document.activeElement; return e.tagName + '#' + e.id + ' ' + e.textContent.slice(0, 20);")
    print("title %r; heading %r; focus on %r" % (title, text(wd, "#intro h1"), focused))
    if title != TITLE:
        failures.append("the page's title is %r" % title)
    if text(wd, "#intro h1") != NAME:
        failures.append("the start screen does not name the presentation: %r" % text(wd, "#intro h1"))
    if focused != "BUTTON#start start":
        failures.append("the start is not a focused button: the focus is on %r" % focused)
    intro = text(wd, "#intro") or ""
    for words in ("Sound on", WARNING, "Reduce flashes"):
        if words not in intro:
            failures.append("the start screen lacks %r: %r" % (words, intro))


def started(wd):
    return wait_for(lambda: wd.elapsed_ms() >= 0, 60)


def ended(wd):
    return wait_for(lambda: wd.exit_code() is not None, 10) and wd.exit_code() == 0


def keyboard_start(wd, work, failures):
    """Enter and Space on the focused button start the program; after Esc the focus is on
    "play again", and the same key plays again."""
    for name, key in (("Enter", ENTER), ("Space", SPACE)):
        wd.call("POST", "/refresh", {})
        wd.press(key)
        first = started(wd)
        if not first:
            failures.append("%s on the focused start button did not start the program" % name)
            continue
        wd.press(ESC)
        stopped = ended(wd)
        focus = wd.run("return document.activeElement.id;")
        wd.run("window.newyear = undefined;")
        wd.press(key)
        again = started(wd)
        wd.press(ESC)
        stopped_again = ended(wd)
        print("%s: started %s, Esc ended it %s, focus then on #%s; played again %s, ended %s" % (
            name, first, stopped, focus, again, stopped_again))
        if not stopped:
            failures.append("Esc did not end the program started with %s" % name)
        if focus != "again" or not (again and stopped_again):
            failures.append("%s did not play again from the end screen (focus on #%s)" % (name, focus))


def fullscreen(wd, work, failures):
    """Each way switches full screen on and then off again."""
    def f():
        wd.press("f")

    def button():
        wd.click(wd.element("#full"))

    def is_full():
        return wd.run("return !!document.fullscreenElement;")

    for name, playing, toggle in (("F on the start screen", False, f), ("the full-screen button", False, button),
                                  ("F while the program plays", True, f)):
        wd.call("POST", "/refresh", {})
        if playing:
            wd.click(wd.element("#start"))
            started(wd)
        before = is_full()
        toggle()
        on = wait_for(is_full, 5)
        toggle()
        off = wait_for(lambda: not is_full(), 5)
        print("%s: full screen before %s, after one press %s, after two %s" % (name, before, on, not off))
        if before or not on or not off:
            failures.append("%s does not switch full screen on and off" % name)
        if playing:
            wd.press(ESC)
            ended(wd)


# A picture without black (every channel 40 or more), each pixel unlike its neighbours, on the
# canvas: blocks show in the screenshot exactly as they are scaled.
PATTERN = """
var c = document.getElementById('screen'), g = c.getContext('2d'), im = g.createImageData(320, 200);
var s = 12345;
for (var i = 0; i < im.data.length; i++) {
  s = (s * 1103515245 + 12345) % 2147483648;
  im.data[i] = (i & 3) === 3 ? 255 : 40 + (s >> 16) % 216;
}
g.putImageData(im, 0, 0);
document.querySelectorAll('.panel').forEach(function(p) { p.hidden = true; });
return c.toDataURL().split(',')[1];
"""


def bounding_box(w, h, raw):
    """The smallest rectangle holding every pixel that is not black: left, top, width, height."""
    rows = [y for y in range(h) if raw[y * w * 3:(y + 1) * w * 3].strip(b"\0")]
    if not rows:
        return None
    left, right = w, 0
    for y in rows:
        row = raw[y * w * 3:(y + 1) * w * 3]
        left = min(left, (len(row) - len(row.lstrip(b"\0"))) // 3)
        right = max(right, (len(row.rstrip(b"\0")) + 2) // 3)
    return left, rows[0], right - left, rows[-1] + 1 - rows[0]


def scaling(wd, ratio, work, failures):
    """The table's sizes at the session's device pixel ratio. The ratio is Chromium's own
    (--force-device-scale-factor): an emulated one lays out on whole CSS pixels, as no real
    display does, and blurs the picture's edges."""
    for cw, ch, r, k in SIZES:
        if r != ratio:
            continue
        wd.call("POST", "/refresh", {})
        wd.cdp("Emulation.setDeviceMetricsOverride", {"width": cw, "height": ch, "deviceScaleFactor": 0,
                                                      "mobile": False})
        wait_for(lambda: wd.run("return innerWidth === %d && innerHeight === %d;" % (cw, ch)), 5)
        pattern_png = os.path.join(work, "pattern.png")
        with open(pattern_png, "wb") as f:
            f.write(base64.b64decode(wd.run(PATTERN)))
        name = "scaled_%dx%d_at_%g.png" % (cw, ch, ratio)
        w, h, shot = rgb(screenshot(wd, os.path.join(work, name)))
        _, _, pattern = rgb(pattern_png)
        box = bounding_box(w, h, shot)
        smooth = wd.run("return getComputedStyle(document.getElementById('screen')).imageRendering;")
        print("%d x %d CSS pixels at %g (%d x %d device pixels): picture at %s, image-rendering %s (%s)" % (
            cw, ch, ratio, w, h, box, smooth, name))
        case = "%d x %d at %g" % (cw, ch, ratio)
        if box is None:
            failures.append("%s: no picture on the page" % case)
            continue
        left, top, bw, bh = box
        if k:
            want = (320 * k, 200 * k)
        else:
            fit = min(w, h * 1.6)
            want = (round(fit), round(fit / 1.6))
        if abs(bw - want[0]) > (0 if k else 1) or abs(bh - want[1]) > (0 if k else 1):
            failures.append("%s: the picture is %d x %d device pixels, not %d x %d" % (case, bw, bh, want[0], want[1]))
            continue
        if abs(2 * left - (w - bw)) > 1 or abs(2 * top - (h - bh)) > 1:
            failures.append("%s: the picture at (%d, %d) is not centred" % (case, left, top))
        if k:
            # Each screenshot row is its pattern row with every pixel repeated k times.
            bad = 0
            for y in range(bh):
                src = pattern[(y // k) * 960:(y // k + 1) * 960]
                want_row = b"".join(src[3 * x:3 * x + 3] * k for x in range(320))
                at = ((top + y) * w + left) * 3
                if shot[at:at + len(want_row)] != want_row:
                    bad += 1
            if bad:
                failures.append("%s: %d of %d rows are not the picture in equal %d x %d blocks" % (case, bad, bh, k, k))
        else:
            # Smooth: most pixels are blends, colours the picture does not have.
            colours = set(pattern[i:i + 3] for i in range(0, len(pattern), 3))
            inside = [shot[((top + y) * w + left + x) * 3:((top + y) * w + left + x) * 3 + 3]
                      for y in range(bh) for x in range(bw)]
            blended = sum(1 for p in inside if p not in colours) / float(len(inside))
            print("  below 1x: %.0f %% of the pixels are blends" % (100 * blended))
            if blended < 0.5:
                failures.append("%s: the picture below 1x is not a smooth fit (%.0f %% blends)" % (case, 100 * blended))
    wd.cdp("Emulation.clearDeviceMetricsOverride", {})


def reduce_flashes(wd, work, failures):
    """Ticked by default under prefers-reduced-motion: reduce and not otherwise; the program gets
    the box's state at each start, changed on the end screen too."""
    def prefer(value):
        wd.cdp("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-reduced-motion", "value": value}]})
        wd.call("POST", "/refresh", {})
        return wd.run("return document.getElementById('calm').checked;")

    def program_has():
        return wd.run("var m = window.newyear; return m && m._web_reduce_flashes ? m._web_reduce_flashes() : null;")

    def play(button):
        wd.run("window.newyear = undefined;")
        wd.click(wd.element(button))
        started(wd)
        has = program_has()
        wd.press(ESC)
        ended(wd)
        return has

    ticked = prefer("reduce")
    first = play("#start")
    wd.click(wd.element("#calm"))  # on the end screen: off
    second = play("#again")
    unticked = prefer("no-preference")
    wd.click(wd.element("#calm"))
    third = play("#start")
    print("prefers-reduced-motion reduce: ticked %s, the program's mode %s; untick, play again: %s; "
          "no-preference: ticked %s; tick, start: %s" % (ticked, first, second, unticked, third))
    if ticked is not True or unticked is not False:
        failures.append("the box's default does not follow prefers-reduced-motion (%s, %s)" % (ticked, unticked))
    if (first, second, third) != (1, 0, 1):
        failures.append("the program did not get the box's state: %s, %s, %s for on, off, on" % (first, second, third))


def no_webassembly(wd, work, failures):
    """The browser refuses to compile the program, as one without WebAssembly SIMD does."""
    wd.call("POST", "/refresh", {})
    wd.run("WebAssembly.instantiateStreaming = undefined;"
           "WebAssembly.instantiate = function() { return Promise.reject(new WebAssembly.CompileError('no SIMD')); };")
    wd.click(wd.element("#start"))
    code = wait_for(wd.exit_code, 10)
    note = text(wd, "#note")
    shown = wd.run("return !document.getElementById('end').hidden;")
    print("a program that cannot compile: exit code %s, end screen %s, note %r" % (code, shown, note))
    if code != 1 or not shown or "could not start" not in (note or "") or "no SIMD" not in note:
        failures.append("a program that cannot compile leaves no word on the page (%s, %s, %r)" % (code, shown, note))


def attempt(part, wd, work, failures):
    """One part of the test; a control that is not on the page fails it, not the rest."""
    try:
        part(wd, work, failures)
    except RuntimeError as e:
        failures.append(str(e)[:300])


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    web_dir, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    failures = []
    with open_page(web_dir, work) as wd:
        for part in (start_screen, keyboard_start, fullscreen, lambda *a: scaling(wd, 1, work, failures),
                     reduce_flashes):
            attempt(part, wd, work, failures)
        errors = wd.console_errors()
        attempt(no_webassembly, wd, work, failures)  # after the console check: it logs its error
    for ratio in sorted(set(s[2] for s in SIZES) - {1}):
        with open_page(web_dir, work, args=["--force-device-scale-factor=%g" % ratio]) as wd:
            attempt(lambda *a: scaling(wd, ratio, work, failures), wd, work, failures)
            errors += wd.console_errors()
    print("console errors: %d" % len(errors))
    failures += ["console error: %s" % e for e in errors]
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
