#!/usr/bin/python3
"""The page in a real browser: streamdet.html served from a local port by this test, opened in
headless Chromium through chromium-driver, clicked and read back.

  page_test.py PAGE_DIR LINUX_RUNNER SCREENSHOT_DIR

Each case is bounded in time; the texts are compared with the Linux runner's text output.
STREAMDET_MISMATCH_PAGE names the folder of the test build whose product does not fit."""
import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

PAGE_DIR, LINUX_RUNNER, SCREENSHOT_DIR = sys.argv[1:4]
del sys.argv[1:4]
NAVY = "rgba(0, 0, 128, 1)"
RED = "rgba(255, 0, 0, 1)"
BLANK = " " * 25
PRODUCT_MISMATCH = ("   Число столбцов левого множителя\n\n не совпадает\n\n"
                    " с числом строк правого множителя!")


def runner_lines(*options):
    """The Linux runner's text lines as (X2[0][0] text, det text) pairs, in step order."""
    out = subprocess.run([LINUX_RUNNER, *options], check=True, capture_output=True,
                         env=dict(os.environ, LC_ALL="C"), timeout=120).stdout.decode()
    pairs = []
    for line in out.splitlines():
        _, x2, det = line.split("\t")
        pairs.append((x2, det))
    return pairs


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Page(unittest.TestCase):
    server = None
    lines = None

    @classmethod
    def serve(cls, folder):
        """The address of streamdet.html in `folder`, served from a free local port."""
        handler = functools.partial(QuietHandler, directory=folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cls.servers.append(server)
        return "http://127.0.0.1:%d/streamdet.html" % server.server_address[1]

    @classmethod
    def setUpClass(cls):
        cls.servers = []
        cls.url = cls.serve(PAGE_DIR)
        cls.lines = runner_lines()

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers:
            server.shutdown()

    def open(self, language=None, url=None):
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--window-size=1280,1000",
                         "--user-data-dir=" + tempfile.mkdtemp(prefix="streamdet-chromium-")):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        environment = dict(os.environ)
        if language:
            options.add_argument("--lang=" + language)
            options.add_experimental_option("prefs", {"intl.accept_languages": language})
            environment["LANGUAGE"] = language
        service = Service("/usr/bin/chromedriver", env=environment)
        browser = webdriver.Chrome(service=service, options=options)
        self.addCleanup(browser.quit)
        browser.set_page_load_timeout(30)
        browser.get(url or self.url)
        WebDriverWait(browser, 30).until(lambda b: b.find_elements(By.ID, "Button1"))
        return browser

    def texts(self, browser):
        return (browser.find_element(By.ID, "Label1").text,
                browser.find_element(By.ID, "Label2").text)

    def colours(self, browser):
        return {browser.find_element(By.ID, name).value_of_css_property("color")
                for name in ("Label1", "Label2")}

    def caption(self, browser):
        return browser.find_element(By.ID, "Button1").text

    def wait_for_readout(self, browser):
        WebDriverWait(browser, 30).until(lambda b: self.texts(b)[0].strip() != "")

    def assert_a_runner_line(self, texts, lines=None):
        x2, det = texts
        self.assertIn((x2, det), lines or self.lines, "not one line of the runner's output")

    def test_idle_page(self):
        browser = self.open()
        self.assertEqual(self.caption(browser), "ПУСК")
        for name, accessible in (("Button1", "Пуск и остановка расчёта"),
                                 ("Label1", "Первый элемент X2"),
                                 ("Label2", "Определитель X2")):
            element = browser.find_element(By.ID, name)
            self.assertEqual(element.accessible_name, accessible, name)
        for name in ("Label1", "Label2"):
            label = browser.find_element(By.ID, name)
            self.assertEqual(label.get_attribute("textContent"), BLANK, name)
            self.assertEqual(label.value_of_css_property("font-weight"), "700", name)
            self.assertEqual(label.value_of_css_property("font-size"), "13px", name)
        self.assertEqual(browser.find_element(By.ID, "Button1").tag_name, "button")
        self.assertEqual(browser.switch_to.active_element.get_attribute("id"), "Button1")

    def test_the_form_is_a_window_of_its_outer_size_at_left_and_top(self):
        """Left 193, Top 111, Width 870 and Height 640 are the window's outer rectangle, as on
        Windows: a caption bar with "Form1" and the client area inside it, and the controls
        placed in the client area where the description puts them."""
        browser = self.open()
        shown = browser.execute_script("""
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
        browser = self.open()
        browser.find_element(By.ID, "Button1").click()
        self.wait_for_readout(browser)
        self.assertEqual(self.caption(browser), "СТОП")
        self.assertEqual(self.colours(browser), {NAVY})
        self.assert_a_runner_line(self.texts(browser))
        os.makedirs(SCREENSHOT_DIR, exist_ok=True)
        browser.save_screenshot(os.path.join(SCREENSHOT_DIR, "running-web.png"))
        browser.find_element(By.ID, "Button1").click()
        WebDriverWait(browser, 30).until(lambda b: self.caption(b) == "ПУСК")
        stopped = self.texts(browser)
        self.assertEqual(self.colours(browser), {RED})
        self.assert_a_runner_line(stopped)
        time.sleep(1.2)  # two readout periods: nothing changes any more
        self.assertEqual(self.texts(browser), stopped)

    def test_space_and_enter_press_the_focused_button(self):
        browser = self.open()
        button = browser.find_element(By.ID, "Button1")
        button.send_keys(Keys.SPACE)
        WebDriverWait(browser, 30).until(lambda b: self.caption(b) == "СТОП")
        self.wait_for_readout(browser)
        button.send_keys(Keys.ENTER)
        WebDriverWait(browser, 30).until(lambda b: self.caption(b) == "ПУСК")
        self.assertEqual(self.colours(browser), {RED})

    def test_a_run_left_alone_ends_by_itself(self):
        browser = self.open()
        started = time.monotonic()
        browser.find_element(By.ID, "Button1").click()
        self.wait_for_readout(browser)
        WebDriverWait(browser, 400, poll_frequency=1).until(lambda b: self.caption(b) == "ПУСК")
        print("a run of 10000 rows in the page: %.1f s" % (time.monotonic() - started),
              file=sys.stderr)
        self.assertEqual(self.colours(browser), {RED})
        self.assert_a_runner_line(self.texts(browser))

    def test_the_decimal_separator_follows_the_browsers_language(self):
        browser = self.open("ru")
        self.assertEqual(browser.execute_script("return navigator.language"), "ru")
        browser.find_element(By.ID, "Button1").click()
        self.wait_for_readout(browser)
        browser.find_element(By.ID, "Button1").click()
        WebDriverWait(browser, 30).until(lambda b: self.caption(b) == "ПУСК")
        self.assert_a_runner_line(self.texts(browser), runner_lines("--separator", ","))

    def test_a_product_that_does_not_fit_shows_the_message_dialog(self):
        folder = os.environ.get("STREAMDET_MISMATCH_PAGE")
        if not folder:
            self.skipTest("STREAMDET_MISMATCH_PAGE names no test build")
        browser = self.open(url=self.serve(folder))
        browser.find_element(By.ID, "Button1").click()
        WebDriverWait(browser, 30).until(
            lambda b: b.execute_script(
                "const d = document.getElementById('MessageBox'); return d !== null && d.open"))
        dialog = browser.find_element(By.ID, "MessageBox")
        self.assertEqual(browser.find_element(By.ID, "MessageText").get_attribute("textContent"),
                         PRODUCT_MISMATCH)
        self.assertEqual(dialog.find_elements(By.TAG_NAME, "h1"), [], "a title")
        buttons = dialog.find_elements(By.TAG_NAME, "button")
        self.assertEqual([b.text for b in buttons], ["OK"])
        buttons[0].click()
        # The factor the product gave back does not fit X2 either: its assignment says so once
        # more; then the window fits again.
        texts = []
        for _ in range(5):
            time.sleep(0.5)
            boxes = browser.find_elements(By.ID, "MessageBox")
            if not boxes:
                break
            texts.append(browser.find_element(By.ID, "MessageText").get_attribute("textContent"))
            boxes[0].find_element(By.TAG_NAME, "button").click()
        self.assertEqual(browser.find_elements(By.ID, "MessageBox"), [], "boxes without end")
        self.assertTrue(all(t == "Параметры матриц не совпадают (при присвоении)!" for t in texts),
                        texts)
        # The run goes on after the box, and stops on the second click.
        self.assertEqual(self.caption(browser), "СТОП")
        browser.find_element(By.ID, "Button1").click()
        WebDriverWait(browser, 30).until(lambda b: self.caption(b) == "ПУСК")


if __name__ == "__main__":
    unittest.main(verbosity=2)
