#!/usr/bin/env python3
"""Wires two packaged graphs on the canvas of the program zelvanvesk as a person would, on an X
server and window manager of its own: creates the Ambrels "Alpha" and "Beta" from the canvas
popup ("Create new Ambrel", the dialog "Create Ambrel"), adds a "Color" input to "Beta" through
its title bar's popup ("New input parameter", the dialog "New Parameter" with its "Display
name:"), drags a wire from the output "result" of the first onto the new input, sees the wire,
undoes twice (the wire goes), redoes twice (it comes back), renames the first node "Source"
through its title bar's popup and saves: the project holds the class "Beta" with its "Color"
input fed from the output "result" of the node "Source". Screenshots are kept at every step and
stay in the output folder when a step fails. Every wait is bounded."""

import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (answer_file_dialog, end_cleanly, Failure, pixel, run_person_test,  # noqa: E402
                         start_program, stop, wait_for)
from graph_person_test import canvas_shot, drag, main_window  # noqa: E402
from popup_person_test import open_empty_canvas, popup_choose_first, popup_walk, wait_settled  # noqa: E402
from canvas_person_test import title_bar  # noqa: E402

PACKAGED_BAR = (204, 230, 255)  # the title and split bars of a packaged graph's node


def bar_run(image, x, y, step):
    """The last x of the light blue title bar along the row from x in the step's direction."""
    width = image[0]
    while 0 <= x + step < width and is_packaged_bar(pixel(image, x + step, y)):
        x += step
    return x


def is_packaged_bar(p):
    return all(abs(int(c) - int(w)) <= 3 for c, w in zip(p, PACKAGED_BAR))


def connector_below(image, x, top, bottom):
    """The middle of the first connector box (a row's light face) down the column from top."""
    y = top
    while y < bottom and not all(abs(int(c) - 230) <= 3 for c in pixel(image, x, y)):
        y += 1
    first = y
    while y < bottom and all(abs(int(c) - 230) <= 3 for c in pixel(image, x, y)):
        y += 1
    if y >= bottom or y - first < 3:
        raise Failure("no connector down the column %d from %d" % (x, top))
    return x, (first + y - 1) // 2


def wire_across(image, x, top, bottom):
    """Whether dark wire pixels cross the column between the two nodes."""
    return any(max(pixel(image, x, y)) < 90 for y in range(top, bottom))


def session(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "wired.xkvd")

    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main, canvas = open_empty_canvas(display)
        left, top, right, bottom = canvas
        # A new Ambrel opens five units wide around the point: the two stand far enough apart
        # that the first's outputs and the second's inputs both show, with canvas between them.
        a = (left + 30, (top + bottom) // 2)
        b = (right - 30, (top + bottom) // 2)

        popup_choose_first(display, main, a, "Alpha", "the dialog \"Create Ambrel\" for the first node")
        first_title = wait_settled(lambda: title_bar(display, main, a[0], canvas, "first"), "the first Ambrel", 20)
        popup_choose_first(display, main, b, "Beta", "the dialog \"Create Ambrel\" for the second node")
        second_title = wait_settled(lambda: title_bar(display, main, b[0], canvas, "second"), "the second Ambrel",
                                    20)

        # The title bar's popup ends with "New input parameter" and "New output parameter";
        # the types follow the language's list, "float" first, then "Color".
        popup_walk(display, main, second_title, ["Up", "Up", "Right", "Down"], "Color",
                   "the dialog \"New Parameter\" with its \"Display name:\"")

        def layout(name):
            """The two nodes' places once the second shows its new input's connector: the
            new row makes the node grow, and a loaded machine draws it late."""
            image = canvas_shot(display, main, name)
            bar_top = first_title[1] - 3
            first_right = bar_run(image, a[0], bar_top, 1)
            second_left = first_right + 1
            while second_left < b[0] and not is_packaged_bar(pixel(image, second_left, bar_top)):
                second_left += 1
            # A title bar is a fifth of a unit high.
            height = 0
            while is_packaged_bar(pixel(image, first_right - 1, bar_top + height)):
                height += 1
            unit = height / 0.2
            rows_top, rows_bottom = bar_top + int(0.25 * unit), bar_top + int(3 * unit)
            # The first node's one output, "result", has its connector at the right edge beside
            # its name, under its preview; the second's new input its connector at the left edge.
            try:
                output = connector_below(image, first_right - int(0.05 * unit), rows_top, rows_bottom)
                color = connector_below(image, second_left + int(0.05 * unit) + 1, rows_top, rows_bottom)
            except Failure:
                return None
            return first_right, second_left, rows_top, rows_bottom, output, color
        first_right, second_left, rows_top, rows_bottom, output, color = wait_settled(
            lambda: layout("two_nodes"), "the second node with its new input \"Color\"", 20)
        image = canvas_shot(display, main, "two_nodes")
        if second_left - first_right < 20:
            raise Failure("the two nodes do not stand apart: %d and %d" % (first_right, second_left))
        gap = (first_right + second_left) // 2
        if wire_across(image, gap, rows_top, rows_bottom):
            raise Failure("a wire lies between the new nodes before any was dragged")

        drag(display, main, output, color)

        def wired(name, present):
            return wire_across(canvas_shot(display, main, name), gap, rows_top, rows_bottom) == present
        wait_for(lambda: wired("wired", True), "the wire from \"result\" to \"Color\"", 20)

        for key, present, what in (("ctrl+z", False, "two undo steps to take the wire away"),
                                   ("ctrl+y", True, "two redo steps to bring the wire back")):
            # The two presses reach the program in the order they are sent.
            display.key(main, key)
            display.key(main, key)
            wait_for(lambda: wired(key.replace("+", "_"), present), what, 20)

        popup_choose_first(display, main, first_title, "Source", "the rename question")
        # Under load the question may still be on the screen a moment after its Return.
        wait_for(lambda: not display.windows("^zelvan vesk$"), "the rename question to close", 20)
        display.screenshot("renamed", main)

        display.key(main, "ctrl+s")
        answer_file_dialog(display, "Save a project", project, False)
        main_window(display, "wired")
        with open(project) as f:
            saved = f.read()
        beta = re.search(r'<ambrel name="Beta".*?</ambrel>', saved, re.S)
        if not beta or not re.search(r'display_name="Color"|"Color"', beta.group(0)):
            raise Failure("the saved project holds no class \"Beta\" with a \"Color\" input:\n" + saved)
        if not re.search(r'<node name="Source" class="Alpha"', saved):
            raise Failure("the saved project holds no node \"Source\" of the class \"Alpha\":\n" + saved)
        fed = re.search(r'<node name="[^"]+" class="Beta".*?</node>', saved, re.S)
        if not fed or not re.search(r'<attachment target_name="result" target_node="Source"', fed.group(0)):
            raise Failure("the node of \"Beta\" is not fed from \"result\" of \"Source\":\n" + saved)
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after closing a saved project")
    finally:
        stop(program)


def main():
    return run_person_test("zelvanvesk_wiring_person_", ("program", "suppressions"), {"session": session})


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
