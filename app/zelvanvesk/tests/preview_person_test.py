#!/usr/bin/env python3
"""Uses the live preview of the program zelvanvesk as a person would, on an X server and window
manager of its own, with a project of one node whose output preview is shown: the preview
shows the node's colour, a click selects the node and the parameter editor shows its
parameter, a click on the
parameter's slider changes the preview's pixels, undo and redo take the value back and forth,
and choosing another sample object from the preview's popup changes the silhouette.
Screenshots of a failing step stay in the output folder. Every wait is bounded."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (canvas_like, dismiss_late_warnings, dismiss_startup_warnings, end_cleanly,  # noqa: E402
                         Failure, find_canvas, pixel, read_ppm, run_person_test, start_program,
                         stop, wait_for, wait_for_check)
from pixel_search import Near, positions_near  # noqa: E402
from pointer import move_args  # noqa: E402
from popup_menus import Popup, program_windows  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "preview_project")


def near(p, colour, slack=12):
    return all(abs(int(c) - int(w)) <= slack for c, w in zip(p, colour))


# The node's colour at k = 1.
full_colour = Near((255, 128, 64), 12)
# The colour at k = 0.25, where the slider's bar was clicked.
quarter_colour = Near((64, 32, 16), 20)


def shot(display, name, window):
    """The window as a person sees it, once a start-up warning that came late under load is
    closed (it would take the next click)."""
    dismiss_late_warnings(display)
    if display.windows("^zelvan vesk - Warning$"):
        raise Failure("a warning is still open")
    return read_ppm(display.screenshot(name, window))


def pixels(image, test, region):
    left, top, right, bottom = region
    if isinstance(test, Near):
        return positions_near(image, (left, top, right, bottom + 1), test.colour, test.slack)
    return [(x, y) for y in range(top, bottom + 1) for x in range(left, right) if test(pixel(image, x, y))]


def slider_bar(image, canvas):
    """The bar of k's slider in the parameter editor beside the canvas: the first long run of
    its bluish grey (125, 123, 129), not the grey (128, 128, 128) of the record's frame, as
    (first x, last x, y)."""
    width, _, _ = image
    _, top, right, bottom = canvas
    for y in range(top, min(bottom, top + 250)):
        run = 0
        for x in range(right + 8, width - 4):
            p = pixel(image, x, y)
            if near(p, (125, 123, 129), 3):
                run += 1
            else:
                if run >= 100:
                    return x - run, x - 1, y + 4
                run = 0
    raise Failure("no slider in the parameter editor")


def origin(display, window):
    """Where the window's screenshot begins on the screen. (xdotool's window geometry counts
    the window manager's title bar twice.)"""
    info = display.run(["xwininfo", "-id", window])
    return (int(info.split("Absolute upper-left X:")[1].split()[0]),
            int(info.split("Absolute upper-left Y:")[1].split()[0]))


def click(display, window, x, y, button=1):
    """A click at (x, y) of the window's screenshot."""
    ox, oy = origin(display, window)
    display.run(["xdotool"] + move_args(ox + x, oy + y) + ["click", str(button)])


def start_on_fixture(args, display, work, fixture, name):
    """The program started with a fresh home on name.xkvd, in a copy of the fixture's folder."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, name + ".xkvd")
    for entry in os.listdir(fixture):
        shutil.copy(os.path.join(fixture, entry), work)
    return start_program(args, home, display, ["-no-splash", project], "program.log"), project


def project_window(display, program, name):
    """The main window titled after the project, its start-up warnings dismissed, activated."""
    main = wait_for(lambda: program.poll() is None and display.windows("^zelvan vesk 1\\.1 - %s$" % name),
                    "the window \"zelvan vesk 1.1 - %s\"" % name)[0]
    dismiss_startup_warnings(display)
    display.run(["xdotool", "windowactivate", "--sync", main])
    return main


def canvas_around_node(image):
    """The canvas's bounds when a node covers its middle: found above the node, then followed
    down to its bottom edge."""
    left, top, right, bottom = find_canvas(image, image[1] // 8)
    while bottom < image[1] - 1 and canvas_like(pixel(image, left + 3, bottom + 1)):
        bottom += 1
    return (left, top, right, bottom)


def journey(args, display, work):
    program, _ = start_on_fixture(args, display, work, FIXTURE, "preview")
    try:
        main = project_window(display, program, "preview")
        image = wait_for_check(lambda: (dismiss_late_warnings(display), shot(display, "opened", main))[1])
        canvas = canvas_around_node(image)

        # The node's preview shows its colour on the sphere before anything is selected.
        def previewed():
            sphere = pixels(shot(display, "opened", main), full_colour, canvas)
            if len(sphere) < 1500:
                raise Failure("the preview shows %d pixels of the node's colour" % len(sphere))
            return sphere
        sphere = wait_for_check(previewed)

        # A click on the node selects it on the canvas: the parameter editor, already on the
        # screen, lists its parameter.
        click(display, main, *sphere[len(sphere) // 2])

        def selected():
            image = shot(display, "selected", main)
            bar = slider_bar(image, canvas)
            found = pixels(image, full_colour, canvas)
            if len(found) < 1500:
                raise Failure("the preview shows %d pixels of the node's colour" % len(found))
            return bar, found
        bar, sphere = wait_for_check(selected)

        # A click a quarter along the slider's bar sets k to 0.25: the preview darkens.
        click(display, main, bar[0] + (bar[1] - bar[0]) // 4, bar[2])

        def changed(name):
            image = shot(display, name, main)
            dark, full = pixels(image, quarter_colour, canvas), pixels(image, full_colour, canvas)
            if len(dark) < len(sphere) * 0.8 or len(full) > len(sphere) * 0.05:
                raise Failure("%s: %d darker and %d bright preview pixels" % (name, len(dark), len(full)))
        wait_for_check(lambda: changed("edited"))

        # Undo and redo, with the canvas holding the keyboard: the colour comes back and goes again.
        # A click on the selected node, which stays selected (a click beside it would change the
        # selection, itself a step of the undo history).
        click(display, main, *sphere[len(sphere) // 2])

        def brighter(name):
            image = shot(display, name, main)
            full = pixels(image, full_colour, canvas)
            if abs(len(full) - len(sphere)) > len(sphere) * 0.1:
                raise Failure("%s: %d bright preview pixels, %d before" % (name, len(full), len(sphere)))
        display.key(main, "ctrl+z")
        wait_for_check(lambda: brighter("undone"))
        display.key(main, "ctrl+y")
        wait_for_check(lambda: changed("redone"))
        display.key(main, "ctrl+z")
        wait_for_check(lambda: brighter("undone_again"))

        # The preview's popup: a cube instead of the sphere.
        centre = sphere[len(sphere) // 2]
        before = set(program_windows(display))
        click(display, main, centre[0], centre[1], 3)
        wait_for(lambda: set(program_windows(display)) - before, "the preview popup", 20)
        # The menu opens at the pointer; Cube, its second entry, lies 40 pixels below it. The
        # entry lights up under the pointer once the menu has it, and then takes the click.
        popup = Popup(display, before)
        shown = popup.look()
        ox, oy = origin(display, main)
        display.run(["xdotool"] + move_args(ox + centre[0] + 40, oy + centre[1] + 40))
        wait_for(lambda: popup.look() != shown, "the entry \"Cube\" lit under the pointer", 20)
        display.run(["xdotool", "click", "1"])

        def cube():
            image = shot(display, "cube", main)
            full = set(pixels(image, full_colour, canvas))
            changed = len(full.symmetric_difference(sphere))
            if len(full) < 500 or changed < len(sphere) * 0.1:
                raise Failure("the silhouette kept %d of %d pixels" % (len(sphere) - changed, len(sphere)))
        wait_for_check(cube)

        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(program, "the program after the save question")
    finally:
        stop(program)


def main():
    return run_person_test("vesk_preview_person_", ("program", "suppressions"), {"journey": journey})

if __name__ == "__main__":
    sys.exit(main())
