#!/usr/bin/env python3
"""Edits the parameters of a node in the program zelvanvesk's parameter editor as a person
would, on an X server and window manager of its own. The node has a colour, a float, a bool,
an enumeration, a vector, a texture and a struct parameter: the float's slider is dragged, a
vector component typed, a colour channel picked on its slider, the bool toggled and an
enumeration entry chosen. The node's preview shows each edit in another colour, one undo takes
the edit back and a redo brings it again; the saved project then holds every value entered.
Screenshots of a failing step stay in the output folder. Every wait is bounded."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (end_cleanly, Failure, pixel, run_person_test, stop, wait_for,  # noqa: E402
                         wait_for_check)
from preview_person_test import (canvas_around_node, click, near, origin, pixels, project_window,  # noqa: E402
                                 shot, start_on_fixture)
from pixel_search import flags_near, Near  # noqa: E402
from pointer import move_args  # noqa: E402
from popup_menus import Popup, program_windows  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "parameters_project")
BAR_FILLED, BAR_EMPTY = (125, 123, 129), (200, 198, 204)
BAR_RUN = re.compile(b"\x01{30,}")


# The node's colour as it opens.
base_colour = Near((128, 64, 32), 12)


def slider_bars(image, left):
    """The slider bars of the parameter editor right of x = left, top to bottom, as
    (first x, last x, middle y): rows with a long run of a bar's two greys (the label and the
    range texts across a bar break its rows into runs)."""
    width, height, _ = image
    rows = []
    # The sliders of this node lie in the pane's upper half.
    flags, span, _, _ = flags_near(image, (left, 0, width - 4, min(height, 700)), (BAR_FILLED, BAR_EMPTY), 3)
    for y in range(0, min(height, 700)):
        row = flags[y * span:(y + 1) * span]
        # A run that reaches the right edge is not a bar's.
        runs = [(left + m.start(), left + m.end() - 1) for m in BAR_RUN.finditer(row) if m.end() < span]
        if runs and runs[-1][1] - runs[0][0] >= 100:
            rows.append((runs[0][0], runs[-1][1], y))
    bars = []
    for first, last, y in rows:
        if bars and y - bars[-1][3] == 1 and first < bars[-1][1] and last > bars[-1][0]:
            bars[-1][0] = min(bars[-1][0], first)
            bars[-1][1] = max(bars[-1][1], last)
            bars[-1][3] = y
        else:
            bars.append([first, last, y, y])
    return [(b[0], b[1], (b[2] + b[3]) // 2) for b in bars if b[3] - b[2] >= 8]


def saved_value(path, name):
    """The value the saved project gives the node's input, or None."""
    with open(path, encoding="utf-8") as f:
        found = re.search(r'<input name="%s" value="([^"]*)"' % re.escape(name), f.read())
    return found.group(1) if found else None


def numbers_near(text, expected, slack=0.02):
    try:
        numbers = [float(n) for n in text.split()]
    except (AttributeError, ValueError):
        return False
    return len(numbers) == len(expected) and all(abs(n - e) <= slack for n, e in zip(numbers, expected))


def journey(args, display, work):
    program, project = start_on_fixture(args, display, work, FIXTURE, "parameters")
    try:
        main = project_window(display, program, "parameters")
        canvas = canvas_around_node(shot(display, "opened", main))

        def previewed():
            sphere = pixels(shot(display, "opened", main), base_colour, canvas)
            if len(sphere) < 1500:
                raise Failure("the preview shows %d pixels of the node's colour" % len(sphere))
            return sphere
        sphere = wait_for_check(previewed)
        centre = sphere[len(sphere) // 2]
        # A click on the node selects it: the parameter editor lists its inputs.
        click(display, main, *centre)

        def bars(count):
            found = slider_bars(shot(display, "editor", main), canvas[2] + 8)
            if len(found) != count:
                raise Failure("the parameter editor shows %d sliders, not %d" % (len(found), count))
            return found

        def drag(y, x_from, x_to):
            ox, oy = origin(display, main)
            display.run(["xdotool"] + move_args(ox + x_from, oy + y))
            # The pauses and the moves' pace are the hand's, not waits for the program.
            display.run(["xdotool", "sleep", "0.2", "mousedown", "1", "sleep", "0.2"])
            for step in range(1, 5):
                x = x_from + (x_to - x_from) * step // 4
                display.run(["xdotool"] + move_args(ox + x, oy + y) + ["sleep", "0.1"])
            display.run(["xdotool", "mouseup", "1"])

        def previews(colour, what):
            def shows():
                p = pixel(shot(display, what, main), *centre)
                if not near(p, colour, 14):
                    raise Failure("%s: the preview shows %s, not %s" % (what, p, colour))
            wait_for_check(shows)

        def edited(before, after, what):
            """The preview shows the edit; one undo, with the canvas holding the keyboard,
            shows the colour before it and a redo the edit again."""
            previews(after, what)
            click(display, main, *centre)
            display.key(main, "ctrl+z")
            previews(before, what + "_undone")
            display.key(main, "ctrl+y")
            previews(after, what + "_redone")

        # The float: its bar dragged from three quarters to the middle.
        k, vx, vy, vz = wait_for_check(lambda: bars(4))
        width = k[1] - k[0] + 1
        drag(k[2], k[0] + width * 3 // 4, k[0] + width // 2)
        edited((128, 64, 32), (64, 32, 16), "k_dragged")

        # A vector component typed into its text box.
        click(display, main, vy[1] + 45, vy[2])
        display.type("0.5")
        display.key(main, "Return")
        edited((64, 32, 16), (64, 159, 16), "v_typed")

        # The colour's swatch opens its channels; a click a quarter along the red bar.
        k = wait_for_check(lambda: bars(4))[0]
        click(display, main, k[0] - 7, k[2] - 32)
        red, green, blue, alpha, k, vx, vy, vz = wait_for_check(lambda: bars(8))
        click(display, main, red[0] + (red[1] - red[0] + 1) // 4, red[2])
        edited((64, 159, 16), (16, 159, 16), "red_picked")

        # The bool's check box, a row below the float.
        k = wait_for_check(lambda: bars(8))[4]
        click(display, main, k[0] - 14, k[2] + 32)
        edited((16, 159, 16), (80, 159, 16), "on_toggled")

        # The enumeration's second entry, chosen from its list.
        k = wait_for_check(lambda: bars(8))[4]
        for _ in range(3):
            before = set(program_windows(display))
            click(display, main, k[1] - 20, k[2] + 66)
            try:
                wait_for(lambda: set(program_windows(display)) - before, "the enumeration's list", 10)
            except Failure:
                continue
            if Popup(display, before).walk(["Down", "Return"]):
                break
            display.run(["xdotool", "key", "--clearmodifiers", "Escape"])
            wait_for(lambda: not (set(program_windows(display)) - before), "the enumeration's list to close", 10)
        else:
            raise Failure("the enumeration's list never took its keys")
        edited((80, 159, 16), (112, 159, 16), "mode_chosen")

        # The saved project holds every value entered.
        display.key(main, "ctrl+s")
        expected = [("k", lambda v: numbers_near(v, [0.5])), ("v", lambda v: numbers_near(v, [0, 0.5, 0])),
                    ("tint", lambda v: numbers_near(v, [0.25, 1, 1, 1])), ("on", lambda v: v == "true"),
                    ("mode", lambda v: v == "1")]
        wait_for(lambda: all(check(saved_value(project, name)) for name, check in expected),
                 "the entered values in the saved project")
        for name, check in expected:
            if not check(saved_value(project, name)):
                raise Failure("the saved project gives %s the value %r" % (name, saved_value(project, name)))

        # Saved, the project closes without a question.
        display.key(main, "alt+F4")
        end_cleanly(program, "the program")
    finally:
        stop(program)


def main():
    return run_person_test("vesk_parameters_person_", ("program", "suppressions"), {"journey": journey})


if __name__ == "__main__":
    sys.exit(main())
