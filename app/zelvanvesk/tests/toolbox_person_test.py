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
from popup_menus import open_popup, program_windows  # noqa: E402
from person_test import (answer_file_dialog, count_node_pixels, dismiss_late_warnings,  # noqa: E402
                         dismiss_startup_warnings, end_cleanly, Failure, find_canvas, pixel, read_ppm,
                         run_person_test, start_program, stop, wait_for, wait_for_check)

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


def drag(display, window, start, end):
    """The pointer moves in small steps, as a hand does, so the toolkit sees a drag; every step
    is bounded, so a drag that never ends fails the test instead of hanging it."""
    display.run(["xdotool", "mousemove", "--window", window, str(start[0]), str(start[1])], timeout=10)
    display.run(["xdotool", "mousedown", "1"], timeout=10)
    # A list starts its drag only after a few moves over the pressed entry; the steps' pace is
    # the hand's, not a wait for the program.
    for nudge in range(1, 6):
        display.run(["xdotool", "mousemove", "--window", window, str(start[0] + 2 * nudge), str(start[1])],
                    timeout=10)
        time.sleep(0.1)
    for step in range(1, 21):
        display.run(["xdotool", "mousemove", "--window", window, str(start[0] + (end[0] - start[0]) * step // 20),
                     str(start[1] + (end[1] - start[1]) * step // 20)], timeout=10)
        time.sleep(0.05)
    # A slow program may start the drag only when the pointer is there already; the drag
    # looks for its target at the next moves.
    # The pauses are the hand's: the toolkit's drag answers the pointer over the target with a
    # cursor only, which a screenshot does not show, so there is nothing on the screen to wait for.
    for wiggle in (3, -3, 3, -3, 0):
        display.run(["xdotool", "mousemove", "--window", window, str(end[0] + wiggle), str(end[1])], timeout=10)
        time.sleep(0.15)
    time.sleep(0.3)
    display.run(["xdotool", "mouseup", "1"], timeout=10)


def install(args, work, prefs=""):
    """An installation whose toolbox holds the palette "mine", and a fresh user folder whose
    preferences show the palette pane; answers the program's and the home folder's paths."""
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
                '  <setting name="toolbox_width" type="int" value="220"/>\n' + prefs + '</root>\n')
    return program, home


def start_untitled(args, home, display, log, program):
    """The program started with a fresh project, once its window "untitled" is up, its start-up
    warnings closed and the window given focus; answers the process and the window. A program
    whose window does not come is stopped before the failure goes on."""
    process = start_program(args, home, display, ["-no-splash"], log, program)
    try:
        main = wait_for(lambda: process.poll() is None and display.windows("^zelvan vesk 1\\.1 - untitled$"),
                        "the window \"zelvan vesk 1.1 - untitled\"")[0]
        # The installation has no exporter plug-in: the editor warns of it once, after the
        # canvas's first frame, which a loaded machine draws well after the window is up. A
        # warning that comes only after the wait would sit modal over the next step.
        dismiss_startup_warnings(display, expected=1)
        display.run(["xdotool", "windowactivate", "--sync", main])
    except BaseException:
        stop(process)
        raise
    return process, main


def look(display, main, name):
    """The window as a person sees it once late warnings are closed; the screenshot is kept."""
    dismiss_late_warnings(display)
    return read_ppm(display.screenshot(name, main))


def session(args, display, work):
    program, home = install(args, work)

    process, main = start_untitled(args, home, display, "program.log", program)
    try:

        def double_click(x, y):
            display.run(["xdotool", "mousemove", "--window", main, str(x), str(y), "click", "--repeat", "2",
                         "--delay", "80", "1"])

        def look_at(name):
            return look(display, main, name)

        def seen(name):
            image = look_at(name)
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
        wait_for(lambda: result_row_count(look_at("searched"), results, canvas[0], canvas) == 1,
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

        # A shader dragged from the tree and dropped on the canvas becomes a node there.
        y, x = rows[1]
        target_x, target_y = (canvas[0] * 3 + canvas[2]) // 4, (canvas[1] + canvas[3]) // 2
        drag(display, main, (x + 30, y), (target_x, target_y))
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
        stop(process)


def has_text(image, canvas, y):
    """Whether the tree's row at height y shows dark (text) pixels."""
    return any(sum(pixel(image, x, yy)) < 300 for yy in (y - 2, y, y + 2)
               for x in range(tree_left(canvas) + 8, canvas[0] - 8, 2))


def is_editing(image, canvas, y):
    """Whether the tree's row at height y shows a name selected for editing (the selection's
    blue behind the text)."""
    return any(pixel(image, x, y)[2] > pixel(image, x, y)[0] + 100
               for x in range(tree_left(canvas) + 24, canvas[0] - 8, 2))


def is_class_icon(p):
    """The blue of the picture of an entry whose class the library knows (an entry without
    one shows the red no-shader picture)."""
    return p[2] > p[0] + 40


def blend_pack_icon(image, canvas):
    """The middle of the icon of "Blend_pack" in the palette pane, left of the tree: the palette
    "mine" comes last ("All" is collapsed), its first entry the one before its last."""
    runs, inside = [], None
    for y in range(image[1]):
        hit = any(is_class_icon(pixel(image, x, y)) for x in range(4, tree_left(canvas) - 8))
        if hit and inside is None:
            inside = y
        if not hit and inside is not None:
            runs.append((inside + y) // 2)
            inside = None
    if len(runs) < 2:
        raise Failure("the palette pane shows %d icons of known classes, not the palette's two" % len(runs))
    y = runs[-2]
    x = next(x for x in range(4, tree_left(canvas) - 8) if is_class_icon(pixel(image, x, y)))
    return x + 4, y


def folders(args, display, work):
    """A folder made in the tree with a copy of a shader, a node dragged from the palette and
    removed from the project again; after the program is ended and started again the folder
    and the palette are there as they were."""
    program, home = install(args, work, '  <setting name="on_project_node_deletion" type="string" '
                                         'value="Delete shader classes automatically"/>\n')

    def start(log):
        return start_untitled(args, home, display, log, program)

    def tree(main, name, count):
        image = look(display, main, name)
        canvas = find_canvas(image)
        rows = shader_rows(image, canvas)
        if len(rows) != count:
            raise Failure("the toolbox tree shows %d shaders, not %d" % (len(rows), count))
        return image, canvas, rows

    def menu_entry(main, x, y, downs, what):
        """Right-click, then the entry that many places down the menu, each key once the menu
        showed the one before; a menu that did not take the keys yet is closed and opened
        again."""
        for _ in range(3):
            popup = open_popup(display, main, (x, y))
            if not popup:
                continue
            if popup.walk(["Down"] * downs + ["Return"]):
                return
            display.run(["xdotool", "key", "--clearmodifiers", "Escape", "Escape"])
            wait_for(lambda: not (set(program_windows(display)) - popup.before), "the menu to close", 10)
        raise Failure("the menu of %s never took its keys" % what)

    process, main = start("first.log")
    try:
        image, canvas, rows = wait_for_check(lambda: tree(main, "toolbox", 2))
        inner = (canvas[0] + 2, canvas[1] + 2, canvas[2] - 2, canvas[3] - 2)
        step = rows[1][0] - rows[0][0]
        folder_row = rows[1][0] + step
        if has_text(image, canvas, folder_row):
            raise Failure("the tree shows a row below the palette's shaders before a folder was made")

        # "New folder" of the palette's folder makes "New_folder" inside it, below its shaders.
        menu_entry(main, rows[0][1] + 40, rows[0][0] - step, 1, "the folder \"mine\"")
        # The new folder's name comes up selected for editing; a person keeps it with Return.
        image = wait_for(lambda: (lambda i: i if has_text(i, canvas, folder_row) or is_editing(i, canvas, folder_row)
                                  else None)(look(display, main, "new_folder")), "the new folder in the tree")
        if is_editing(image, canvas, folder_row):
            display.run(["xdotool", "key", "--clearmodifiers", "Return"])
        wait_for(lambda: has_text(look(display, main, "new_folder"), canvas, folder_row), "the new folder's name kept")

        # "Copy" on the first shader, "Paste" on the new folder: the copy shows in the folder.
        menu_entry(main, rows[0][1] + 40, rows[0][0], 3, "the shader")
        menu_entry(main, rows[0][1] + 40, folder_row, 7, "the new folder")
        def pasted():
            try:
                return tree(main, "pasted", 3)
            except Failure:
                # A folder shows what it holds once it is opened.
                display.run(["xdotool", "mousemove", "--window", main, str(rows[0][1] + 40), str(folder_row),
                             "click", "1", "key", "--clearmodifiers", "shift+Right"])
                raise
        wait_for_check(pasted)

        # A palette entry dragged onto the canvas becomes a node there.
        image = look(display, main, "palettes")
        target = ((canvas[0] * 3 + canvas[2]) // 4, (canvas[1] + canvas[3]) // 2)
        drag(display, main, blend_pack_icon(image, canvas), target)
        wait_for(lambda: count_node_pixels(display.screenshot("dropped", main), inner) > 500,
                 "a node from the palette on the canvas")
        if process.poll() is not None:
            raise Failure("the program ended during the drag")

        # The project's shaders in the result list; the node's class removed from the project
        # takes the node with it, and one undo brings it back.
        _, results = find_search_field_and_results(image, canvas)
        field = find_search_field_and_results(image, canvas)[0]
        display.run(["xdotool", "mousemove", "--window", main, str(field[0]), str(field[1]), "click", "1"])
        display.type("[List current project's shaders]")
        wait_for(lambda: result_row_count(look(display, main, "project_shaders"), results, canvas[0], canvas) >= 1,
                 "the project's shader in the result list")
        menu_entry(main, tree_left(canvas) + 60, results[0] + 8, 1, "the project's shader")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the question before the removal")[0]
        display.key(question, "Return")
        wait_for(lambda: count_node_pixels(display.screenshot("removed", main), inner) == 0,
                 "the canvas without the removed node")
        display.key(main, "ctrl+z")
        wait_for(lambda: count_node_pixels(display.screenshot("back", main), inner) > 500,
                 "the node back after one undo")

        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(process, "the program after the save question")

        # Started again: the folder with its copy, and the palette with its icons.
        process, main = start("second.log")
        image, canvas, _ = wait_for_check(lambda: tree(main, "again", 3))
        if not has_text(image, canvas, folder_row):
            raise Failure("the new folder is gone after the start")
        if count_icon_rows(image, 0, tree_left(canvas) - 4) < 2:
            raise Failure("the palette pane lost the palette's shaders")
    finally:
        stop(process)


ADDED_SHADER = """shader Added_glow {
  input: Color tint = Color(1.0, 0.5, 0.0, 1.0);
  output: Color result;
  void main() { result = tint; }
};
"""


def add_shaders(args, display, work):
    """File > "Add shader(s)..." through the file chooser: the shader of the chosen file is
    found by the toolbox's search and makes a node on the canvas, the user's toolbox keeps its
    file, and after the next start the search finds it again."""
    program, home = install(args, work)
    # On the shader path, so the toolbox names it relative to it.
    shader_file = os.path.join(work, "install", "data", "shaders", "added_glow.kvd")
    with open(shader_file, "w") as f:
        f.write(ADDED_SHADER)

    def start(log):
        return start_untitled(args, home, display, log, program)

    def tree(main, name):
        image = look(display, main, name)
        canvas = find_canvas(image)
        rows = shader_rows(image, canvas)
        if len(rows) != 2:
            raise Failure("the toolbox tree shows %d shaders, not the palette's two" % len(rows))
        return image, canvas

    def search(main, image, canvas, name, count):
        """The keyword typed into the search field afresh; the result list shows that many rows."""
        field, results = find_search_field_and_results(image, canvas)
        display.run(["xdotool", "mousemove", "--window", main, str(field[0]), str(field[1]), "click", "1"])
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"])
        display.type("added_glow")
        wait_for(lambda: result_row_count(look(display, main, name), results, canvas[0], canvas) == count,
                 "%d shader(s) in the result list after typing \"added_glow\"" % count)
        return results

    process, main = start("first.log")
    try:
        image, canvas = wait_for_check(lambda: tree(main, "toolbox"))
        inner = (canvas[0] + 2, canvas[1] + 2, canvas[2] - 2, canvas[3] - 2)
        # File > "Add shader(s)...": the menu opened with the keyboard, the sixth entry taken.
        dismiss_late_warnings(display)
        closed = read_ppm(display.screenshot("menus_closed"))[2]
        display.key(main, "alt+f")
        wait_for(lambda: read_ppm(display.screenshot("file_menu"))[2] != closed, "the File menu to open", 20)
        display.run(["xdotool", "key", "--clearmodifiers"] + ["Down"] * 5 + ["Return"])
        answer_file_dialog(display, "Choose a Korvid file", shader_file, True)

        # Once the chooser took the file, the toolbox's search finds its shader.
        results = search(main, image, canvas, "added", 1)
        # The added shader makes a node as any other of the toolbox does.
        display.run(["xdotool", "mousemove", "--window", main, str(tree_left(canvas) + 60), str(results[0] + 8),
                     "click", "--repeat", "2", "--delay", "80", "1"])
        wait_for(lambda: count_node_pixels(display.screenshot("added_node", main), inner) > 500,
                 "a node of the added shader after the double-click on the result")

        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(process, "the program after the save question")
        library = os.path.join(home, ".zelvanimages", "zelvanvesk_se", "user_toolbox.xkvd")
        with open(library) as f:
            kept = f.read()
        if '<korvid_code file_name="added_glow.kvd"/>' not in kept:
            raise Failure("the user's toolbox library does not name the added file:\n" + kept)

        # Started again: the search finds the added shader.
        process, main = start("second.log")
        image, canvas = wait_for_check(lambda: tree(main, "again"))
        search(main, image, canvas, "again_found", 1)
        display.key(main, "alt+F4")
        end_cleanly(process, "the program at its second exit")
    finally:
        stop(process)


def main():
    return run_person_test("zelvanvesk_toolbox_", ("program", "suppressions", "textures"),
                           {"session": session, "folders": folders, "add": add_shaders}, choice="part")

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
