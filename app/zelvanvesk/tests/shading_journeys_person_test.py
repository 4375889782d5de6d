#!/usr/bin/env python3
"""Journeys of shading work in the program zelvanvesk as a person makes them, on an X server and
window manager of its own. Each journey is one test (--journey):

build_graph: a fresh user folder. A texture lookup and a colour multiply are dragged from the
toolbox tree onto the canvas, the lookup's result wired into the multiply's first input, and the
multiply's second input, its colour, typed in the parameter editor: the multiply's preview sphere
shows the checker texture tinted by that colour, the lookup's own preview keeps it untinted.

edit: the same graph opened from a project. The colour's green slider is dragged and its red
value typed; the preview follows each step, and undo and redo take every step back and forth.

Screenshots of a failing step stay in the output folder. Every wait is bounded."""

import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (open_through_menu, check_empty_canvas, dismiss_late_warnings, end_cleanly, Failure,  # noqa: E402
                         pixel, run_person_test, stop, wait_for, wait_for_change, wait_for_check,
                         wait_for_still)
from graph_person_test import find_node  # noqa: E402
from journeys_person_test import canvas_of, main_window, node_boxes, shader_rows  # noqa: E402
from parameters_person_test import slider_bars  # noqa: E402
from pixel_search import count_near, positions_near  # noqa: E402
from preview_person_test import click, near, origin, project_window, shot  # noqa: E402
from person_test import start_program  # noqa: E402
from toolbox_person_test import drag as drag_from_toolbox  # noqa: E402
from pointer import move_args  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tinted_project")
BORDER = (76, 76, 76)  # a node's outer frame
BAR = (255, 255, 204)  # a node's title and split bars
ROW_FACE = (230, 230, 230)  # a parameter row's face
# The installed checker's two texels: white and a dark grey of 40.
LIGHT_TEXEL, DARK_TEXEL = (255, 255, 255), (40, 40, 40)


def tinted(texel, colour):
    return tuple(int(round(t * c)) for t, c in zip(texel, colour))


def frame_of(image, box):
    """The node's own frame inside its found box (which holds the selection's outline too):
    (left, top, right, bottom) of its dark border."""
    middle = (box[1] + box[3]) // 2
    xs = [x for x in range(box[0], box[2] + 1) if pixel(image, x, middle) == BORDER]
    column = (box[0] + box[2]) // 2
    ys = [y for y in range(box[1], box[3] + 1) if pixel(image, column, y) == BORDER]
    if len(xs) < 2 or len(ys) < 2:
        raise Failure("the node at %s shows no frame" % (box,))
    return xs[0], ys[0], xs[-1], ys[-1]


def split_bar(image, frame):
    """The top of the bar that splits a node into its outputs above and inputs below: the
    second run of the bars' yellow down its left side."""
    x = frame[0] + 3
    runs, inside = 0, False
    for y in range(frame[1], frame[3] + 1):
        yellow = pixel(image, x, y) == BAR
        if yellow and not inside:
            runs += 1
            if runs == 2:
                return y
        inside = yellow
    raise Failure("the node at %s shows no bar between its outputs and inputs" % (frame,))


def output_connector(image, frame):
    """The connector of the node's one output: at the right end of its row, above the bar."""
    return frame[2] - 4, split_bar(image, frame) - 15


def first_input_row(image, frame):
    """The middle of the node's first input row: the first run of a row's face below the bar."""
    x = frame[0] + 4
    y = split_bar(image, frame)
    while y < frame[3] and pixel(image, x, y) != ROW_FACE:
        y += 1
    top = y
    while y < frame[3] and pixel(image, x, y) == ROW_FACE:
        y += 1
    if y - top < 4:
        raise Failure("the node at %s shows no input row" % (frame,))
    return (frame[0] + frame[2]) // 2, (top + y) // 2


def wire(display, main, start, end):
    """A wire dragged at a hand's pace: the canvas takes the drop only after it has seen the
    pointer move over the input."""
    display.run(["xdotool", "mousemove", "--window", main, str(start[0]), str(start[1])])
    display.run(["xdotool", "mousedown", "1"])
    for i in range(1, 9):
        display.run(["xdotool", "mousemove", "--window", main, str(start[0] + (end[0] - start[0]) * i // 8),
                     str(start[1] + (end[1] - start[1]) * i // 8)])
        # The hand's pace, not a wait for the program: the motions are spread as a person's are.
        time.sleep(0.1)
    # Released once the canvas has drawn the wire to the last place of the pointer.
    wait_for_still(display, main, "the dragged wire drawn to the input")
    display.run(["xdotool", "mouseup", "1"])


def preview_area(image, frame):
    """The part of the node that shows its output's preview: between the title bar and the
    output's name at the bottom of the preview, inside the node's sides."""
    x = frame[0] + 3
    y = frame[1] + 1
    while y < frame[3] and pixel(image, x, y) != BAR:
        y += 1
    while y < frame[3] and pixel(image, x, y) == BAR:
        y += 1
    return frame[0] + 8, y + 4, frame[2] - 8, split_bar(image, frame) - 22


def counts(image, area, colours, slack=10):
    """How many pixels of the area (left, top, right, bottom) are near each colour."""
    left, top, right, bottom = area
    return [count_near(image, (left, top, right + 1, bottom + 1), colour, slack) for colour in colours]


def check_texture(image, area, colour, what, untinted=True):
    """The preview in the area shows the checker tinted by the colour: both texels, tinted, each
    over a good part of the sphere as the repeated squares lie (a clamped texture shows one
    tone nearly everywhere), and (with `untinted`) no light texel left untinted where the tint
    changes it."""
    light, dark = tinted(LIGHT_TEXEL, colour), tinted(DARK_TEXEL, colour)
    wanted = [light, dark] + ([LIGHT_TEXEL] if untinted and not near(light, LIGHT_TEXEL, 30) else [])
    found = counts(image, area, wanted)
    if found[0] < 300 or found[1] < 300 or (len(found) > 2 and found[2] > 50):
        raise Failure("%s: the preview shows %d pixels of %s, %d of %s%s" % (
            what, found[0], light, found[1], dark, ", %d untinted" % found[2] if len(found) > 2 else ""))


def swatch(image, canvas):
    """The middle of the lowest colour swatch down the parameter editor's left side: a box of
    one colour, not the pane's, at least 20 pixels wide."""
    left = canvas[2] + 8
    background = pixel(image, left + 2, canvas[1] + 300)

    def swatch_colour(y):
        row = [pixel(image, x, y) for x in range(left, left + 40)]
        colours = {p: row.count(p) for p in row if p != background}
        colour = max(colours, key=colours.get) if colours else None
        return colour if colour and colours[colour] >= 20 else None
    runs, start, colour = [], None, None
    for y in range(canvas[1], min(image[1], canvas[1] + 400)):
        c = swatch_colour(y)
        if start is not None and c != colour:
            runs.append((start, y - 1, colour))
            start = None
        if c is not None and start is None:
            start, colour = y, c
    runs = [r for r in runs if 8 <= r[1] - r[0] <= 30]
    if not runs:
        raise Failure("the parameter editor shows no colour swatch")
    top, bottom, colour = runs[-1]
    xs = [x for x in range(left, left + 40) if pixel(image, x, (top + bottom) // 2) == colour]
    return (xs[0] + xs[-1]) // 2, (top + bottom) // 2


def channel_bars(display, main, canvas, name):
    """The colour's four channel sliders, r, g, b and a, the last four of the editor."""
    bars = slider_bars(shot(display, name, main), canvas[2] + 8)
    if len(bars) < 4:
        raise Failure("the parameter editor shows %d sliders, not the colour's four channels" % len(bars))
    return bars[-4:]


def type_value(display, main, bar, text):
    """The value typed into the text box beside the slider, replacing what it held."""
    click(display, main, bar[1] + 45, bar[2])
    display.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
    display.type(text)
    display.run(["xdotool", "key", "--clearmodifiers", "Return"])


def open_colour(display, main, canvas, at):
    """The multiply selected with a click on its preview, and its colour's channels opened from
    the swatch of its second input."""
    click(display, main, *at)
    def opened():
        image = shot(display, "selected", main)
        try:
            return channel_bars(display, main, canvas, "channels")
        except Failure:
            click(display, main, *swatch(image, canvas))
            raise
    return wait_for_check(opened)


def build_graph(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main = project_window(display, program, "untitled")
        canvas = wait_for_check(lambda: (dismiss_late_warnings(display),
                                         check_empty_canvas(display.screenshot("canvas", main)))[1])
        left, top, right, bottom = canvas
        drop_texture = (left + (right - left) * 3 // 10, top + (bottom - top) // 3)
        drop_multiply = (left + (right - left) * 7 // 10, top + (bottom - top) // 3)

        # The texture lookup is the first folder's second shader.
        rows = wait_for_check(lambda: shader_rows(shot(display, "toolbox", main), 0, left))
        drag_from_toolbox(display, main, (150, rows[1]), drop_texture)

        def node_at(point, name):
            image = shot(display, name, main)
            return image, frame_of(image, find_node(image, point, canvas))
        image, texture = wait_for_check(lambda: node_at(drop_texture, "texture"))

        # The colour multiply, in the last folder: the tree scrolled to its end, where that
        # folder's four shaders close the list, the multiply second of them.
        display.run(["xdotool", "mousemove", "--window", main, str(left // 2), str(rows[len(rows) // 2])])
        display.run(["xdotool", "click", "--repeat", "20", "--delay", "20", "5"])

        def scrolled():
            found = shader_rows(shot(display, "scrolled", main), 0, left)
            if found[-1] == rows[-1]:
                raise Failure("the toolbox tree did not scroll")
            return found
        scrolled_rows = wait_for_check(scrolled)
        drag_from_toolbox(display, main, (150, scrolled_rows[-3]), drop_multiply)
        image, multiply = wait_for_check(lambda: node_at(drop_multiply, "multiply"))
        if multiply[0] <= texture[2]:
            raise Failure("the dropped nodes overlap: %s and %s" % (texture, multiply))
        texture_preview, multiply_preview = preview_area(image, texture), preview_area(image, multiply)
        # Unwired, the multiply of two white colours previews plain white.
        check_texture(image, texture_preview, (1, 1, 1), "the texture lookup")
        if counts(image, multiply_preview, [DARK_TEXEL])[0] > 20:
            raise Failure("the unwired multiply already shows the texture")

        # The first press on a node that is not selected may only select it: a person selects
        # the texture lookup first, and drags the wire again when none was drawn.
        unselected = display.grab(main)
        click(display, main, (texture[0] + texture[2]) // 2, (texture_preview[1] + texture_preview[3]) // 2)
        wait_for_change(display, main, unselected, "the texture lookup drawn as selected")
        for attempt in range(3):
            wire(display, main, output_connector(image, texture), first_input_row(image, multiply))
            try:
                wait_for_check(lambda: check_texture(shot(display, "wired", main), multiply_preview, (1, 1, 1),
                                                     "the multiply wired to the texture"), 8 if attempt < 2 else 20)
                break
            except Failure:
                if attempt == 2:
                    raise

        # The colour: green and blue typed, red kept at 1.
        centre = ((multiply[0] + multiply[2]) // 2, multiply[1] + (multiply[3] - multiply[1]) // 3)
        red, green, blue, _ = open_colour(display, main, canvas, centre)
        type_value(display, main, green, "0.5")
        # The edit rebuilds the parameter editor's boxes: blue's box is clicked once the preview
        # shows the green edit.
        wait_for_check(lambda: check_texture(shot(display, "green_typed", main), multiply_preview, (1, 0.5, 1),
                                             "the multiply with its green typed"))
        type_value(display, main, blue, "0")

        def shows_tint():
            image = shot(display, "tinted", main)
            check_texture(image, multiply_preview, (1, 0.5, 0), "the multiply with its colour")
            check_texture(image, texture_preview, (1, 1, 1), "the texture lookup beside it")
        wait_for_check(shows_tint)

        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(program, "the program after the save question")
    finally:
        stop(program)


def edit(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    for entry in os.listdir(FIXTURE):
        shutil.copy(os.path.join(FIXTURE, entry), work)
    project = os.path.join(work, "tinted.xkvd")
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main = project_window(display, program, "untitled")

        # Opened through File > Open, which sizes the nodes to show their previews whole.
        open_through_menu(display, main, project)
        main = main_window(display, "tinted")

        def opened():
            image = shot(display, "opened", main)
            canvas = canvas_of(image)
            # The wire joins the two nodes into one drawn shape.
            boxes = node_boxes(image, canvas)
            if not boxes:
                raise Failure("the project shows no nodes")
            left, right = min(b[0] for b in boxes), max(b[2] for b in boxes)
            # The multiply's side of the canvas, the right half of the graph (the selected
            # node's outline is white too, so untinted texels are not counted there).
            side = ((left + right) // 2, canvas[1], canvas[2], canvas[3])
            check_texture(image, side, (1, 0.5, 0), "the opened project", untinted=False)
            sphere = positions_near(image, side, (255, 128, 0), 10)
            return canvas, side, sphere[len(sphere) // 2]
        canvas, side, centre = wait_for_check(opened)
        red, green, _, _ = open_colour(display, main, canvas, centre)

        def follows(colour, what):
            wait_for_check(lambda: check_texture(shot(display, what, main), side, colour, what, untinted=False))

        # Green's slider dragged from its middle (0.5) to a quarter along.
        width = green[1] - green[0] + 1
        ox, oy = origin(display, main)
        display.run(["xdotool"] + move_args(ox + green[0] + width // 2, oy + green[2]))
        # The pauses and the moves' pace are the hand's, not waits for the program.
        display.run(["xdotool", "sleep", "0.2", "mousedown", "1", "sleep", "0.2"])
        for step in range(1, 5):
            x = green[0] + width // 2 - (width // 4) * step // 4
            display.run(["xdotool"] + move_args(ox + x, oy + green[2]) + ["sleep", "0.1"])
        display.run(["xdotool", "mouseup", "1"])
        follows((1, 0.25, 0), "green_dragged")

        # Red typed.
        type_value(display, main, red, "0.5")
        follows((0.5, 0.25, 0), "red_typed")

        # Every step undone and redone, with the canvas holding the keyboard: a click on the
        # selected node keeps it selected.
        click(display, main, *centre)
        steps = [(1, 0.25, 0), (1, 0.5, 0)]
        for i, colour in enumerate(steps):
            display.key(main, "ctrl+z")
            follows(colour, "undone_%d" % (i + 1))
        for i, colour in enumerate([(1, 0.25, 0), (0.5, 0.25, 0)]):
            display.key(main, "ctrl+y")
            follows(colour, "redone_%d" % (i + 1))

        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(program, "the program after the save question")
    finally:
        stop(program)


def main():
    return run_person_test("zelvanvesk_shading_", ("program", "suppressions"),
                           {"build_graph": build_graph, "edit": edit}, choice="journey")

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
