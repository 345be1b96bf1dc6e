"""Headless Chromium driven over WebDriver by chromedriver, with the page served from a folder
by a plain static server on localhost, as any host would serve it. Shared by the browser tests.
Only the standard library: WebDriver is JSON over HTTP."""
import contextlib
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SWEEP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness", "sweep.sh")


def end_with_this_process():
    """Whatever ends this process, the browser and its driver end too: they carry NY_TEST_FAMILY
    in their environment, a guard outside this process's tree ends them once it is gone or
    orphaned (tests/harness/sweep.sh), and TERM or HUP end it as Ctrl-C does, through the
    blocks that close the page."""
    if os.environ.get("NY_TEST_FAMILY_PID") == str(os.getpid()):
        return
    os.environ["NY_TEST_FAMILY"] = "%s-%d-%d" % (os.path.basename(sys.argv[0]), os.getpid(), time.time_ns())
    os.environ["NY_TEST_FAMILY_PID"] = str(os.getpid())
    subprocess.run([SWEEP, "guard", str(os.getpid()), "NY_TEST_FAMILY=" + os.environ["NY_TEST_FAMILY"]])
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))


def end_family():
    """Ends what is left of what this process started (the guard's sweep, now)."""
    if "NY_TEST_FAMILY" in os.environ:
        subprocess.run([SWEEP, "now", "NY_TEST_FAMILY=" + os.environ["NY_TEST_FAMILY"]])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None
        self.messages = []

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        url = self.base + (path if path == "/session" else "/session/" + self.session + path)
        req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read().decode())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError("WebDriver %s %s: %s" % (method, path, e.read().decode()[:2000]))

    def start(self, args):
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": shutil.which("chromium") or "/usr/bin/chromium", "args": args},
            "goog:loggingPrefs": {"browser": "ALL"},
        }}}
        v = self.call("POST", "/session", caps, timeout=120)
        self.session = v["sessionId"]

    def run(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def element(self, css):
        return list(self.call("POST", "/element", {"using": "css selector", "value": css}).values())[0]

    def click(self, element_id):
        self.call("POST", "/element/%s/click" % element_id, {})

    def press(self, key):
        """One key pressed and let go, sent to whatever has the focus ("\ue00c" is Esc)."""
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})

    def cdp(self, command, params):
        """A DevTools command: the window's size and pixel ratio, the media features reported."""
        return self.call("POST", "/goog/cdp/execute", {"cmd": command, "params": params})

    def console(self):
        """Every console and network message of the page so far (the driver hands each out once)."""
        self.messages.extend(self.call("POST", "/se/log", {"type": "browser"}))
        return self.messages

    def console_errors(self):
        return [m.get("message", "") for m in self.console() if m.get("level") == "SEVERE"]

    def elapsed_ms(self):
        """The time the program's picture follows, -1 before it runs."""
        return self.run("return window.newyear ? window.newyear._web_elapsed_ms() : -1;")

    def exit_code(self):
        """The code the program's last run ended with, None while it plays."""
        return self.run("return window.newyearEnded === undefined ? null : window.newyearEnded;")

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", "", timeout=30)
            except Exception:
                pass


def wait_for_driver(port, proc, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            raise RuntimeError("chromedriver ended at once")
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/status" % port, timeout=2) as r:
                if json.loads(r.read().decode())["value"].get("ready"):
                    return
        except Exception:
            time.sleep(0.2)
    raise RuntimeError("chromedriver did not come up")


def mean_colour(png):
    """The picture's mean red, green and blue (0..255)."""
    out = subprocess.run(["convert", png, "-alpha", "off", "-resize", "1x1!", "-depth", "16", "txt:-"],
                         check=True, capture_output=True, text=True).stdout
    m = re.search(r"\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)", out.splitlines()[1])
    return [float(m.group(i)) / 257.0 for i in (1, 2, 3)]


@contextlib.contextmanager
def open_page(web_dir, work, page="newyear.html", args=()):
    """Serves web_dir, starts Chromium (with args added to its own) and loads the page; yields the
    WebDriver session. The browser, the driver (its log in work/chromedriver.log) and the server
    end with the block, and with this process however it ends."""
    end_with_this_process()
    handler = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=web_dir, **k)
    http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", free_port()), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/%s" % (server.server_address[1], page)

    profile = tempfile.mkdtemp(prefix="newyear-chromium-")
    args = list(args) + [
        "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile, "--window-size=800,600", "--hide-scrollbars"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    port = free_port()
    driver_log = open(os.path.join(work, "chromedriver.log"), "w")
    driver_proc = subprocess.Popen(["chromedriver", "--port=%d" % port], stdout=driver_log, stderr=subprocess.STDOUT)
    wd = WebDriver(port)
    try:
        wait_for_driver(port, driver_proc)
        wd.start(args)
        wd.call("POST", "/url", {"url": url})
        yield wd
    finally:
        wd.quit()
        driver_proc.terminate()
        try:
            driver_proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            driver_proc.kill()
        driver_log.close()
        server.shutdown()
        end_family()
        shutil.rmtree(profile, ignore_errors=True)
