#!/usr/bin/python3
"""The page in real browser engines: streamdet.html served from a local port by this test,
opened in headless Chromium, headless Firefox ESR and WebKitGTK on Xvfb (engines.py), clicked
and keyed with each engine's real input, and read back. The same cases run in every engine.

  page_test.py PAGE_DIR LINUX_RUNNER SCREENSHOT_DIR [ENGINE...] [unittest options]

ENGINE: chromium, firefox, webkit (default: all three). Every wait is bounded and waits on the
page's own events; the texts are compared with the Linux runner's text output. A run left
alone is timed in each engine; the times are printed side by side, never judged.
STREAMDET_MISMATCH_PAGE names the folder of the test build whose product does not fit."""
import functools
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import engines  # noqa: E402

PAGE_DIR, LINUX_RUNNER, SCREENSHOT_DIR = sys.argv[1:4]
del sys.argv[1:4]
CHOSEN = []
while len(sys.argv) > 1 and sys.argv[1] in engines.ENGINES:
    CHOSEN.append(sys.argv.pop(1))
CHOSEN = CHOSEN or list(engines.ENGINES)

NAVY = "rgb(0, 0, 128)"
RED = "rgb(255, 0, 0)"
BLANK = " " * 25
PRODUCT_MISMATCH = ("   Число столбцов левого множителя\n\n не совпадает\n\n"
                    " с числом строк правого множителя!")
ASSIGNMENT_MISMATCH = "Параметры матриц не совпадают (при присвоении)!"
# How long a case waits for what a click or a key brings (a readout, a stop, a dialog).
WAIT = 30
# A whole run of 10,000 rows, in the slowest engine on a loaded machine.
WHOLE_RUN = 600
# The durations of a whole run, by engine.
RUN_TIMES = {}


def runner_lines(*options):
    """The Linux runner's text lines as (X2[0][0] text, det text) pairs, in step order."""
    out = subprocess.run([LINUX_RUNNER, *options], check=True, capture_output=True,
                         env=dict(os.environ, LC_ALL="C"), timeout=120).stdout.decode()
    return [tuple(line.split("\t")[1:3]) for line in out.splitlines()]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def element(name):
    return "document.getElementById(%s)" % json.dumps(name)


CAPTION = element("Button1") + ".textContent"
READOUT = element("Label1") + ".textContent.trim() !== ''"
BOX_OPEN = "%s !== null && %s.open" % (element("MessageBox"), element("MessageBox"))


class PageCases:
    """The cases every engine runs; a subclass names the engine (`Page`)."""
    Page = None
    # Whether the engine lets a page opened from disk load the files beside it.
    loads_files_from_disk = False
    lines = None
    servers = []

    @classmethod
    def serve(cls, folder):
        """The address of streamdet.html in `folder`, served from a free local port."""
        handler = functools.partial(QuietHandler, directory=folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        PageCases.servers.append(server)
        return "http://127.0.0.1:%d/streamdet.html" % server.server_address[1]

    @classmethod
    def setUpClass(cls):
        cls.url = cls.serve(PAGE_DIR)
        if PageCases.lines is None:
            PageCases.lines = runner_lines()

    def open(self, url=None, started=True, **options):
        page = self.Page(url or self.url, **options)
        self.addCleanup(page.close)
        if started:
            page.wait(element("Button1") + " !== null", WAIT, "form")
        return page

    def texts(self, page):
        return tuple(page.run("return [args[0], args[1]].map((id) => "
                              "document.getElementById(id).textContent);", "Label1", "Label2"))

    def colours(self, page):
        return set(page.run("return ['Label1', 'Label2'].map((id) => "
                            "getComputedStyle(document.getElementById(id)).color);"))

    def assert_a_runner_line(self, texts, lines=None):
        self.assertIn(tuple(texts), lines or self.lines, "not one line of the runner's output")

    def start_and_stop(self, page):
        """Clicks the button, waits for a readout, clicks again and waits for the stop."""
        page.click("Button1")
        page.wait(READOUT, WAIT, "readout")
        page.click("Button1")
        page.wait(CAPTION + " === 'ПУСК'", WAIT, "stop")

    def test_idle_page(self):
        page = self.open()
        state = page.run("""
            const button = document.getElementById('Button1');
            const labels = ['Label1', 'Label2'].map((id) => document.getElementById(id));
            return {caption: button.textContent, tag: button.tagName,
                    focused: document.activeElement.id,
                    button: [button.getAttribute('aria-label'),
                             button.getAttribute('aria-description')],
                    labels: labels.map((l) => [l.getAttribute('aria-label'), l.textContent,
                                               getComputedStyle(l).fontWeight,
                                               getComputedStyle(l).fontSize])};""")
        self.assertEqual(state["caption"], "ПУСК")
        self.assertEqual(state["tag"], "BUTTON")
        self.assertEqual(state["focused"], "Button1")
        # Called by its caption, described by what it does.
        self.assertEqual(state["button"], ["ПУСК", "Пуск и остановка расчёта"])
        self.assertEqual(state["labels"], [["Первый элемент X2", BLANK, "700", "13px"],
                                           ["Определитель X2", BLANK, "700", "13px"]])

    def test_the_form_is_a_window_of_its_outer_size_at_left_and_top(self):
        """Left 193, Top 111, Width 870 and Height 640 are the window's outer rectangle, as on
        Windows: a caption bar with "Form1" and the client area inside it, and the controls
        placed in the client area where the description puts them."""
        page = self.open()
        shown = page.run("""
            const rect = (e) => {
                const r = e.getBoundingClientRect();
                return [r.left, r.top, r.width, r.height];
            };
            const client = document.querySelector('[role=main]');
            const outer = client.parentElement;
            return {outer: rect(outer), client: rect(client),
                    caption: outer.firstElementChild.textContent,
                    button: rect(document.getElementById('Button1')),
                    label1: rect(document.getElementById('Label1')),
                    label2: rect(document.getElementById('Label2'))};""")
        self.assertEqual(shown["outer"], [193, 111, 870, 640])
        self.assertEqual(shown["caption"], "Form1")
        (left, top, width, height), (x, y, w, h) = shown["client"], shown["outer"]
        self.assertTrue(x < left and y < top and left + width < x + w and top + height < y + h,
                        shown)
        self.assertGreater(top - y, 15, "no caption bar above the client area")
        button = shown["button"]
        self.assertEqual([button[0] - left, button[1] - top, button[2], button[3]],
                         [168, 128, 75, 25])
        for name, label_top in (("label1", 264), ("label2", 304)):
            self.assertEqual([shown[name][0] - left, shown[name][1] - top], [168, label_top], name)

    def test_click_runs_and_second_click_stops_keeping_the_texts(self):
        page = self.open()
        page.click("Button1")
        page.wait(READOUT, WAIT, "readout")
        self.assertEqual(page.run("return " + CAPTION), "СТОП")
        self.assertEqual(page.run("return %s.getAttribute('aria-label')" % element("Button1")),
                         "СТОП")
        self.assertEqual(self.colours(page), {NAVY})
        self.assert_a_runner_line(self.texts(page))
        os.makedirs(SCREENSHOT_DIR, exist_ok=True)
        page.screenshot(os.path.join(SCREENSHOT_DIR, "running-%s.png" % page.engine.lower()))
        page.click("Button1")
        page.wait(CAPTION + " === 'ПУСК'", WAIT, "stop")
        stopped = self.texts(page)
        self.assertEqual(self.colours(page), {RED})
        self.assert_a_runner_line(stopped)
        # Over two readout periods the labels do not change any more; what they show is
        # heard once, when it has rested.
        changes = page.run_async("""
            let changes = 0;
            const observer = new MutationObserver((records) => { changes += records.length; });
            for (const id of ['Label1', 'Label2'])
              observer.observe(document.getElementById(id),
                               {subtree: true, childList: true, characterData: true});
            setTimeout(() => { observer.disconnect(); done(changes); }, 1200);""")
        self.assertEqual(changes, 0)
        self.assertEqual(self.texts(page), stopped)
        heard = page.wait("['Label1', 'Label2'].every((id) => "
                          "document.getElementById(id + 'Announced').textContent !== '') && "
                          "['Label1', 'Label2'].map((id) => "
                          "document.getElementById(id + 'Announced').textContent)", WAIT,
                          "readout announced")
        self.assertEqual(tuple(heard), tuple(t.strip() for t in stopped))

    def test_space_and_enter_press_the_focused_button(self):
        page = self.open()
        page.key("Button1", "space")
        page.wait(CAPTION + " === 'СТОП'", WAIT, "start by Space")
        page.wait(READOUT, WAIT, "readout")
        page.key("Button1", "Return")
        page.wait(CAPTION + " === 'ПУСК'", WAIT, "stop by Enter")
        self.assertEqual(self.colours(page), {RED})

    def test_a_run_left_alone_ends_by_itself(self):
        page = self.open()
        # The readouts, and those announced.
        page.run("""
            window.readouts = 0;
            window.announced = 0;
            new MutationObserver(() => { window.readouts += 1; }).observe(
              document.getElementById('Label1'),
              {childList: true, subtree: true, characterData: true});
            new MutationObserver(() => { window.announced += 1; }).observe(
              document.getElementById('Label1Announced'),
              {childList: true, subtree: true, characterData: true});""")
        started = time.monotonic()
        page.click("Button1")
        page.wait(CAPTION + " === 'СТОП'", WAIT, "start")
        page.wait(CAPTION + " === 'ПУСК'", WHOLE_RUN, "end of the run")
        took = time.monotonic() - started
        RUN_TIMES[page.engine] = took
        print("\n%s: a run of 10000 rows in the page: %.1f s" % (page.engine, took),
              file=sys.stderr)
        self.assertEqual(self.colours(page), {RED})
        self.assert_a_runner_line(self.texts(page))
        readouts, announced = page.run("return [window.readouts, window.announced];")
        # The readout is heard when it rests, not at every tick.
        self.assertGreater(readouts, 8)
        self.assertLessEqual(announced, readouts // 4, "readouts announced during the run")

    def test_a_yield_to_the_browser_takes_as_long_after_many_as_at_first(self):
        # As many yields as a whole run made when it yielded after every row, in batches of
        # 500: the quickest of the first five batches against the quickest of the last five
        # (the quickest, since a busy machine only ever adds time, and a growing cost raises
        # every batch's), within three times (a busy machine moved it 1.7 times here; a
        # channel left open per yield, four times and more). Five batches in a row that each
        # take four times the quickest first one end the count early.
        page = self.open()
        batches = page.run_async("""
            (async () => {
              const batches = [];
              for (let batch = 0; batch < 20; ++batch) {
                const started = performance.now();
                for (let i = 0; i < 500; ++i) await Module.vclWeb.yieldToBrowser();
                batches.push(performance.now() - started);
                if (batch >= 9 && Math.min(...batches.slice(-5)) > 4 * Math.min(...batches.slice(0, 5)))
                  break;
              }
              return batches;
            })().then(done);""")
        early, late = min(batches[:5]), min(batches[-5:])
        print("\n%s: 500 yields to the browser at first %.1f ms, after %d more %.1f ms" %
              (page.engine, early, 500 * (len(batches) - 5), late), file=sys.stderr)
        self.assertEqual(len(batches), 20, "batches of yields took four times the first ones")
        self.assertLessEqual(late, 3 * early, "yields grow slower")

    def test_the_decimal_separator_follows_the_browsers_language(self):
        page = self.open(language="ru")
        self.assertTrue(page.run("return navigator.language").startswith("ru"))
        self.start_and_stop(page)
        self.assert_a_runner_line(self.texts(page), runner_lines("--separator", ","))

    def test_a_product_that_does_not_fit_shows_the_message_dialog(self):
        folder = os.environ.get("STREAMDET_MISMATCH_PAGE")
        if not folder:
            self.skipTest("STREAMDET_MISMATCH_PAGE names no test build")
        page = self.open(self.serve(folder))
        page.click("Button1")
        page.wait(BOX_OPEN, WAIT, "message box")
        box = page.run("""
            const box = document.getElementById('MessageBox');
            return [document.getElementById('MessageText').textContent,
                    box.querySelectorAll('h1').length,
                    [...box.querySelectorAll('button')].map((b) => b.textContent)];""")
        self.assertEqual(box, [PRODUCT_MISMATCH, 0, ["OK"]])
        # The factor the product gave back does not fit X2 either: its assignment says so;
        # until the next readout puts X's row back (dispatched while a box is open), each
        # step says both again; then the window fits and no box comes any more. Each box is
        # marked when its OK is clicked, and a new one is waited for over four readout periods.
        texts = []
        for _ in range(20):
            page.run("document.getElementById('MessageBox').dataset.answered = 'yes';")
            page.click("MessageOk")
            try:
                page.wait(BOX_OPEN + " && !%s.dataset.answered" % element("MessageBox"), 2,
                          "next box")
            except engines.Timeout:
                break
            texts.append(page.run("return " + element("MessageText") + ".textContent"))
        self.assertFalse(page.run("return " + BOX_OPEN), "boxes without end")
        self.assertTrue(texts, "no box from the assignment")
        expected = [ASSIGNMENT_MISMATCH, PRODUCT_MISMATCH] * len(texts)
        self.assertEqual(texts, expected[:len(texts)])
        self.assertEqual(page.run("return " + CAPTION), "СТОП")
        page.click("Button1")
        page.wait(CAPTION + " === 'ПУСК'", WAIT, "stop")

    def failure(self, page):
        return page.wait("%s && [%s.lang, %s.textContent]" % (
            element("PageFailure"), element("PageFailure"), element("PageFailure")),
            WAIT, "the page's failure")

    def test_a_missing_program_is_named_in_the_page_in_the_users_language(self):
        folder = tempfile.mkdtemp(prefix="streamdet-nowasm-")
        self.addCleanup(shutil.rmtree, folder)
        for name in ("streamdet.html", "streamdet.js"):
            shutil.copy(os.path.join(PAGE_DIR, name), folder)
        url = self.serve(folder)
        for language, words in ((None, "was not loaded"), ("ru", "не загружен файл")):
            with self.subTest(language=language):
                page = self.open(url, started=False, language=language)
                lang, text = self.failure(page)
                self.assertEqual(lang, "ru" if language else "en")
                self.assertIn(words, text)
                self.assertIn(url.replace(".html", ".wasm"), text)
                self.assertIn("404", text)
                page.close()

    def test_opened_from_disk_the_page_says_how_to_serve_it(self):
        page = self.open("file://" + os.path.join(os.path.abspath(PAGE_DIR), "streamdet.html"),
                         started=False)
        if self.loads_files_from_disk:
            page.wait(element("Button1") + " !== null", WAIT, "form")
            self.start_and_stop(page)
            return
        lang, text = self.failure(page)
        self.assertEqual(lang, "en")
        self.assertIn("web server", text)
        self.assertIn("python3 -m http.server --bind 127.0.0.1 --directory '%s/' 8000" %
                      os.path.abspath(PAGE_DIR), text)
        self.assertIn("http://127.0.0.1:8000/streamdet.html", text)


class Chromium(PageCases, unittest.TestCase):
    Page = engines.ChromiumPage

    def test_assistive_tools_hear_the_captions_and_a_rested_readout(self):
        page = self.open()
        self.start_and_stop(page)
        stopped = self.texts(page)
        page.wait(element("Label2Announced") + ".textContent !== ''", WAIT, "announcement")
        nodes = {}
        for node in page.accessibility_tree():
            if node.get("role", {}).get("value") in ("StaticText", "InlineTextBox"):
                continue
            name = node.get("name", {}).get("value")
            properties = {p["name"]: p["value"].get("value") for p in node.get("properties", [])}
            nodes.setdefault(name, []).append(
                (node.get("role", {}).get("value"), node.get("description", {}).get("value"),
                 properties.get("live")))
        self.assertEqual(nodes.get("ПУСК"), [("button", "Пуск и остановка расчёта", None)])
        # The labels are no live regions; a live region of each says its rested readout.
        for name, text in (("Первый элемент X2", stopped[0]), ("Определитель X2", stopped[1])):
            self.assertEqual([(role, description) for role, description, live in nodes[name]],
                             [("status", text.strip())], name)
            self.assertIn(nodes[name][0][2], (None, "off"), name)
        live = [n for n in nodes.values() for role, description, l in n if l == "polite"]
        self.assertTrue(live, "no live region")

    def test_a_small_screen_shows_the_whole_form_scaled_down(self):
        page = self.open(size=(360, 640), mobile=True)
        page.click("Button1")
        page.wait(READOUT, WAIT, "readout")
        page.click("Button1")
        page.wait(CAPTION + " === 'ПУСК'", WAIT, "stop")
        state = page.run("""
            const form = document.getElementById('streamdet');
            const rects = Object.fromEntries(['Button1', 'Label1', 'Label2'].map((id) => {
              const r = document.getElementById(id).getBoundingClientRect();
              return [id, [r.left, r.top, r.right, r.bottom]];
            }));
            const shown = form.getBoundingClientRect();
            return {width: innerWidth, scrollWidth: document.documentElement.scrollWidth,
                    scale: shown.width / form.offsetWidth, rects: rects,
                    label: document.getElementById('Label1').offsetLeft};""")
        self.assertEqual(state["width"], 360)
        self.assertLessEqual(state["scrollWidth"], 360, "the page pans sideways")
        self.assertLess(state["scale"], 0.5)
        for name, (left, top, right, bottom) in state["rects"].items():
            self.assertGreaterEqual(left, 0, name)
            self.assertLessEqual(right, 360, name)
            self.assertLessEqual(bottom, 640, name)
        # Inside, the form's own pixel layout.
        self.assertEqual(state["label"], 168)


class Firefox(PageCases, unittest.TestCase):
    Page = engines.FirefoxPage
    loads_files_from_disk = True


class WebKitGTK(PageCases, unittest.TestCase):
    Page = engines.WebKitPage

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.xvfb = engines.Xvfb()
        engines.WebKitPage.display = cls.xvfb.display

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.close()

    def test_the_c_locale_reports_no_language_and_the_page_uses_the_point(self):
        page = self.open(locale="C.UTF-8")
        reported = page.run("""
            try { new Intl.NumberFormat(navigator.language); return [navigator.language, 'valid']; }
            catch (error) { return [navigator.language, error.name]; }""")
        self.assertEqual(reported, ["C", "RangeError"])
        self.start_and_stop(page)
        self.assert_a_runner_line(self.texts(page))


def print_run_times():
    """The engines' whole runs side by side: a figure to read, never a verdict, since a busy
    machine moves each engine's time by itself."""
    if RUN_TIMES:
        print("\nwhole runs: " + ", ".join("%s %.1f s" % t for t in RUN_TIMES.items()),
              file=sys.stderr)


def main():
    names = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKitGTK}
    loader = unittest.TestLoader()
    # -k PATTERN, as unittest's own: only the cases whose names hold it.
    while "-k" in sys.argv[:-1]:
        at = sys.argv.index("-k")
        loader.testNamePatterns = (loader.testNamePatterns or []) + ["*%s*" % sys.argv[at + 1]]
        del sys.argv[at:at + 2]
    suite = unittest.TestSuite([loader.loadTestsFromTestCase(names[e]) for e in CHOSEN])
    runner = unittest.TextTestRunner(verbosity=2)
    try:
        result = runner.run(suite)
    finally:
        for server in PageCases.servers:
            server.shutdown()
    print_run_times()
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
