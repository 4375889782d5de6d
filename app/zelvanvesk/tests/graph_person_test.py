#!/usr/bin/env python3
"""Edits a shader graph in the program zelvanvesk as a person would, on an X server and window
manager of its own: creates two nodes from the canvas popup (the first shader of the popup's
first folder), drags a wire from the first node's output onto an input of the second, sees the
wire on the screen, undoes twice with Ctrl+Z (the wire goes), redoes twice with Ctrl+Y (it
comes back), saves the project, starts the program again on the saved file and finds the same
two nodes side by side and the wire. Screenshots of a failing step stay in the output folder.
Every wait is bounded."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (answer_file_dialog, dismiss_late_warnings, dismiss_startup_warnings,  # noqa: E402
                         end_cleanly, Failure, finish, pixel, read_ppm, run_person_test,
                         start_program, STEP_SECONDS, stop, wait_for, wait_for_change, wait_for_check)
from popup_menus import open_popup, program_windows  # noqa: E402

BACKGROUND = 191  # the canvas's grey between grid lines
GRID = 153
BAR = (255, 255, 204)  # a node's title and split bars
ROW_FACE = (230, 230, 230)  # a parameter row's face


def is_background(p):
    return p[0] == p[1] == p[2] and (abs(p[0] - BACKGROUND) <= 2 or abs(p[0] - GRID) <= 2)


def find_canvas(image):
    """The canvas: the widest run of background grey across the middle of the window, and the
    rows above and below it that are canvas too."""
    width, height, _ = image
    middle = height // 2
    runs, start = [], None
    for x in range(width):
        inside = is_background(pixel(image, x, middle))
        if inside and start is None:
            start = x
        if not inside and start is not None:
            runs.append((start, x))
            start = None
    if start is not None:
        runs.append((start, width))
    runs = [r for r in runs if r[1] - r[0] > 200]
    if not runs:
        raise Failure("no graph canvas across the middle of the main window")
    left, right = max(runs, key=lambda r: r[1] - r[0])
    column = left + 5
    top = middle
    while top > 0 and is_background(pixel(image, column, top - 1)):
        top -= 1
    bottom = middle
    while bottom < height - 1 and is_background(pixel(image, column, bottom + 1)):
        bottom += 1
    return left, top, right, bottom


def find_node(image, near, canvas):
    """The box of the node drawn nearest the point: the connected pixels that are not canvas."""
    left, top, right, bottom = canvas

    def is_node(p):
        return not is_background(p)
    seed = None
    for radius in range(0, 120, 2):
        for dy in range(-radius, radius + 1, 2):
            for dx in (-radius, radius) if abs(dy) != radius else range(-radius, radius + 1, 2):
                x, y = near[0] + dx, near[1] + dy
                if left <= x < right and top <= y < bottom and is_node(pixel(image, x, y)):
                    seed = (x, y)
                    break
            if seed:
                break
        if seed:
            break
    if not seed:
        raise Failure("no node drawn near %s" % (near,))
    seen = {seed}
    todo = [seed]
    box = [seed[0], seed[1], seed[0], seed[1]]
    while todo:
        x, y = todo.pop()
        box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
        for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if n in seen or not (left <= n[0] < right and top <= n[1] < bottom):
                continue
            if len(seen) > 400 * 400:
                raise Failure("the node near %s has no edge" % (near,))
            if is_node(pixel(image, n[0], n[1])):
                seen.add(n)
                todo.append(n)
    return tuple(box)


def last_output_row_end(image, box):
    """The right end of a closed node's last output row: the light run of a row's face just
    above the bar that splits the node into its outputs above and its inputs below (the second
    run of the bars' yellow down the node's left side, before the title's text, after the
    title's)."""
    x = box[0] + 3
    runs, inside, bar = 0, False, None
    for y in range(box[1], box[3] + 1):
        yellow = pixel(image, x, y) == BAR
        if yellow and not inside:
            runs += 1
            if runs == 2:
                bar = y
                break
        inside = yellow
    if bar is None:
        raise Failure("the node at %s shows no bar between its outputs and inputs" % (box,))
    x = box[2] - 4
    y = bar - 1
    while y > box[1] and pixel(image, x, y) != ROW_FACE:
        y -= 1
    bottom = y
    while y > box[1] and pixel(image, x, y) == ROW_FACE:
        y -= 1
    if bottom <= box[1] or bottom - y < 3:
        raise Failure("the node at %s shows no output row above its bar" % (box,))
    return x, (y + 1 + bottom) // 2


def side_by_side(image, box):
    """Two wired nodes found as one box: the boxes on either side of the columns between them,
    where nothing but canvas and the wire's dark pixels lies."""
    def gap(x):
        return all(is_background(p) or max(p) < 90 for p in (pixel(image, x, y) for y in range(box[1], box[3] + 1)))
    gaps = [x for x in range(box[0], box[2] + 1) if gap(x)]
    if not gaps:
        raise Failure("the reopened project does not show two nodes side by side in %s" % (box,))
    return (box[0], box[1], gaps[0] - 1, box[3]), (gaps[-1] + 1, box[1], box[2], box[3])


def wire_between(image, first, second):
    """Whether dark wire pixels cross the gap between the two nodes' boxes."""
    x = (first[2] + second[0]) // 2
    low = min(first[1], second[1])
    high = max(first[3], second[3])
    return any(max(pixel(image, x, y)) < 90 for y in range(low, high + 1))


def create_node_from_popup(display, main, at):
    # The toolbox's folders close the popup, after the Ambrel and material entries: the last
    # entry (the last folder, "math Color") opened, and its first shader is under the cursor.
    for _ in range(3):
        popup = open_popup(display, main, at)
        if not popup:
            continue
        if popup.walk(["Up", "Right", "Return"]):
            return
        display.run(["xdotool", "key", "--clearmodifiers", "Escape", "Escape", "Escape", "Escape"])
        wait_for(lambda: not (set(program_windows(display)) - popup.before), "the popup to close", 10)
    raise Failure("no popup on the canvas at %s made a node" % (at,))


def drag(display, main, start, end):
    display.run(["xdotool", "mousemove", "--window", main, str(start[0]), str(start[1])])
    display.run(["xdotool", "mousedown", "1"])
    for i in range(1, 9):
        display.run(["xdotool", "mousemove", "--window", main, str(start[0] + (end[0] - start[0]) * i // 8),
                     str(start[1] + (end[1] - start[1]) * i // 8)])
        # The hand's pace, not a wait for the program: the motions are spread as a person's are.
        time.sleep(0.05)
    # The wire being dragged is on the canvas until the release, which takes it away and draws
    # the wire made, if any. A drag that missed the connector drew nothing, and changes nothing.
    held = display.grab(main)
    display.run(["xdotool", "mouseup", "1"])
    try:
        wait_for_change(display, main, held, "the canvas after the release", 10)
    except Failure:
        pass


def main_window(display, title):
    return wait_for(lambda: display.windows("^zelvan vesk 1\\.1 - %s$" % title), "the window \"%s\"" % title)[0]


def canvas_shot(display, main, name):
    return read_ppm(display.screenshot(name, main))


def session(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "graph.xkvd")

    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main_window(display, "untitled")
        dismiss_startup_warnings(display)
        main = main_window(display, "untitled")
        display.run(["xdotool", "windowactivate", "--sync", main])
        # Under load the canvas paints late, and a late warning may cover it: a person waits
        # and closes the warning.
        canvas = wait_for_check(
            lambda: (dismiss_late_warnings(display), find_canvas(canvas_shot(display, main, "empty_canvas")))[1])
        left, top, right, bottom = canvas
        a = (left + (right - left) // 4, (top + bottom) // 2)
        b = (left + (right - left) * 3 // 4, (top + bottom) // 2)

        create_node_from_popup(display, main, a)
        create_node_from_popup(display, main, b)

        def two_nodes():
            # A loaded machine draws the new nodes late, and a node may still grow in a frame.
            image = canvas_shot(display, main, "two_nodes")
            first, second = find_node(image, a, canvas), find_node(image, b, canvas)
            if first == second:
                raise Failure("the popup made one node, not two")
            again = canvas_shot(display, main, "two_nodes_again")
            if (find_node(again, a, canvas), find_node(again, b, canvas)) != (first, second):
                raise Failure("the new nodes are still changing")
            return again, first, second
        image, first, second = wait_for_check(two_nodes)
        if wire_between(image, first, second):
            raise Failure("a wire lies between the new nodes before any was dragged")

        # A closed node is two units wide. Its outputs fill the part above the bar that splits
        # it, the first shown with its preview above its name: its connector lies at the right
        # end of the name's row, the last row above the bar. The second node's input rows fill
        # its lower half: try them from the bottom up until one takes the wire.
        unit = (first[2] - first[0]) / 2.0
        output = last_output_row_end(image, first)
        wired = None
        y = second[3] - int(0.2 * unit)
        while y > second[1] + int(0.3 * unit) and wired is None:
            drag(display, main, output, ((second[0] + second[2]) // 2, y))
            image = canvas_shot(display, main, "wire_try")
            if wire_between(image, first, find_node(image, b, canvas)):
                wired = image
            y -= max(2, int(0.15 * unit))
        if wired is None:
            raise Failure("no input of the second node took the wire from the first node's output")
        display.screenshot("wired", main)

        for key, present, what in (("ctrl+z", False, "two undo steps to take the wire away"),
                                   ("ctrl+y", True, "two redo steps to bring the wire back")):
            # The two presses reach the program in the order they are sent.
            display.key(main, key)
            display.key(main, key)

            def shows_wire_as_expected():
                shot = canvas_shot(display, main, key.replace("+", "_"))
                return wire_between(shot, first, second) == present
            wait_for(shows_wire_as_expected, what, 20)

        display.key(main, "ctrl+s")
        answer_file_dialog(display, "Save a project", project, False)
        main = main_window(display, "graph")
        with open(project) as f:
            saved = f.read()
        nodes = re.findall(r'<node name="([^"]+)"', saved)
        if len(nodes) != 2 or "<gui_data" not in saved:
            raise Failure("the saved project does not hold the two nodes with their places:\n" + saved)
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after closing a saved project")
    finally:
        stop(program)

    again = start_program(args, home, display, ["-no-splash", project], "program_reopened.log")
    try:
        dismiss_startup_warnings(display)
        main = main_window(display, "graph")
        display.run(["xdotool", "windowactivate", "--sync", main])
        # An opened project is framed to fit the canvas: the nodes come back in their order,
        # side by side, with the wire between them, but not at the pixels they had.
        def reopened_graph():
            dismiss_late_warnings(display)
            # The same window size gives the same canvas, now with the nodes across its middle.
            image = canvas_shot(display, main, "reopened")
            left, right = side_by_side(image, find_node(image, a, canvas))
            if not wire_between(image, left, right):
                raise Failure("the reopened project shows no wire between its nodes")
        wait_for_check(reopened_graph)
        display.key(main, "alt+F4")
        finish(again, STEP_SECONDS, "the reopened program")
    finally:
        stop(again)


def main():
    return run_person_test("zelvanvesk_graph_person_", ("program", "suppressions"), {"session": session})

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
