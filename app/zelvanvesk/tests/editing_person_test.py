#!/usr/bin/env python3
"""Editing journeys through the program zelvanvesk as a person makes them, on an X server and
window manager of its own. Each journey is one test (--journey):

failed_open: the sample project opened through File > Open, then a truncated project file: the
error window names the file, and once it is closed the sample project is still the open one,
under its name, with every node shown.

paste: an Ambrel made from the canvas popup, selected, copied and pasted: the copy lands right
beside the original, in view; a second paste lands beside the first, all three in a row.

Screenshots of a failing step stay in the output folder. Every wait is bounded."""

import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (dismiss_late_warnings, dismiss_startup_warnings, end_cleanly, Failure,  # noqa: E402
                         open_through_menu, pixel, read_ppm, run_person_test, start_program, stop, wait_for,
                         wait_for_check)
from journeys_person_test import check_every_node_shown, main_window, SAMPLE_NODES  # noqa: E402
from graph_person_test import canvas_shot  # noqa: E402
from pointer import move_args  # noqa: E402
from popup_person_test import open_empty_canvas, PACKAGED_BAR, popup_choose_first, wait_settled  # noqa: E402
from canvas_person_test import title_bar  # noqa: E402


def failed_open(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    sound = os.path.join(work, "sample_project.xkvd")
    shutil.copy(args.sample_project, sound)
    truncated = os.path.join(work, "truncated.xkvd")
    with open(args.sample_project, "rb") as f:
        sample = f.read()
    with open(truncated, "wb") as f:
        f.write(sample[:len(sample) // 3])
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main_window(display)
        dismiss_startup_warnings(display)
        main = main_window(display)
        open_through_menu(display, main, sound)
        main = main_window(display, "sample_project")

        def shown(what):
            dismiss_late_warnings(display)
            return check_every_node_shown(read_ppm(display.screenshot("shown", main)), SAMPLE_NODES, what)
        wait_for_check(lambda: shown("the sample project"))

        open_through_menu(display, main, truncated)
        title = "^Error loading project file: %s$" % truncated.replace(".", "\\.")
        window = wait_for(lambda: display.windows(title), "the error window of the truncated file")[0]
        display.screenshot("error", window)
        # The window's one button takes the focus from its text with Tab.
        display.run(["xdotool", "windowactivate", "--sync", window])
        display.run(["xdotool", "key", "--clearmodifiers", "Tab", "Return"])
        wait_for(lambda: not display.windows(title), "the error window to close")
        # The title is set before the error window shows: it is final now.
        if not display.windows("^zelvan vesk 1\\.1 - sample_project$"):
            display.screenshot("after_error", "root")
            raise Failure("the failed open took the sample project away: the main window is called %s" %
                          display.run(["xdotool", "getwindowname", main]).strip())
        wait_for_check(lambda: shown("the sample project after the failed open"))

        # Unchanged, it closes without a question.
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after the failed open")
    finally:
        stop(program)


def bar_runs(image, y, left, right):
    """The runs of the packaged nodes' title-bar blue along the row, as (first x, last x); a
    title's letters and buttons break no run."""
    runs = []
    x = left
    while x < right:
        if all(abs(int(c) - int(w)) <= 8 for c, w in zip(pixel(image, x, y), PACKAGED_BAR)):
            first = x
            while x + 1 < right and all(abs(int(c) - int(w)) <= 8
                                        for c, w in zip(pixel(image, x + 1, y), PACKAGED_BAR)):
                x += 1
            if runs and first - runs[-1][1] <= 12:
                runs[-1] = (runs[-1][0], x)
            else:
                runs.append((first, x))
        x += 1
    return runs


def paste(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main, canvas = open_empty_canvas(display)
        left, top, right, bottom = canvas
        # A new Ambrel opens five units wide around the point: near the left edge, so that the
        # first copy has room on its right.
        at = (left + 60, (top + bottom) // 2)
        popup_choose_first(display, main, at, "Alpha", "the dialog \"Create Ambrel\"")
        title = wait_settled(lambda: title_bar(display, main, at[0], canvas, "created"), "the new Ambrel", 20)
        bar = title[1] - 3

        def ends(name):
            return [run[1] for run in bar_runs(canvas_shot(display, main, name), bar, left, right)]
        original = wait_settled(lambda: ends("original") or None, "the title bar of the new Ambrel", 20)
        if len(original) != 1:
            raise Failure("the canvas shows %d title bars before any paste" % len(original))

        # Selected by a click on its title, copied and pasted.
        display.run(["xdotool"] + move_args(title[0], title[1], main) + ["click", "1"])
        display.key(main, "ctrl+c")
        display.key(main, "ctrl+v")

        def beside():
            runs = bar_runs(canvas_shot(display, main, "pasted"), bar, left, right)
            # The copy's bar starts right after the original's, in the same row.
            return len(runs) == 2 and runs[1][0] - runs[0][1] < 40
        wait_for(beside, "the copy's title bar right beside the original's", 20)

        # Another paste, and the view framed to all nodes ("A"): three nodes side by side.
        display.key(main, "ctrl+v")
        display.key(main, "a")

        def in_a_row():
            dismiss_late_warnings(display)
            _, boxes = check_every_node_shown(read_ppm(display.screenshot("framed", main)), 3, "the framed view")
            if max(b[1] for b in boxes) - min(b[1] for b in boxes) > 6:
                raise Failure("the three nodes do not stand in a row: %s" % boxes)
            return boxes
        wait_for_check(in_a_row, 20)
        display.key(main, "alt+F4")
        # The project was changed: the save question is answered No.
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(program, "the program after the pastes")
    finally:
        stop(program)


def main():
    return run_person_test("zelvanvesk_editing_", ("program", "suppressions", "sample-project"),
                           {"failed_open": failed_open, "paste": paste}, choice="journey")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
