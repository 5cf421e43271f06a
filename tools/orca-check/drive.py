#!/usr/bin/env python3
"""Plays a keyboard user in the window while Orca runs, and prints what Orca said at each step.

Run by orca-check inside the desktop it makes (the Debian 13 root or this machine). The focus is
put on a control through the accessibility bus, as Orca's own navigation would; each command is
then given with the keyboard (xdotool), and the SPEECH OUTPUT lines that Orca's debug log gains
until it falls quiet are the step's speech.
"""

import argparse
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

TITLE = "VAKR Font Manager \u00b7 \u6587\u58a8\u574a"


def frames():
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(app.get_child_count()):
            frame = app.get_child_at_index(j)
            if frame is not None and frame.get_name() == TITLE:
                yield frame


def walk(node, depth=0):
    yield node
    if depth > 60:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


# By role, not by the role's name, which differs between AT-SPI versions ("push button" in 2.46,
# "button" in 2.56).
BUTTON = Atspi.Role.PUSH_BUTTON


def find(role, name, index=0):
    """The index-th accessible of that role whose name is `name` (a prefix when it ends in *)."""
    seen = 0
    for frame in frames():
        for node in walk(frame):
            try:
                node_role, node_name = node.get_role(), node.get_name() or ""
            except Exception:
                continue
            matches = node_name.startswith(name[:-1]) if name.endswith("*") else node_name == name
            if node_role == role and matches:
                if seen == index:
                    return node
                seen += 1
    return None


def wait_find(role, name, index=0, limit=90):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        node = find(role, name, index)
        if node is not None:
            return node
        time.sleep(0.3)
    sys.exit(f"drive: no {role.value_nick} '{name}' appeared")


class Speech:
    """The SPEECH OUTPUT lines of Orca's debug log (which orca-check opens line-buffered)."""

    def __init__(self, path):
        self.path = path
        self.offset = 0

    def _lines(self):
        with open(self.path, encoding="utf-8", errors="replace") as log:
            log.seek(self.offset)
            text = log.read()
        return [line for line in text.splitlines() if "SPEECH OUTPUT:" in line]

    def mark(self):
        self.offset = os.path.getsize(self.path)

    def settle(self, quiet=3.0, limit=30.0):
        """The lines since the mark, once none has come for `quiet` seconds."""
        deadline = time.monotonic() + limit
        count, since = -1, time.monotonic()
        while time.monotonic() < deadline:
            lines = self._lines()
            if len(lines) != count:
                count, since = len(lines), time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
            time.sleep(0.2)
        return self._lines()

    def wait_for(self, text, limit=90):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if any(text in line for line in self._lines()):
                return
            time.sleep(0.3)
        sys.exit(f"drive: Orca never said {text!r}")


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def act(node):
    node.get_action_iface().do_action(0)


def step(speech, title, focus, keys):
    """Focus `focus`, let Orca say where it is, then press `keys` and report what it said."""
    speech.mark()
    focus.get_component_iface().grab_focus()
    on_focus = speech.settle(quiet=2.0)
    speech.mark()
    for name in keys:
        key(name)
    pressed = speech.settle()
    print(f"== {title}")
    for heading, lines in (("focus", on_focus), ("pressed", pressed)):
        for line in lines:
            print(f"{heading}: " + line.split("SPEECH OUTPUT:", 1)[1].strip())
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orca-log", required=True)
    parser.add_argument("--stop-service", required=True,
                        help="a file whose making ends the dev service")
    args = parser.parse_args()
    speech = Speech(args.orca_log)

    wait_find(BUTTON, "免費字體*")
    speech.wait_for("")  # Orca is up once it has said anything at all
    act(find(BUTTON, "免費字體*"))
    step(speech, "activation (啟用 on 免費示範黑體)", wait_find(BUTTON, "啟用"), ["space"])

    act(find(BUTTON, "已啟用*"))
    wait_find(BUTTON, "停用")
    step(speech, "deactivation in the 已啟用 view (停用)", find(BUTTON, "停用"), ["space"])

    act(find(BUTTON, "免費字體*"))
    # The list's second font has a digest that its file does not match: the command fails.
    step(speech, "alert (啟用 on a font whose download fails its check)",
         wait_find(BUTTON, "啟用", 1), ["space"])

    # The service goes away: the list's refresh fails and the free view's notice appears.
    open(args.stop_service, "w").close()
    while os.path.exists(args.stop_service):  # orca-check takes it away once the service ended
        time.sleep(0.1)
    step(speech, "free notice (重新整理 with the service gone)", wait_find(BUTTON, "重新整理"),
         ["space"])

    key("ctrl+q")


if __name__ == "__main__":
    main()
