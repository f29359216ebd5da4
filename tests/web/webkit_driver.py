#!/usr/bin/python3
"""A page in WebKitGTK (WebKit2 4.1 through python3-gi) on the X display in DISPLAY, driven by
commands on standard input, one JSON object a line, each answered by one JSON line on
standard output:

  {"open": URL, "width": W, "height": H, "language": L}
                                              -> {"ok": true} once the page has loaded
  {"script": BODY}                            -> {"value": V}: BODY is an async function's body
  {"click": [X, Y]} / {"key": NAME}           -> {"ok": true}: real X input (XTEST, xdotool)
                                                 at the view's CSS pixel X, Y / an X key name
  {"screenshot": PATH}                        -> {"ok": true}
  a failure                                   -> {"error": TEXT}

The language the page sees is the one given, or the process's locale's (LANG)."""
import json
import subprocess
import sys

import gi

gi.require_foreign("cairo")
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

window = Gtk.Window()
view = WebKit2.WebView()
window.add(view)
window.move(0, 0)
pending = {}


def reply(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def loaded(_view, event):
    if event == WebKit2.LoadEvent.FINISHED and "open" in pending:
        pending.pop("open")
        reply({"ok": True})


def failed(_view, _event, uri, error):
    if "open" in pending:
        pending.pop("open")
        reply({"error": "%s: %s" % (uri, error.message)})
    return False


view.connect("load-changed", loaded)
view.connect("load-failed", failed)


def scripted(source, result):
    try:
        value = source.call_async_javascript_function_finish(result)
        reply({"value": json.loads(value.to_json(0) or "null")})
    except GLib.Error as error:
        reply({"error": error.message})


def snapshot_done(source, result, path):
    try:
        source.get_snapshot_finish(result).write_to_png(path)
        reply({"ok": True})
    except (GLib.Error, OSError, TypeError) as error:
        reply({"error": str(error)})


def xinput(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=30)


def command(line):
    request = json.loads(line)
    if "open" in request:
        if request.get("language"):
            view.get_context().set_preferred_languages([request["language"]])
        window.resize(request.get("width", 1280), request.get("height", 1000))
        window.show_all()
        window.present()
        pending["open"] = True
        view.load_uri(request["open"])
    elif "script" in request:
        view.call_async_javascript_function(request["script"], -1, None, None, None, None,
                                            scripted)
    elif "click" in request:
        _, left, top = view.get_window().get_origin()
        x, y = request["click"]
        xinput("mousemove", "--sync", str(left + round(x)), str(top + round(y)), "click", "1")
        reply({"ok": True})
    elif "key" in request:
        xinput("key", request["key"])
        reply({"ok": True})
    elif "screenshot" in request:
        view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None,
                          snapshot_done, request["screenshot"])
    else:
        reply({"error": "unknown command " + line.strip()})


def readable(channel, condition):
    if condition & (GLib.IO_HUP | GLib.IO_ERR):
        Gtk.main_quit()
        return False
    line = channel.readline()
    if not line:
        Gtk.main_quit()
        return False
    try:
        command(line)
    except Exception as error:  # each failure is answered, the driver goes on
        reply({"error": "%s: %s" % (type(error).__name__, error)})
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                  GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, readable)
Gtk.main()
