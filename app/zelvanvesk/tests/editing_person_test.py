#!/usr/bin/env python3
"""Editing journeys through the program zelvanvesk as a person makes them, on an X server and
window manager of its own. Each journey is one test (--journey):

failed_open: the sample project opened through File > Open, then a truncated project file: the
error window names the file, and once it is closed the sample project is still the open one,
under its name, with every node shown.

paste: an Ambrel made from the canvas popup, selected, copied and pasted: the copy lands right
beside the original, in view; a second paste lands beside the first, all three in a row.

material: a material made from an empty project ("Create new Material"), maximized, a constant
colour made inside it from its popup, undone and redone with the view staying inside the
material, and wired into its component "surface": the material's own preview, black before,
shows the colour.

bsdf_material: the dialog "Create Material" offers the BSDFs the program ships, Phong first, and
names the material after the one chosen; another chosen in the drop-down renames it, and the
saved material holds that BSDF as its component "surface_bsdf".

keyboard: a texture lookup chosen on the canvas; Tab goes on to the parameter editor's first
field, where a red picture is named and Return pressed: the node's preview turns red with no
move of the pointer. Shift+Tab goes back to the canvas, whose Delete takes the node away.

first_click: a node made by a double-click in the toolbox tree, selected; the first click on the
empty canvas afterwards clears the selection.

diamond: a project of 30 add nodes in a diamond, each showing its preview, opened from the
command line: the window paints the canvas and the nodes' frames while the previews' programs
are still being built, and later shows every preview.

Screenshots of a failing step stay in the output folder. Every wait is bounded."""

import os
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixel_search import count_near, flags_near  # noqa: E402
from person_test import (answer_file_dialog, canvas_like, copy_text, dismiss_late_warnings, dismiss_startup_warnings,  # noqa: E402
                         end_cleanly, Failure, open_through_menu, paste as person_paste, pixel, read_ppm, run_person_test, start_program, stop, wait_for,
                         wait_for_check)
from journeys_person_test import check_every_node_shown, main_window, SAMPLE_NODES, shader_rows  # noqa: E402
from graph_person_test import canvas_shot  # noqa: E402
from pointer import move_args  # noqa: E402
from popup_menus import open_popup, program_windows  # noqa: E402
from popup_person_test import (open_empty_canvas, PACKAGED_BAR, popup_choose_first, popup_walk,  # noqa: E402
                               wait_settled)
from wiring_person_test import connector_below  # noqa: E402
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


MATERIAL_BAR = (204, 217, 204)  # the title bar of a material and the header of its components
SOURCE_BAR = (255, 255, 204)    # the title bar of a node of a shader's source


def near(p, colour, slack=6):
    return all(abs(int(c) - int(w)) <= slack for c, w in zip(p, colour))


def first_down(image, x, top, bottom, colour):
    """The first row down the column from top that shows the colour; None without one."""
    for y in range(top, bottom):
        if near(pixel(image, x, y), colour):
            return y
    return None


def run_right(image, x, y, colour):
    """The last x of the colour's run along the row from x."""
    while x + 1 < image[0] and near(pixel(image, x + 1, y), colour):
        x += 1
    return x


def run_down(image, x, y, colour):
    while y + 1 < image[1] and near(pixel(image, x, y + 1), colour):
        y += 1
    return y


def material(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main, canvas = open_empty_canvas(display)
        left, top, right, bottom = canvas
        centre = ((left + right) // 2, (top + bottom) // 2)
        # The empty canvas's popup: "Create new Ambrel", then "Create new Material".
        popup_walk(display, main, centre, ["Down", "Down"], "Mat", "the dialog \"Create Material\"")

        def material_title(name):
            image = canvas_shot(display, main, name)
            y = first_down(image, centre[0], top, bottom, MATERIAL_BAR)
            if y is None:
                return None
            # A title bar is a fifth of a unit high; its buttons begin 0.3 units before its end.
            end = run_right(image, centre[0], y + 2, MATERIAL_BAR)
            return y, end, (run_down(image, end - 2, y, MATERIAL_BAR) - y + 1) / 0.2
        bar_top, bar_end, unit = wait_settled(lambda: material_title("material"), "the new material", 20)
        maximize = (bar_end + int(0.2 * unit), bar_top + int(0.1 * unit))
        display.run(["xdotool"] + move_args(maximize[0], maximize[1], main) + ["click", "1"])

        def maximized():
            image = canvas_shot(display, main, "maximized")
            y = first_down(image, centre[0], top, top + 40, MATERIAL_BAR)
            return y is not None and run_right(image, centre[0], y + 2, MATERIAL_BAR) > right - 60
        wait_for(maximized, "the material maximized over the canvas", 20)

        # A constant colour inside the material, from the popup there: past "Create new Ambrel"
        # and "Create new Material", the toolbox's first folder, "samples", opened, and that
        # one's first shader, "Sample_constant_color", under the cursor.
        at = (left + (right - left) // 3, centre[1])
        choose_from_popup(display, main, at, ["Down", "Down", "Down", "Right", "Return"], "inside the material")

        def inner_node(name):
            """The node's bars down the middle column: its title (broken by the title's
            letters), the bar between its outputs and inputs, and its last bar."""
            image = canvas_shot(display, main, name)
            runs = []
            for y in range(top + int(0.3 * unit), bottom):
                if near(pixel(image, at[0], y), SOURCE_BAR):
                    if runs and y - runs[-1][1] <= 16:
                        runs[-1][1] = y
                    else:
                        runs.append([y, y])
            return (image, runs[1][0]) if len(runs) >= 3 else None
        wait_settled(lambda: (lambda found: found and found[1])(inner_node("inner_node")),
                     "the constant colour's node", 20)
        # Undo takes the node away and the view stays inside the material, its frame and panel
        # with it; redo brings the node back there.
        display.key(main, "ctrl+z")
        wait_for(lambda: inner_node("undone") is None and maximized(),
                 "the node undone inside the material, still maximized", 20)
        display.key(main, "ctrl+y")
        wait_settled(lambda: (lambda found: found and found[1])(inner_node("redone")), "the node redone", 20)
        if not maximized():
            raise Failure("the material is no longer maximized after redo")
        image, split = inner_node("before_wire")
        # A closed node is two units wide; its one output's connector is at its right end, just
        # above the bar.
        node_right = run_right(image, at[0], split + 2, SOURCE_BAR)
        node_left = node_right
        while near(pixel(image, node_left - 1, split + 2), SOURCE_BAR):
            node_left -= 1
        inner_unit = (node_right - node_left) / 2.0
        output = connector_below(image, node_right - int(0.05 * inner_unit), split - int(0.4 * inner_unit), split)

        # The panel "Material Components" at the right: its header, then the row "surface" with
        # its connector at the row's left end.
        # Units of the maximized view, from its title bar's height.
        title_top = first_down(image, centre[0], top, top + 40, MATERIAL_BAR)
        title_bottom = run_down(image, right - 70, title_top, MATERIAL_BAR)
        unit = (title_bottom - title_top + 1) / 0.2
        header = None
        for x in range(right - 5, centre[0], -1):
            y = first_down(image, x, title_bottom + 2, centre[1], MATERIAL_BAR)
            if y is None and header:
                break
            if y is not None:
                header = (x, y)
        if header is None:
            raise Failure("the maximized material shows no panel of its components")
        header_bottom = run_down(image, header[0] + 3, header[1], MATERIAL_BAR)
        surface = connector_below(image, header[0] + int(0.055 * unit) + 1, header_bottom + 1,
                                  header_bottom + int(0.3 * unit))
        display.run(["xdotool"] + move_args(output[0], output[1], main) + ["mousedown", "1"])
        for i in range(1, 9):
            display.run(["xdotool", "mousemove", "--window", main, str(output[0] + (surface[0] - output[0]) * i // 8),
                         str(output[1] + (surface[1] - output[1]) * i // 8)])
        display.screenshot("dragging", main)
        display.run(["xdotool", "mouseup", "1"])

        def coloured_preview():
            shot = canvas_shot(display, main, "wired")
            # The material's own preview, above its components, shows the constant colour's
            # orange where its sample object was black.
            for y in range(title_bottom + 2, header[1], 2):
                for x in range(header[0], right - 2, 2):
                    r, g, b = pixel(shot, x, y)[:3]
                    if r > 100 and r - b > 60:
                        return (x, y)
            return None
        if coloured_preview():
            raise Failure("the material's preview shows the constant colour before the wire")
        wait_for(coloured_preview, "the material's surface preview in the constant colour", 30)
        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(program, "the program after the material")
    finally:
        stop(program)


def choose_from_popup(display, main, at, keys, where):
    """A right click at the point and the keys that choose an entry, each once the menu showed
    the one before; a popup that was slow to take the keys is closed and opened again."""
    for _ in range(3):
        popup = open_popup(display, main, at)
        if not popup:
            continue
        if popup.walk(keys):
            return
        display.run(["xdotool", "key", "--clearmodifiers", "Escape", "Escape", "Escape"])
        wait_for(lambda: not (set(program_windows(display)) - popup.before), "the popup to close", 10)
    raise Failure("the popup %s never took the keys %s" % (where, " ".join(keys)))


def field_text(display, dialog):
    """The text of the field that has the keyboard, as a person copies it."""
    return copy_text(display, dialog).strip()


def bsdf_material(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "bsdf.xkvd")
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main, canvas = open_empty_canvas(display)
        left, top, right, bottom = canvas
        centre = ((left + right) // 2, (top + bottom) // 2)
        choose_from_popup(display, main, centre, ["Down", "Down", "Return"], "on the empty canvas")
        dialog = wait_for(lambda: display.windows("^zelvan vesk$"), "the dialog \"Create Material\"", 10)[0]
        display.screenshot("create_material", dialog)
        # The shipped BSDFs are offered, Phong chosen first, and the name follows the choice.
        name = wait_for(lambda: field_text(display, dialog), "the name field's text", 10)
        if name != "Phong_material":
            raise Failure("the new material is called \"%s\", not after the Phong BSDF the dialog "
                          "should have chosen" % name)
        # Tab to the drop-down; the entry above "Phong" is "Lambert".
        display.run(["xdotool", "key", "--clearmodifiers", "Tab", "Up"])
        display.run(["xdotool", "key", "--clearmodifiers", "shift+Tab"])

        def renamed():
            return field_text(display, dialog) == "Lambert_material"
        wait_for(renamed, "the name to follow the BSDF \"Lambert\" chosen in the drop-down", 10)
        display.run(["xdotool", "key", "--clearmodifiers", "Return"])
        wait_for(lambda: not display.windows("^zelvan vesk$"), "the dialog to close")
        wait_for(lambda: display.windows("^zelvan vesk 1\\.1 - untitled\\*?$"), "the main window again")
        display.key(main, "ctrl+s")
        answer_file_dialog(display, "Save a project", project, False)
        wait_for(lambda: display.windows("^zelvan vesk 1\\.1 - bsdf$"), "the title to name the saved project")
        with open(project) as f:
            saved = f.read()
        # The material holds its BSDF as its "surface_bsdf" component.
        start = saved.find(' name="Lambert_material">')
        inner = saved[start:saved.find("</", start)] if start >= 0 else ""
        if '<node name="surface_bsdf" class="Bsdf_lambert"' not in inner:
            raise Failure("the saved material holds no Lambert BSDF as its surface_bsdf:\n" + saved)
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after the BSDF material")
    finally:
        stop(program)


TEXTURED = """<root>
  <version major="2" minor="0"/>
  <korvid_code intrinsic_nodes="true"/>
  <korvid_code file_name="vesk_toolbox.kvd"/>
  <node name="pattern" class="Texture_lookup_2d">
    <gui_data position="0 0"/>
  </node>
</root>
"""


def red_pixels(image, region):
    left, top, right, bottom = region
    return sum(1 for y in range(top, bottom, 2) for x in range(left, right, 2)
               if (lambda p: p[0] > 200 and p[1] < 60 and p[2] < 60)(pixel(image, x, y)))


def canvas_beside_node(image):
    """The canvas's bounds when a framed node covers most of it: the widest run of canvas greys
    along a row just below its top, followed up and down its left edge."""
    width, height, _ = image
    for row in range(30, height // 4, 4):
        runs, start = [], None
        for x in range(width + 1):
            inside = x < width and canvas_like(pixel(image, x, row))
            if inside and start is None:
                start = x
            if not inside and start is not None:
                runs.append((start, x))
                start = None
        if not runs:
            continue
        left, right = max(runs, key=lambda r: r[1] - r[0])
        if right - left < 400:
            continue
        top = bottom = row
        while top > 0 and canvas_like(pixel(image, left + 3, top - 1)):
            top -= 1
        while bottom < height - 1 and canvas_like(pixel(image, left + 3, bottom + 1)):
            bottom += 1
        if bottom - top >= 400:
            return left, top, right, bottom
    raise Failure("no graph canvas around the framed node")


def keyboard(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "textured.xkvd")
    with open(project, "w") as f:
        f.write(TEXTURED)
    red = os.path.join(work, "red.png")
    subprocess.run(["convert", "-size", "32x32", "xc:#ff0000", "-define", "png:color-type=2", "PNG24:" + red],
                   check=True, timeout=30)
    program = start_program(args, home, display, ["-no-splash", project], "program.log")
    try:
        main_window(display, "textured")
        dismiss_startup_warnings(display)
        main = main_window(display, "textured")
        display.run(["xdotool", "windowactivate", "--sync", main])
        # The node framed in the view and chosen with a click: the canvas has the keyboard.
        display.key(main, "a")
        canvas = wait_for_check(lambda: (dismiss_late_warnings(display),
                                         canvas_beside_node(canvas_shot(display, main, "framed")))[1])
        left, top, right, bottom = canvas
        centre = ((left + right) // 2, (top + bottom) // 2)
        display.run(["xdotool"] + move_args(centre[0], centre[1], main) + ["click", "1"])
        wait_for(lambda: white_pixels(canvas_shot(display, main, "selected"), canvas) > 50,
                 "the node outlined as selected", 20)
        if red_pixels(canvas_shot(display, main, "before"), canvas):
            raise Failure("the preview is red before the red texture was chosen")
        # Tab leaves the canvas for the parameter editor's first field, the node's texture,
        # where the red picture is named; its preview shows it with no move of the pointer.
        # The keys reach the program in the order they are sent: the field has the keyboard
        # before the keys that replace its text.
        display.run(["xdotool", "key", "--clearmodifiers", "Tab"])
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
        person_paste(display, red)
        display.run(["xdotool", "key", "--clearmodifiers", "Return"])
        wait_for(lambda: red_pixels(canvas_shot(display, main, "red"), canvas) > 400,
                 "Tab to the texture field, and the texture named there in the node's preview", 20)
        # Shift+Tab goes back to the canvas, whose Delete takes the selected node away.
        display.run(["xdotool", "key", "--clearmodifiers", "shift+Tab"])
        display.run(["xdotool", "key", "--clearmodifiers", "Delete"])
        wait_for(lambda: red_pixels(canvas_shot(display, main, "deleted"), canvas) == 0 and
                 white_pixels(canvas_shot(display, main, "deleted"), canvas) == 0,
                 "Shift+Tab back to the canvas, and Delete there to take the node away", 20)
        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(program, "the program after the keyboard journey")
    finally:
        stop(program)


def white_pixels(image, region):
    """The pure white pixels of the region: the outline of the selected nodes."""
    left, top, right, bottom = region
    return sum(1 for y in range(top, bottom, 2) for x in range(left, right, 2) if pixel(image, x, y)[:3] == (255, 255, 255))


def first_click(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main, canvas = open_empty_canvas(display)
        left, top, right, bottom = canvas
        inner = (left + 2, top + 2, right - 2, bottom - 2)
        # A double-click on the toolbox's first shader makes its node, selected, at the
        # canvas's middle.
        tree = shader_rows(canvas_shot(display, main, "toolbox"), 0, left - 4)
        if not tree:
            raise Failure("the toolbox shows no shader")
        display.run(["xdotool"] + move_args(110, tree[0], main) + ["click", "--repeat", "2", "--delay", "80", "1"])
        wait_for(lambda: white_pixels(canvas_shot(display, main, "made"), inner) > 50,
                 "the new node, outlined as selected", 20)
        # The first click on the empty canvas beside it clears the selection.
        display.run(["xdotool"] + move_args(left + 20, bottom - 20, main) + ["click", "1"])
        wait_for(lambda: white_pixels(canvas_shot(display, main, "clicked"), inner) == 0,
                 "the first click beside the node to clear the selection", 20)
        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.key(question, "alt+n")
        end_cleanly(program, "the program after the click")
    finally:
        stop(program)


# Layers of the diamond; each node adds two of the layer above, so the top node reaches all.
DIAMOND_LAYERS = (1, 2, 3, 4, 5, 5, 4, 3, 2, 1)


def diamond_project():
    nodes = []
    for layer, count in enumerate(DIAMOND_LAYERS):
        for i in range(count):
            if layer == 0:
                inputs = '<input name="left" value="0.2 0.1 0.05"/><input name="right" value="0.1 0.1 0.1"/>'
            else:
                above = DIAMOND_LAYERS[layer - 1]
                widening = count > above
                first = max(0, i - 1) if widening else i
                second = min(i, above - 1) if widening else i + 1
                inputs = "".join('<input name="%s"><attachment target_name="result" target_node="n_%d_%d"/></input>' %
                                 (side, layer - 1, parent) for side, parent in (("left", first), ("right", second)))
            nodes.append('<node name="n_%d_%d" class="Math_float3_add">%s<gui_data position="%g %g"><preview_data>'
                         '<preview_data_element name="result" type_name="float3" show_preview="true"/>'
                         '</preview_data></gui_data></node>' % (layer, i, inputs, 4 * i - 2 * count, -4 * layer))
    return ('<root><version major="2" minor="0"/><korvid_code intrinsic_nodes="true"/>%s</root>\n' %
            "".join(nodes))


# A drawn preview covers its row's fill; a preview still to be drawn shows a block of it.
ROW_FILL = (230, 230, 230)
# The title bars of shader nodes.
TITLE_BAR = (255, 255, 204)


def pending_previews(image, region):
    """The blocks of row fill as large as a preview's frame: previews not drawn yet. The strips of
    it that drawn nodes keep beside their previews are far smaller."""
    flags, span, left, top = flags_near(image, region, [ROW_FILL], 1)
    rows = len(flags) // span if span else 0
    seen = bytearray(len(flags))
    blocks = 0
    at = flags.find(1)
    while at >= 0:
        if not seen[at]:
            seen[at] = 1
            pending, size = [at], 0
            while pending:
                i = pending.pop()
                size += 1
                x, y = i % span, i // span
                for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                    n = ny * span + nx
                    if 0 <= nx < span and 0 <= ny < rows and flags[n] and not seen[n]:
                        seen[n] = 1
                        pending.append(n)
            if size >= 400:
                blocks += 1
        at = flags.find(1, at + 1)
    return blocks


def diamond(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "diamond.xkvd")
    with open(project, "w") as f:
        f.write(diamond_project())
    nodes = sum(DIAMOND_LAYERS)
    program = start_program(args, home, display, ["-no-splash", project], "program.log")
    try:
        main = main_window(display, "diamond")

        # Looked at as often as the screen can be read from the moment the window has the
        # project: the first look that shows the nodes' frames must come while some of their
        # previews are still to be drawn. Warnings that come meanwhile are closed as they come.
        def framed():
            dismiss_late_warnings(display)
            image = read_ppm(display.screenshot("opening", main))
            try:
                region = canvas_beside_node(image)
            except Failure:
                return None
            if count_near(image, region, TITLE_BAR, 1) < nodes * 40:
                return None
            return region, pending_previews(image, region)
        region, pending = wait_for(framed, "the canvas to show the nodes of the diamond", 60)
        if pending == 0:
            raise Failure("the window first showed the diamond with every preview drawn: it did not paint while "
                          "their programs were built")
        dismiss_startup_warnings(display)
        main = main_window(display, "diamond")

        def all_drawn():
            dismiss_late_warnings(display)
            image = read_ppm(display.screenshot("drawn", main))
            return count_near(image, region, TITLE_BAR, 1) >= nodes * 40 and pending_previews(image, region) == 0
        wait_for(all_drawn, "every preview of the diamond to be drawn", 60)
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after the diamond")
    finally:
        stop(program)


def main():
    return run_person_test("zelvanvesk_editing_", ("program", "suppressions", "sample-project"),
                           {"failed_open": failed_open, "paste": paste, "material": material,
                            "bsdf_material": bsdf_material, "first_click": first_click, "keyboard": keyboard,
                            "diamond": diamond},
                           choice="journey")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
