#!/usr/bin/env python3
"""Debugs a code node of the program zelvanvesk as a person would, on an X server and window
manager of its own: a project opens with one open code node, whose body shows its source. A
click on a source line makes it the debug line (green), the column under the node's outputs
lists the variables in scope there, a click on a variable's row shows its preview in the
variable's debug colour, and a control-click on the preview opens the value window beside the
pointer, for a float, a colour and a matrix. Screenshots of a failing step stay in the output
folder. Every wait is bounded."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (dismiss_late_warnings, dismiss_startup_warnings, end_cleanly, Failure,  # noqa: E402
                         pixel, read_ppm, run_person_test, start_program, stop, wait_for,
                         wait_for_check)
from pointer import move_args  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "debug_project")

# The node's width in canvas units, as the project gives it, and a shown preview's height.
WIDTH = 6.0
PREVIEW = 1.5
# The variables in scope on the line "result = c;", in the order their rows are listed, and
# the debug colour their previews show: the colour itself and the float as grey; the matrix's
# preview is only looked for.
VARIABLES = [("c", (128, 64, 191)), ("f", (64, 64, 64)), ("m", None)]


def near(p, colour, slack=12):
    return all(abs(int(c) - int(w)) <= slack for c, w in zip(p, colour))


def shot(display, name, window):
    dismiss_late_warnings(display)
    if display.windows("^zelvan vesk - Warning$"):
        raise Failure("a warning is still open")
    return read_ppm(display.screenshot(name, window))


def screen(display, name):
    dismiss_late_warnings(display)
    return read_ppm(display.screenshot(name))


def runs(image, test, region):
    left, top, right, bottom = region
    return [(x, y) for y in range(top, bottom) for x in range(left, right) if test(pixel(image, x, y))]


def click(display, window, x, y, button=1, modifier=None):
    """A click at (x, y) of the window's screenshot; the pointer is placed relative to the
    window itself, whatever frame the window manager put around it."""
    command = ["xdotool"] + move_args(x, y, window)
    if modifier:
        command += ["keydown", modifier, "click", str(button), "keyup", modifier]
    else:
        command += ["click", str(button)]
    display.run(command)


def title_bar(image):
    """The open code node's title bar, (255, 255, 204): left, right, top, bottom."""
    width, height, _ = image
    found = [(x, y) for y in range(0, height, 3) for x in range(0, width, 3)
             if near(pixel(image, x, y), (255, 255, 204), 3)]
    if len(found) < 100:
        raise Failure("no open code node on the canvas")
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    left, right, top = min(xs), max(xs), min(ys)
    # The coarse search found the bar to within two pixels: its exact edges.
    row = ys[xs.index(left)]
    while left > 0 and near(pixel(image, left - 1, row), (255, 255, 204), 3):
        left -= 1
    while right + 1 < width and near(pixel(image, right + 1, row), (255, 255, 204), 3):
        right += 1
    bottom = top
    while bottom + 1 < height and near(pixel(image, (left + right) // 2, bottom + 1), (255, 255, 204), 3):
        bottom += 1
    while top > 0 and near(pixel(image, (left + right) // 2, top - 1), (255, 255, 204), 3):
        top -= 1
    return left, right, top, bottom


def debug_rows(image, right, below):
    """The rows of the debug column under the node's outputs: the runs of the rows' grey
    (230) at the node's right edge, after the first (the outputs' own rows), as (top, bottom)."""
    x = right - 4
    found, start = [], None
    for y in range(below, image[1]):
        grey = near(pixel(image, x, y), (230, 230, 230), 4)
        if grey and start is None:
            start = y
        elif not grey and start is not None:
            found.append((start, y - 1))
            start = None
        if near(pixel(image, x, y), (255, 255, 204), 3) and y > below + 5:
            break
    return found[1:]


def panel(image, region):
    """The value window: the bounding box of its panel colour (234, 227, 149), or None."""
    left, top, right, bottom = region
    found = [(x, y) for y in range(top, bottom, 3) for x in range(left, right, 3)
             if near(pixel(image, x, y), (234, 227, 149), 3)]
    if len(found) < 200:
        return None
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    return min(xs), min(ys), max(xs), max(ys)


def green_band(image, region):
    """The debug line: the rows of the code view filled (102, 255, 102)."""
    rows = sorted({y for _, y in runs(image, lambda p: near(p, (102, 255, 102), 8), region)})
    if len(rows) < 3:
        raise Failure("no debug line in the code view")
    return rows[0], rows[-1]


def journey(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    for name in os.listdir(FIXTURE):
        shutil.copy(os.path.join(FIXTURE, name), work)
    project = os.path.join(work, "debug.xkvd")
    program = start_program(args, home, display, ["-no-splash", project], "program.log")
    try:
        main = wait_for(lambda: program.poll() is None and display.windows("^zelvan vesk 1\\.1 - debug$"),
                        "the window \"zelvan vesk 1.1 - debug\"")[0]
        dismiss_startup_warnings(display)
        display.run(["xdotool", "windowactivate", "--sync", main])

        def opened():
            image = shot(display, "opened", main)
            bar = title_bar(image)
            left, right, top, _ = bar
            code = (left + 2, top, right - 2, image[1] - 1)
            return image, bar, green_band(image, code)
        image, bar, band = wait_for_check(opened)
        left, right, top, bar_bottom = bar
        unit = (right - left + 1) / WIDTH
        pitch = band[1] - band[0] + 1
        code = (left + 2, top, int(right - 2.0 * unit) - 2, image[1] - 1)

        # The node opens on its first statement (line 3); "result = c;" is three lines down.
        click(display, main, (code[0] + code[2]) // 2, band[0] + 3 * pitch + pitch // 2)

        def moved():
            image = shot(display, "line_6", main)
            now = green_band(image, code)
            if abs(now[0] - (band[0] + 3 * pitch)) > 2:
                raise Failure("the debug line is at %d, not three lines below %d" % (now[0], band[0]))
            rows = debug_rows(image, right, bar_bottom + 2)
            if len(rows) != 4:
                raise Failure("%d debug rows under the outputs, not c, f, m and result" % len(rows))
            return rows
        rows = wait_for_check(moved)

        label_x = right - int(0.6 * unit)
        # The value window floats above the main window: it is found on the screen, where the
        # window lies as far off as its node's title bar.
        on_screen = title_bar(screen(display, "screen"))
        dx, dy = on_screen[0] - left, on_screen[2] - top
        around = (max(0, left + dx - 300), top + dy, min(image[0], right + dx + 300), min(image[1], top + dy + 700))
        sizes = {}
        for index, (name, colour) in enumerate(VARIABLES):
            row_top = rows[index][0]
            # A click on the row's label shows its preview above the label.
            click(display, main, label_x, (rows[index][0] + rows[index][1]) // 2)
            preview = (right - int(1.7 * unit), row_top + 8, right - 8, row_top + int(PREVIEW * unit) - 8)

            def shown():
                image = shot(display, "preview_" + name, main)
                if colour:
                    found = runs(image, lambda p: near(p, colour, 6), preview)
                else:
                    found = runs(image, lambda p: max(p) - min(p) > 40, preview)
                if len(found) < 300:
                    raise Failure("the preview of %s shows %d pixels of %s" % (name, len(found), colour or "colour"))
                return image, found
            before, found = wait_for_check(shown)
            if panel(screen(display, "screen_" + name), around):
                raise Failure("a value window is open before %s's preview is control-clicked" % name)
            point = found[len(found) // 2]
            # A control-click on the preview opens the value window beside the pointer.
            click(display, main, point[0], point[1], 1, "ctrl")

            def values():
                box = panel(screen(display, "values_" + name), around)
                if not box:
                    raise Failure("no value window for %s" % name)
                if abs((box[0] + box[2]) // 2 - point[0] - dx) > 300 or abs((box[1] + box[3]) // 2 - point[1] - dy) > 200:
                    raise Failure("the value window of %s lies at %s, far from the pointer at %s" % (name, box, point))
                return box
            sizes[name] = wait_for_check(values)
            # A click on the row's label, now under its preview, hides the preview again and
            # closes the value window.
            click(display, main, label_x, row_top + int(PREVIEW * unit) + (rows[index][1] - rows[index][0]) // 2)

        # The matrix's panel shows three rows of values: it is taller than the float's one line.
        height = {name: box[3] - box[1] for name, box in sizes.items()}
        if height["m"] < height["f"] + 20:
            raise Failure("the matrix's value window is %d pixels high, the float's %d" % (height["m"], height["f"]))

        # Nothing of the project changed: the window closes without a question, or with one
        # that is answered "no".
        display.key(main, "alt+F4")
        ended = wait_for(lambda: program.poll() is not None or display.windows("^zelvan vesk$"),
                         "the program to end or ask about saving", 20)
        if program.poll() is None:
            display.key(ended[0], "alt+n")
        end_cleanly(program, "the program after closing its window")
    finally:
        stop(program)


def main():
    return run_person_test("vesk_debug_person_", ("program", "suppressions"), {"journey": journey})


if __name__ == "__main__":
    sys.exit(main())
