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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (answer_file_dialog, end_cleanly, Failure, pixel, run_person_test,  # noqa: E402
                         start_program, stop, wait_for_change)
from graph_person_test import canvas_shot, main_window  # noqa: E402
from popup_person_test import (open_empty_canvas, PACKAGED_BAR, popup_choose_first, popup_walk,  # noqa: E402
                               wait_settled)


def title_bar(display, main, x, canvas, name):
    """A point of the light blue title bar of the topmost node across the column x, or None
    while the canvas shows none: the first such pixels going down from the canvas's top (an
    open node shows a bar of that blue along its bottom too). Only the bar's own blue counts,
    not the frame of a dialog that just closed and that a busy program has not painted over."""
    image = canvas_shot(display, main, name)
    for y in range(canvas[1], canvas[3]):
        if all(abs(c - w) <= 8 for c, w in zip(pixel(image, x, y), PACKAGED_BAR)):
            return (x, y + 4)
    return None


def session(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "packaged.xkvd")

    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main, canvas = open_empty_canvas(display)
        left, top, right, bottom = canvas
        centre = ((left + right) // 2, (top + bottom) // 2)
        corner = (left + 20, bottom - 20)

        popup_choose_first(display, main, centre, "Alpha", "the dialog \"Create Ambrel\"")
        title = wait_settled(lambda: title_bar(display, main, centre[0], canvas, "created"), "the new Ambrel node", 20)

        # The title bar's popup ends with "New input parameter" and "New output parameter";
        # the types follow the language's list, "float" first, then "Color".
        popup_walk(display, main, title, ["Up", "Up", "Right", "Down"], "Color",
                   "the dialog \"New Parameter\" with its \"Display name:\"")
        display.screenshot("color_input", main)

        # The node selected and packaged: "Create new Ambrel from selection" is the empty
        # canvas's second entry while something is selected.
        display.run(["xdotool", "mousemove", "--window", main, str(title[0]), str(title[1])])
        # The click and the right click that follows reach the program in the order they are sent.
        display.run(["xdotool", "click", "1"])
        popup_walk(display, main, corner, ["Down", "Down"], "Gamma", "the dialog \"Create Ambrel\" for the selection")
        display.screenshot("packaged", main)

        # The packaged node, the only one left on the canvas, copied and pasted.
        # The keys reach the program in the order they are sent; the paste shows a second node.
        before = display.grab(main)
        display.key(main, "ctrl+a")
        display.key(main, "ctrl+c")
        display.key(main, "ctrl+v")
        wait_for_change(display, main, before, "the pasted node on the canvas")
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
        end_cleanly(program, "the program after closing a saved project")
    finally:
        stop(program)


def main():
    return run_person_test("zelvanvesk_canvas_person_", ("program", "suppressions"), {"session": session})

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
