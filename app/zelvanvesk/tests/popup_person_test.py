#!/usr/bin/env python3
"""Uses the canvas popups of the program zelvanvesk as a person would, on an X server and window
manager of its own: a right click on the empty canvas creates an Ambrel through "Create new
Ambrel" and the dialog "Create Ambrel", a right click on the new node's title renames it through
"Rename '...'", the Delete key deletes it, Ctrl+Z brings it back, and the saved project holds
the node under its new name. Screenshots of a failing step stay in the output folder. Every wait
is bounded."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (answer_file_dialog, copy_text, dismiss_late_warnings,  # noqa: E402
                         dismiss_startup_warnings, end_cleanly, Failure, pixel, run_person_test,
                         start_program, stop, wait_for, wait_for_active)
from graph_person_test import canvas_shot, find_canvas, main_window  # noqa: E402
from popup_menus import open_popup, program_windows  # noqa: E402


PACKAGED_BAR = (204, 230, 255)  # the title and split bars of a packaged graph's node


def popup_walk(display, main, at, keys, text, what):
    """A right click at the point, the keys that walk the popup to an entry, Return, and the
    question it asks answered with the text. A popup that was slow to open under load is closed
    and opened again."""
    for _ in range(3):
        popup = open_popup(display, main, at)
        if not popup:
            continue
        if popup.walk(list(keys) + ["Return"]):
            try:
                wait_for(lambda: display.windows("^zelvan vesk$"), what, 10)
            except Failure:
                pass
            if display.windows("^zelvan vesk$"):
                answer_text_dialog(display, text, what)
                return
        display.run(["xdotool", "key", "--clearmodifiers", "Escape"])
        display.run(["xdotool", "key", "--clearmodifiers", "Escape"])
        wait_for(lambda: not (set(program_windows(display)) - popup.before), "the popup to close", 10)
    raise Failure("the popup never asked for %s" % what)


def popup_choose_first(display, main, at, text, what):
    """The popup's first entry at the point, and the question it asks answered with the text."""
    popup_walk(display, main, at, ["Down"], text, what)


def open_empty_canvas(display):
    """The main window of a program just started, its start-up warnings dismissed, and the
    bounds of its empty canvas."""
    main_window(display, "untitled")
    dismiss_startup_warnings(display)
    main = main_window(display, "untitled")
    display.run(["xdotool", "windowactivate", "--sync", main])

    def empty_canvas():
        # Under load a start-up warning may still come and lie over the canvas.
        dismiss_late_warnings(display)
        try:
            return find_canvas(canvas_shot(display, main, "empty_canvas"))
        except Failure:
            time.sleep(0.5)
            return None
    return main, wait_for(empty_canvas, "the empty canvas", 30)


def wait_settled(find, what, seconds):
    """What find sees once two looks in a row see the same (a new node may still change its
    size in the next frames)."""
    seen = [None]

    def settled():
        found = find()
        if found is not None and found == seen[0]:
            return found
        seen[0] = found
        time.sleep(0.5)
        return None
    return wait_for(settled, what, seconds)


def answer_text_dialog(display, text, what):
    """The canvas's questions are dialogs titled "zelvan vesk": the field's text is replaced."""
    dialog = wait_for(lambda: display.windows("^zelvan vesk$"), what)[0]

    # A dialog just mapped may give its field the keyboard late: the text is typed until the
    # field shows it.
    def typed():
        display.run(["xdotool", "windowactivate", "--sync", dialog])
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
        display.type(text)
        return copy_text(display, dialog).strip() == text
    wait_for(typed, "the text \"%s\" in the field of %s" % (text, what), 30)
    display.run(["xdotool", "key", "--clearmodifiers", "Return"])
    wait_for(lambda: not display.windows("^zelvan vesk$"), "the dialog to close after " + what)
    wait_for_active(display, "^zelvan vesk 1\\.1 - ", "the main window to have the keys again after " + what)


def title_above(display, main, at, canvas, name):
    """A point of the light blue title bar of the node drawn over the point, or None when the
    canvas shows none there: the first such pixels going up from the point. Only the bar's own
    blue counts: a busy program repaints late where a dialog that just closed lay over it, and
    the blues of the dialog's frame are not a node."""
    image = canvas_shot(display, main, name)
    for y in range(at[1], canvas[1], -1):
        if all(abs(c - w) <= 8 for c, w in zip(pixel(image, at[0], y), PACKAGED_BAR)):
            return (at[0], y - 4)
    return None


def session(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "renamed.xkvd")

    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main, canvas = open_empty_canvas(display)
        left, top, right, bottom = canvas
        centre = ((left + right) // 2, (top + bottom) // 2)

        popup_choose_first(display, main, centre, "Alpha", "the dialog \"Create Ambrel\"")
        # Under load a click on a title seen before the node has finished growing lands inside it.
        title = wait_settled(lambda: title_above(display, main, centre, canvas, "created"), "the new Ambrel node", 20)
        popup_choose_first(display, main, title, "Beta", "the rename question")

        display.run(["xdotool", "mousemove", "--window", main, str(title[0]), str(title[1])])
        # The renamed node is drawn selected already, so the click shows nothing new; the click
        # and the key reach the program in the order they are sent.
        display.run(["xdotool", "click", "1"])
        display.key(main, "Delete")
        wait_for(lambda: title_above(display, main, centre, canvas, "deleted") is None, "the node to go", 20)
        display.key(main, "ctrl+z")
        back = wait_for(lambda: title_above(display, main, centre, canvas, "undone"), "undo to bring the node back",
                        20)
        if abs(back[1] - title[1]) > 2:
            raise Failure("the node came back with its title at %s, not at %s" % (back, title))

        display.key(main, "ctrl+s")
        answer_file_dialog(display, "Save a project", project, False)
        main_window(display, "renamed")
        with open(project) as f:
            saved = f.read()
        nodes = re.findall(r'<node name="([^"]+)"', saved)
        if nodes != ["Beta"]:
            raise Failure("the saved project holds the nodes %s, not the renamed one:\n%s" % (nodes, saved))
        if not re.search(r'<ambrel name="Alpha"', saved):
            raise Failure("the saved project holds no Ambrel class \"Alpha\":\n" + saved)
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after closing a saved project")
    finally:
        stop(program)


def main():
    return run_person_test("zelvanvesk_popup_person_", ("program", "suppressions"), {"session": session})

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
