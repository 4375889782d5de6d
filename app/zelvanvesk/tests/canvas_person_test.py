#!/usr/bin/env python3
"""Builds a packaged graph on the canvas of the program zelvanvesk as a person would, on an X
server and window manager of its own: creates an Ambrel "Alpha" from the canvas popup ("Create
new Ambrel", the dialog "Create Ambrel"), adds a "Color" input to it through its title bar's
popup ("New input parameter", the dialog "New Parameter" with its "Display name:"), packages
the selected node into a new Ambrel "Gamma" ("Create new Ambrel from selection"), copies the
packaged node and pastes the copy, and saves: the project holds the class "Alpha" with its
"Color" input, the class "Gamma" around the node of "Alpha", and two nodes of "Gamma". Screenshots
are kept at every step and stay in the output folder when a step fails. Every wait is bounded."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (run_person_test, Failure, STEP_SECONDS, answer_file_dialog, dismiss_late_warnings,  # noqa: E402
                         dismiss_startup_warnings, finish, pixel, start_program, wait_for)
from graph_person_test import canvas_shot, find_canvas, main_window  # noqa: E402
from popup_person_test import answer_text_dialog, popup_choose_first  # noqa: E402


def popup_walk(display, main, at, keys, text, what):
    """A right click at the point, the keys that walk the popup to an entry, Return, and the
    question it asks answered with the text. A popup that was slow to open under load is closed
    and opened again."""
    for _ in range(3):
        display.run(["xdotool", "mousemove", "--window", main, str(at[0]), str(at[1])])
        display.run(["xdotool", "click", "3"])
        time.sleep(0.8)
        for key in keys:
            display.run(["xdotool", "key", "--clearmodifiers", key])
            time.sleep(0.25)
        display.run(["xdotool", "key", "--clearmodifiers", "Return"])
        deadline = time.time() + 10
        while time.time() < deadline and not display.windows("^zelvan vesk$"):
            time.sleep(0.2)
        if display.windows("^zelvan vesk$"):
            answer_text_dialog(display, text, what)
            return
        display.run(["xdotool", "key", "--clearmodifiers", "Escape"])
        display.run(["xdotool", "key", "--clearmodifiers", "Escape"])
    raise Failure("the popup never asked for %s" % what)


def title_bar(display, main, x, canvas, name):
    """A point of the light blue title bar of the topmost node across the column x, or None
    while the canvas shows none: the first such pixels going down from the canvas's top (an
    open node shows a bar of that blue along its bottom too)."""
    image = canvas_shot(display, main, name)
    for y in range(canvas[1], canvas[3]):
        r, g, b = pixel(image, x, y)
        if b > r + 20 and g > r:
            return (x, y + 4)
    return None


def session(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "packaged.xkvd")

    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main_window(display, "untitled")
        dismiss_startup_warnings(display)
        main = main_window(display, "untitled")
        display.run(["xdotool", "windowactivate", "--sync", main])
        time.sleep(1)

        def empty_canvas():
            dismiss_late_warnings(display)
            try:
                return find_canvas(canvas_shot(display, main, "empty_canvas"))
            except Failure:
                time.sleep(0.5)
                return None
        canvas = wait_for(empty_canvas, "the empty canvas", 30)
        left, top, right, bottom = canvas
        centre = ((left + right) // 2, (top + bottom) // 2)
        corner = (left + 20, bottom - 20)

        popup_choose_first(display, main, centre, "Alpha", "the dialog \"Create Ambrel\"")
        # A new node may still change its size in the next frames: its title is taken once two
        # shots in a row show it in the same place.
        seen = [None]

        def settled_title():
            found = title_bar(display, main, centre[0], canvas, "created")
            if found is not None and found == seen[0]:
                return found
            seen[0] = found
            time.sleep(0.5)
            return None
        title = wait_for(settled_title, "the new Ambrel node", 20)

        # The title bar's popup ends with "New input parameter" and "New output parameter";
        # the types follow the language's list, "float" first, then "Color".
        popup_walk(display, main, title, ["Up", "Up", "Right", "Down"], "Color",
                   "the dialog \"New Parameter\" with its \"Display name:\"")
        display.screenshot("color_input", main)

        # The node selected and packaged: "Create new Ambrel from selection" is the empty
        # canvas's second entry while something is selected.
        display.run(["xdotool", "mousemove", "--window", main, str(title[0]), str(title[1])])
        display.run(["xdotool", "click", "1"])
        time.sleep(0.5)
        popup_walk(display, main, corner, ["Down", "Down"], "Gamma", "the dialog \"Create Ambrel\" for the selection")
        display.screenshot("packaged", main)

        # The packaged node, the only one left on the canvas, copied and pasted.
        display.key(main, "ctrl+a")
        time.sleep(0.3)
        display.key(main, "ctrl+c")
        time.sleep(0.3)
        display.key(main, "ctrl+v")
        time.sleep(0.5)
        display.screenshot("pasted", main)

        display.key(main, "ctrl+s")
        answer_file_dialog(display, "Save a project", project, False)
        main_window(display, "packaged")
        with open(project) as f:
            saved = f.read()
        alpha = re.search(r'<ambrel name="Alpha".*?</ambrel>', saved, re.S)
        if not alpha or not re.search(r'display_name="Color"|>Color<|"Color"', alpha.group(0)):
            raise Failure("the saved project holds no class \"Alpha\" with a \"Color\" input:\n" + saved)
        gamma = re.search(r'<ambrel name="Gamma".*?</ambrel>', saved, re.S)
        if not gamma or not re.search(r'<node name="[^"]+" class="Alpha"', gamma.group(0)):
            raise Failure("the saved project holds no class \"Gamma\" around the node of \"Alpha\":\n" + saved)
        top_level = re.findall(r'<node name="([^"]+)" class="([^"]+)"', saved[saved.rfind("</ambrel>"):])
        classes = [c for _, c in top_level]
        if classes != ["Gamma", "Gamma"]:
            raise Failure("the project's own nodes are of the classes %s, not two of Gamma:\n%s" % (classes, saved))
        display.key(main, "alt+F4")
        status = finish(program, STEP_SECONDS, "the program after closing a saved project")
        if status != 0:
            raise Failure("the program ended with status %d" % status)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def main():
    return run_person_test("zelvanvesk_canvas_person_", ("program", "suppressions"), {"session": session})

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
