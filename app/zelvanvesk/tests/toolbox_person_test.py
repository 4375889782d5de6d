#!/usr/bin/env python3
"""Uses the tree-view shader toolbox of the program zelvanvesk as a person would, on an X server
and window manager of its own, with an installation whose toolbox holds one palette "mine" of
two packaged shaders: finds the two shaders in the toolbox tree, double-clicks the first and
sees its node on the canvas (the palette pane beside the tree shows the palette's shaders), types a keyword into the search field and sees the other shader in
the result list, double-clicks it there and sees a second node, undoes both with Ctrl+Z, then
drags a shader from the tree onto the canvas and sees its node where it was dropped. Screenshots of a failing step stay in the output folder. Every wait is
bounded."""

import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (run_person_test, Failure, count_node_pixels, dismiss_late_warnings,  # noqa: E402
                         dismiss_startup_warnings, find_canvas, pixel, read_ppm, start_program, wait_for,
                         wait_for_check)

TOOLBOX = """<root>
  <graph_library file_name="mine.xkvd"/>
  <palette name="mine" collapsed="0">
    <palette_item type="node_class" node_class="Blend_pack"/>
    <palette_item type="node_class" node_class="Color_pack"/>
  </palette>
</root>
"""

# The toolbox's own graph library: two empty packaged graphs.
LIBRARY = """<root>
  <version major="2" minor="0"/>
  <ambrel name="Blend_pack"/>
  <ambrel name="Color_pack"/>
</root>
"""

WHITE = (255, 255, 255)


def is_shader_icon(p):
    """The red dot the tree draws for a shader without an icon of its own."""
    return p[0] > 180 and p[1] < 110 and p[2] < 110


def shader_rows(image, canvas):
    """The middle heights of the rows of the tree that show a shader, top to bottom."""
    rows, inside = [], None
    for y in range(0, canvas[3]):
        hit = any(is_shader_icon(pixel(image, x, y)) for x in range(tree_left(canvas) + 4, canvas[0] - 4, 2))
        if hit and inside is None:
            inside = y
        if not hit and inside is not None:
            rows.append(((inside + y) // 2, icon_x(image, canvas, (inside + y) // 2)))
            inside = None
    return rows


TREE_PANE_WIDTH = 360  # the tree-view pane's width on a first start


def tree_left(canvas):
    return max(0, canvas[0] - TREE_PANE_WIDTH)


def is_icon_colour(p):
    return max(p) - min(p) > 60


def count_icon_rows(image, left, right):
    """Runs of pixel rows that hold icon colours between the two columns."""
    count, inside = 0, False
    for y in range(image[1]):
        hit = any(is_icon_colour(pixel(image, x, y)) for x in range(left, right, 2))
        if hit and not inside:
            count += 1
        inside = hit
    return count


def icon_x(image, canvas, y):
    for x in range(tree_left(canvas) + 4, canvas[0] - 4):
        if is_shader_icon(pixel(image, x, y)):
            return x
    return 0


def white_runs(image, x, top, bottom):
    """The runs of white down one column, as (first, last) rows."""
    runs, start = [], None
    for y in range(top, bottom):
        white = pixel(image, x, y) == WHITE
        if white and start is None:
            start = y
        if not white and start is not None:
            runs.append((start, y - 1))
            start = None
    if start is not None:
        runs.append((start, bottom - 1))
    return runs


def find_search_field_and_results(image, canvas):
    """Down a column near the left edge of the toolbox pane the white areas are the search
    field (a short one) and, last and tall, the result list below it."""
    column = tree_left(canvas) + 40
    runs = [r for r in white_runs(image, column, 0, image[1]) if r[1] - r[0] >= 8]
    if len(runs) < 2 or runs[-1][1] - runs[-1][0] < 60 or runs[-2][1] - runs[-2][0] > 60:
        raise Failure("no search field above a result list down the toolbox pane: %s" % runs)
    return (column + 20, (runs[-2][0] + runs[-2][1]) // 2), runs[-1]


def result_row_count(image, results, width, canvas):
    """The rows of text in the result list: runs of lines holding dark pixels."""
    top, bottom = results
    rows, inside = 0, False
    for y in range(top, bottom + 1):
        dark = any(sum(pixel(image, x, y)) < 300 for x in range(tree_left(canvas) + 8, width - 8))
        if dark and not inside:
            rows += 1
        inside = dark
    return rows


def session(args, display, work):
    root = os.path.join(work, "install")
    for folder in ("bin/linux-x86-64", "bin/plugins", "data/textures", "data/shaders"):
        os.makedirs(os.path.join(root, folder))
    program = os.path.join(root, "bin", "linux-x86-64", "zelvanvesk")
    shutil.copy2(args.program, program)
    for name in ("font_sans_serif.dds", "font_courier.dds"):
        shutil.copy2(os.path.join(args.textures, name), os.path.join(root, "data", "textures", name))
    for name, text in (("vesk_toolbox.tbx", TOOLBOX), ("mine.xkvd", LIBRARY)):
        with open(os.path.join(root, "data", "shaders", name), "w") as f:
            f.write(text)
    home = os.path.join(work, "home")
    # The person has the palette pane shown, as the preferences keep it.
    user = os.path.join(home, ".zelvanimages", "zelvanvesk_se")
    os.makedirs(user)
    with open(os.path.join(user, "user_prefs.xml"), "w") as f:
        f.write('<root>\n  <setting name="show_toolbox" type="bool" value="true"/>\n'
                '  <setting name="toolbox_width" type="int" value="220"/>\n</root>\n')

    process = start_program(args, home, display, ["-no-splash"], "program.log", program)
    try:
        main = wait_for(lambda: process.poll() is None and display.windows("^zelvan vesk 1\\.1 - untitled$"),
                        "the window \"zelvan vesk 1.1 - untitled\"")[0]
        dismiss_startup_warnings(display)
        display.run(["xdotool", "windowactivate", "--sync", main])

        def double_click(x, y):
            display.run(["xdotool", "mousemove", "--window", main, str(x), str(y), "click", "--repeat", "2",
                         "--delay", "80", "1"])

        def look(name):
            dismiss_late_warnings(display)
            return read_ppm(display.screenshot(name, main))

        def seen(name):
            image = look(name)
            canvas = find_canvas(image)
            rows = shader_rows(image, canvas)
            if len(rows) != 2:
                raise Failure("the toolbox tree shows %d shaders, not the palette's two" % len(rows))
            return image, canvas, rows

        image, canvas, rows = wait_for_check(lambda: seen("toolbox"))
        # Left of the tree the palette pane lists the palettes with their shaders' icons: at
        # least the two of "mine".
        palette_icons = count_icon_rows(image, 0, tree_left(canvas) - 4)
        if palette_icons < 2:
            raise Failure("the palette pane shows %d rows of shader icons, not the palette's two" % palette_icons)
        inner = (canvas[0] + 2, canvas[1] + 2, canvas[2] - 2, canvas[3] - 2)
        field, results = find_search_field_and_results(image, canvas)
        if count_node_pixels(display.screenshot("empty", main), inner) != 0:
            raise Failure("the canvas of a new project is not empty")

        # A double-click on a shader of the tree makes its node on the canvas.
        y, x = rows[0]
        double_click(x + 30, y)
        first = wait_for(lambda: count_node_pixels(display.screenshot("tree_node", main), inner) > 500 and
                         count_node_pixels(display.screenshot("tree_node", main), inner),
                         "a node on the canvas after the double-click in the tree")

        # The search field finds the shader whose name holds the keyword.
        display.run(["xdotool", "mousemove", "--window", main, str(field[0]), str(field[1]), "click", "1"])
        display.type("color_pack")
        wait_for(lambda: result_row_count(look("searched"), results, canvas[0], canvas) == 1,
                 "one shader in the result list after typing \"color_pack\"")

        # A double-click on the result makes a second node beside the first.
        row_y = results[0] + 8
        double_click(tree_left(canvas) + 60, row_y)
        wait_for(lambda: count_node_pixels(display.screenshot("result_node", main), inner) > first + 500,
                 "a second node after the double-click on the result")

        # Each node was one undo step.
        display.key(main, "ctrl+z")
        display.key(main, "ctrl+z")
        wait_for(lambda: count_node_pixels(display.screenshot("undone", main), inner) == 0,
                 "the empty canvas after undoing both nodes")

        # A shader dragged from the tree and dropped on the canvas becomes a node there. The
        # pointer moves in small steps, as a hand does, so the toolkit sees a drag; every step
        # is bounded, so a drag that never ends fails the test instead of hanging it.
        y, x = rows[1]
        target_x, target_y = (canvas[0] * 3 + canvas[2]) // 4, (canvas[1] + canvas[3]) // 2
        display.run(["xdotool", "mousemove", "--window", main, str(x + 30), str(y)], timeout=10)
        display.run(["xdotool", "mousedown", "1"], timeout=10)
        for step in range(1, 21):
            display.run(["xdotool", "mousemove", "--window", main, str(x + 30 + (target_x - x - 30) * step // 20),
                         str(y + (target_y - y) * step // 20)], timeout=10)
            time.sleep(0.05)
        time.sleep(0.5)
        display.run(["xdotool", "mouseup", "1"], timeout=10)
        near = (max(inner[0], target_x - 150), max(inner[1], target_y - 150), min(inner[2], target_x + 150),
                min(inner[3], target_y + 150))
        wait_for(lambda: count_node_pixels(display.screenshot("dropped", main), near) > 500,
                 "a node where the shader was dropped")
        if process.poll() is not None:
            raise Failure("the program ended during the drag")
        display.key(main, "ctrl+z")
        wait_for(lambda: count_node_pixels(display.screenshot("drop_undone", main), inner) == 0,
                 "the empty canvas after undoing the drop")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    return run_person_test("zelvanvesk_toolbox_", ("program", "suppressions", "textures"), {"session": session})

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
