"""The three browser engines the page is tested in, behind one small interface: a Page opened
at an address in a language, that runs scripts, waits for a condition on the page's own
events (its DOM's mutations and a bounded timer, never a sleep), clicks an element and
presses a key with the engine's real input, and takes a screenshot.

  Chromium   headless, through chromium-driver (python3-selenium)
  Firefox    ESR, headless, through its Marionette protocol: a small client here (Debian has
             no geckodriver)
  WebKitGTK  WebKit2 4.1 through python3-gi, in a driver process of its own (webkit_driver.py)
             on an Xvfb display, with X input through XTEST"""
import base64
import ctypes
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def _ends_with_the_test():
    """In a child before it starts: it is sent SIGTERM when the test's process ends, however
    that ends (a timeout of ctest's kills the test), so that no browser or X server stays."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

# The body of a function run in the page with `args` and `done`: calls done(value) once the
# expression args[0] is true (its value), checked now and on every change of the page's DOM;
# done({timedOut: true}) after args[1] ms.
WAIT = r"""
const condition = new Function('return (' + args[0] + ');');
let finished = false;
const observer = new MutationObserver(check);
const timer = setTimeout(() => finish({timedOut: true}), args[1]);
function finish(value) {
  if (finished) return;
  finished = true;
  observer.disconnect();
  clearTimeout(timer);
  done(value);
}
function check() {
  let value;
  try { value = condition(); } catch (error) { return; }
  if (value) finish({value: value instanceof Node ? true : value});
}
observer.observe(document, {subtree: true, childList: true, attributes: true,
                            characterData: true});
check();
"""


class Timeout(AssertionError):
    pass


class Page:
    """One browser with one page; closed by close(). Its window is 1280 x 1000 unless told
    otherwise: room below the browser's own bars for the form's window, 870 x 640 at 193, 111."""

    def run(self, body, *args):
        """The value `body` returns (a function body; its arguments in `args`)."""
        raise NotImplementedError

    def run_async(self, body, *args):
        """The value `body` passes to done(value)."""
        raise NotImplementedError

    def wait(self, expression, timeout, what=None):
        """The truthy value of the JavaScript `expression`, checked on each DOM change."""
        result = self.run_async(WAIT, expression, int(timeout * 1000))
        if result.get("timedOut"):
            raise Timeout("%s: no %s within %g s" % (self.engine, what or expression, timeout))
        return result["value"]

    def rect(self, element_id):
        return self.run("const r = document.getElementById(args[0]).getBoundingClientRect();"
                        "return [r.left, r.top, r.width, r.height];", element_id)


def _wrap(body, args):
    return "const args = %s;\n%s" % (json.dumps(list(args)), body)


# --- Chromium -----------------------------------------------------------------------------

class ChromiumPage(Page):
    engine = "Chromium"

    def __init__(self, url, language=None, size=(1280, 1000), mobile=False):
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        self.profile = tempfile.mkdtemp(prefix="streamdet-chromium-")
        for argument in ("--headless", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--window-size=%d,%d" % size,
                         "--user-data-dir=" + self.profile):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        environment = dict(os.environ)
        if language:
            options.add_argument("--lang=" + language)
            options.add_experimental_option("prefs", {"intl.accept_languages": language})
            environment["LANGUAGE"] = language
        service = Service("/usr/bin/chromedriver", env=environment)
        self.browser = webdriver.Chrome(service=service, options=options)
        try:
            self.browser.set_page_load_timeout(30)
            self.browser.set_script_timeout(600)
            if mobile:
                self.browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": size[0], "height": size[1], "deviceScaleFactor": 1,
                    "mobile": True})
            self.browser.get(url)
        except BaseException:
            self.close()
            raise

    def run(self, body, *args):
        return self.browser.execute_script(_wrap(body, args))

    def run_async(self, body, *args):
        return self.browser.execute_async_script(
            "const done = arguments[arguments.length - 1];\n" + _wrap(body, args))

    def click(self, element_id):
        from selenium.webdriver.common.by import By
        self.browser.find_element(By.ID, element_id).click()

    def key(self, element_id, key):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        self.browser.find_element(By.ID, element_id).send_keys(
            {"space": Keys.SPACE, "Return": Keys.ENTER}[key])

    def screenshot(self, path):
        self.browser.save_screenshot(path)

    def accessibility_tree(self):
        return self.browser.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]

    def close(self):
        if getattr(self, "browser", None):
            self.browser.quit()
            self.browser = None
        shutil.rmtree(self.profile, ignore_errors=True)


# --- Firefox through Marionette ----------------------------------------------------------

class Marionette:
    """Marionette's protocol: each message is its length in decimal, a colon and that many
    bytes of JSON; a command is [0, id, name, parameters], its answer [1, id, error, result]."""

    def __init__(self, port, timeout):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""
        self.next_id = 0
        hello = self.receive()
        if hello.get("marionetteProtocol") != 3:
            raise RuntimeError("not Marionette's protocol 3: %r" % hello)

    def receive(self):
        while b":" not in self.buffer:
            self.read_more()
        length, _, rest = self.buffer.partition(b":")
        length = int(length)
        self.buffer = rest
        while len(self.buffer) < length:
            self.read_more()
        message, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(message)

    def read_more(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise ConnectionError("Firefox closed Marionette's connection")
        self.buffer += chunk

    def command(self, name, parameters=None, timeout=None):
        self.next_id += 1
        data = json.dumps([0, self.next_id, name, parameters or {}]).encode()
        self.socket.sendall(str(len(data)).encode() + b":" + data)
        self.socket.settimeout(timeout or 60)
        while True:
            kind, message_id, error, result = self.receive()
            if kind == 1 and message_id == self.next_id:
                break
        if error:
            raise RuntimeError("%s: %s: %s" % (name, error.get("error"), error.get("message")))
        return result

    def close(self):
        self.socket.close()


class FirefoxPage(Page):
    engine = "Firefox"
    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def __init__(self, url, language=None, size=(1280, 1000)):
        self.profile = tempfile.mkdtemp(prefix="streamdet-firefox-")
        prefs = {
            # A free port, chosen by Firefox and said on its output.
            "marionette.port": 0,
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.disabledForTesting": True,
            # Timings of a yield in fractions of a millisecond.
            "privacy.reduceTimerPrecision": False,
        }
        if language:
            prefs["intl.accept_languages"] = language
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in prefs.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        environment = dict(os.environ, MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1")
        self.process = subprocess.Popen(
            ["/usr/bin/firefox-esr", "--marionette", "--headless", "--no-remote",
             "--profile", self.profile, "--width", str(size[0]), "--height", str(size[1])],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            env=environment, preexec_fn=_ends_with_the_test)
        self.client = None
        try:
            port = self.marionette_port(60)
            self.client = Marionette(port, 60)
            self.client.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {
                "pageLoadStrategy": "normal"}}})
            self.client.command("WebDriver:SetTimeouts", {"script": 600000, "pageLoad": 30000})
            self.client.command("WebDriver:SetWindowRect", {"width": size[0], "height": size[1]})
            self.client.command("WebDriver:Navigate", {"url": url})
        except BaseException:
            self.close()
            raise

    def marionette_port(self, timeout):
        """The port in Firefox's "Listening on port N" line on its output."""
        deadline = time.monotonic() + timeout
        seen = b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise Timeout("Firefox: Marionette did not listen within %g s: %r" %
                              (timeout, seen[-2000:]))
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("Firefox ended before Marionette listened: %r" % seen[-2000:])
            seen += chunk
            found = re.search(rb"Listening on port (\d+)", seen)
            if found:
                # Firefox's further messages are read away so that it never blocks on them.
                subprocess.Popen(["cat"], stdin=self.process.stdout, stdout=subprocess.DEVNULL)
                return int(found.group(1))

    def run(self, body, *args):
        return self.client.command("WebDriver:ExecuteScript",
                                   {"script": _wrap(body, args), "args": []})["value"]

    def run_async(self, body, *args):
        return self.client.command(
            "WebDriver:ExecuteAsyncScript",
            {"script": "const done = arguments[arguments.length - 1];\n" +
                       _wrap(body, args), "args": []}, timeout=660)["value"]

    def element(self, element_id):
        found = self.client.command("WebDriver:FindElement",
                                    {"using": "css selector", "value": "#" + element_id})
        return found["value"][self.ELEMENT]

    def click(self, element_id):
        self.client.command("WebDriver:ElementClick", {"id": self.element(element_id)})

    def key(self, element_id, key):
        self.client.command("WebDriver:ElementSendKeys", {
            "id": self.element(element_id), "text": {"space": "\ue00d", "Return": "\ue007"}[key]})

    def screenshot(self, path):
        data = self.client.command("WebDriver:TakeScreenshot", {"full": False})["value"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        if self.client:
            try:
                self.client.command("Marionette:Quit", timeout=30)
            except (OSError, RuntimeError):
                pass
            self.client.close()
            self.client = None
        if self.process.poll() is None:
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


# --- WebKitGTK ------------------------------------------------------------------------------

class Xvfb:
    """An X server of its own for WebKitGTK; its display number comes from -displayfd. It does
    not reset when its last client leaves (-noreset): a client connecting meanwhile would be
    turned away."""

    def __init__(self, timeout=30):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_ends_with_the_test)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + timeout
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                self.close()
                raise Timeout("Xvfb did not give its display within %g s" % timeout)
            chunk = os.read(read_end, 64)
            if not chunk:
                self.close()
                raise RuntimeError("Xvfb ended before giving its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


class WebKitPage(Page):
    engine = "WebKitGTK"
    display = None

    def __init__(self, url, language=None, size=(1280, 1000), locale=None):
        environment = dict(os.environ, DISPLAY=self.display)
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
            environment.pop(name, None)
        environment["LANG"] = locale or "C.UTF-8"
        # No accessibility bus or sandbox helpers in a test's X session.
        environment.update(NO_AT_BRIDGE="1", WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS="1")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "webkit_driver.py")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment,
            preexec_fn=_ends_with_the_test)
        try:
            self.request({"open": url, "width": size[0], "height": size[1],
                          "language": language}, 60)
        except BaseException:
            self.close()
            raise

    def request(self, message, timeout=60):
        self.process.stdin.write((json.dumps(message) + "\n").encode())
        self.process.stdin.flush()
        stream = self.process.stdout
        if not select.select([stream], [], [], timeout)[0]:
            raise Timeout("WebKitGTK: no answer to %s within %g s" % (list(message)[0], timeout))
        line = stream.readline()
        if not line:
            raise RuntimeError("WebKitGTK's driver ended")
        answer = json.loads(line)
        if "error" in answer:
            raise RuntimeError("WebKitGTK: " + answer["error"])
        return answer

    def run(self, body, *args):
        return self.request({"script": _wrap(body, args)})["value"]

    def run_async(self, body, *args):
        script = "return await new Promise((done) => {\n%s\n});" % _wrap(body, args)
        return self.request({"script": script}, 660)["value"]

    def click(self, element_id):
        left, top, width, height = self.rect(element_id)
        self.request({"click": [left + width / 2, top + height / 2]})

    def key(self, element_id, key):
        self.run("document.getElementById(args[0]).focus();", element_id)
        self.request({"key": key})

    def screenshot(self, path):
        self.request({"screenshot": path})

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


ENGINES = {"chromium": ChromiumPage, "firefox": FirefoxPage, "webkit": WebKitPage}
