#!/usr/bin/env python3
"""Journeys through the program zelvanvesk as a person makes them, on an X server and window
manager of its own. Each journey is one test (--journey):

first_start: a fresh user folder. The main window opens, the toolbox lists the sample shaders
of the installation's default toolbox, the canvas is empty, and the log window (read through
the clipboard, as a person would copy it) holds no error: the graphics check, whose errors
would greet the person in a warning, finds what the previews need.

bad_input: a truncated project file, a project whose classes are missing and a project whose
shader file is not valid UTF-8 are opened through File > Open. Each gets an error window that
names what is wrong (for the shader, its file and the byte's line and column), the program
keeps running and opens a sound project afterwards, and no file of the user's is changed.

reopen: the sample project, a node deleted (undone and redone), saved, the program closed
and started again, and the project opened from the recent-projects menu: the same graph,
parameters and previews.

code_node: a code node's source edited in the built-in code editor: a syntax error gets an error
window naming the file and line and marks the node broken (its code view marks the error line
instead of the program's statement, its preview no longer shows the shader), and the fixed source
is taken without an error, the mark gone and the preview in the new colour.

sample_project: the installed sample project opened from the command line and through File >
Open shows every node in its view.

Screenshots of a failing step stay in the output folder. Every wait is bounded."""

import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (open_through_menu, canvas_like, check_empty_canvas, copy_text,  # noqa: E402
                         dismiss_late_warnings, dismiss_startup_warnings, end_cleanly, Failure,
                         find_canvas, pixel, read_ppm, run_person_test, start_program, stop,
                         wait_for, wait_for_check, wait_for_still)
from popup_menus import Popup, program_windows  # noqa: E402
from pixel_search import count_changed, grey_flags, positions_near  # noqa: E402
from pointer import move_args  # noqa: E402

# A clean start reports no error: the graphics check finds both Cg profiles.
EXPECTED_ERRORS = []
# The shaders of the default toolbox's first folder, "samples", in their order.
SAMPLES = ["Sample_constant_color", "Texture_lookup_2d", "Illumination_phong", "Sample_textured_phong",
           "Sample_point_light", "Sample_sky"]


def main_window(display, title="untitled"):
    return wait_for(lambda: display.windows("^zelvan vesk 1\\.1 - %s$" % title), "the window \"%s\"" % title)[0]


def is_icon_red(p):
    """The toolbox's round shader icon: a strong red."""
    return p[0] > 180 and p[1] < 110 and p[2] < 110


def shader_rows(image, left, right):
    """The rows of the toolbox tree that show a shader icon: the centre of each run of rows
    whose pixels hold the icon's red, top down."""
    width, height, _ = image
    rows, start = [], None
    for y in range(height):
        red = any(is_icon_red(pixel(image, x, y)) for x in range(left, right))
        if red and start is None:
            start = y
        if not red and start is not None:
            rows.append((start + y) // 2)
            start = None
    return rows


def first_start(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main = wait_for(lambda: program.poll() is None and display.windows("^zelvan vesk 1\\.1 - untitled$"),
                        "the window \"zelvan vesk 1.1 - untitled\"")[0]
        dismiss_startup_warnings(display)
        main = main_window(display)
        display.run(["xdotool", "windowactivate", "--sync", main])
        canvas = wait_for_check(
            lambda: (dismiss_late_warnings(display), check_empty_canvas(display.screenshot("canvas", main)))[1])

        # The toolbox pane left of the canvas: one icon per shader row. The first folder holds
        # the six samples, so the first six icons come in even steps, and the tree goes on
        # with the other folders' shaders below them.
        dismiss_late_warnings(display)
        image = read_ppm(display.screenshot("toolbox", main))
        rows = shader_rows(image, 0, canvas[0])
        if len(rows) < len(SAMPLES) + 4:
            raise Failure("the toolbox shows %d shaders, not the %d samples and the default toolbox's other "
                          "shaders" % (len(rows), len(SAMPLES)))
        steps = {rows[i + 1] - rows[i] for i in range(len(SAMPLES) - 1)}
        if len(steps) != 1 and max(steps) - min(steps) > 1:
            raise Failure("the first folder's shaders are not on consecutive rows: %s" % rows[:len(SAMPLES)])
        if rows[len(SAMPLES)] - rows[len(SAMPLES) - 1] <= max(steps) + 1:
            raise Failure("no folder row follows the six samples: %s" % rows[:len(SAMPLES) + 1])

        def open_log_window():
            # A warning that comes late holds the keys until a person closes it.
            dismiss_late_warnings(display)
            display.key(main, "ctrl+alt+l")
            return wait_for(lambda: display.windows("^Log Window$"), "the log window", 10)[0]
        log = wait_for_check(open_log_window)
        text = wait_for(lambda: copy_text(display, log), "the log window's text")
        errors = [line for line in text.splitlines() if line.startswith("Error")]
        if errors != EXPECTED_ERRORS:
            raise Failure("the log window shows these errors:\n%s\n(expected none)\n%s"
                          % ("\n".join(errors), text))
        for line in ("No graph library present, adding default toolbox file 'vesk_toolbox.tbx'...",):
            if line not in text.splitlines():
                raise Failure("the log window does not say \"%s\":\n%s" % (line, text))
        display.key(log, "alt+F4")
        wait_for(lambda: not display.windows("^Log Window$"), "the log window to close")

        display.key(main, "alt+F4")
        end_cleanly(program, "the program after closing an unchanged project")
    finally:
        stop(program)


# The top-level nodes of the sample project.
SAMPLE_NODES = 7


def node_boxes(image, region, step=2):
    """The nodes drawn on the canvas region as bounding boxes (left, top, right, bottom): the
    connected runs of pixels that are neither the canvas's background nor its grid, sampled every
    `step` pixels. Nodes closer than a step count as one."""
    left, top, right, bottom = region
    columns, rows = (right - left) // step, (bottom - top) // step
    # The canvas's greys, as canvas_like tells them.
    flags, span, _, _ = grey_flags(image, region, 150, 200)
    inside = [[not flags[r * step * span + c * step] for c in range(columns)] for r in range(rows)]
    boxes = []
    for r0 in range(rows):
        for c0 in range(columns):
            if not inside[r0][c0]:
                continue
            inside[r0][c0] = False
            pending, box, count = [(r0, c0)], [c0, r0, c0, r0], 0
            while pending:
                r, c = pending.pop()
                count += 1
                box = [min(box[0], c), min(box[1], r), max(box[2], c), max(box[3], r)]
                for nr, nc in ((r - 1, c), (r + 1, c), (r, c - 1), (r, c + 1)):
                    if 0 <= nr < rows and 0 <= nc < columns and inside[nr][nc]:
                        inside[nr][nc] = False
                        pending.append((nr, nc))
            # A node is larger than a stray pixel of a grid crossing.
            if count >= 40:
                boxes.append((left + box[0] * step, top + box[1] * step, left + box[2] * step, top + box[3] * step))
    return sorted(boxes, key=lambda b: (b[1] // 40, b[0]))


def canvas_of(image):
    """The canvas region of a window whose nodes may cover its middle: found along a row near
    its top, then followed down its left edge."""
    left, top, right, bottom = find_canvas(image, image[1] // 16)
    while bottom < image[1] - 1 and canvas_like(pixel(image, left + 3, bottom + 1)):
        bottom += 1
    return left, top, right, bottom


def window_origin(display, window):
    """Where the window's screenshot begins on the screen."""
    geometry = display.run(["xdotool", "getwindowgeometry", window])
    return tuple(int(v) for v in geometry.split("Position:")[1].split()[0].split(","))


def check_every_node_shown(image, count, what):
    """The view frames the whole graph: `count` separate nodes, none cut by the canvas's edge.
    Returns the canvas region and the boxes."""
    region = canvas_of(image)
    boxes = node_boxes(image, region)
    if len(boxes) != count:
        raise Failure("%s shows %d nodes, not %d: %s" % (what, len(boxes), count, boxes))
    left, top, right, bottom = region
    for box in boxes:
        if box[0] <= left + 2 or box[1] <= top + 2 or box[2] >= right - 3 or box[3] >= bottom - 3:
            raise Failure("%s cuts the node at %s by the canvas's edge %s" % (what, box, region))
        if box[2] - box[0] < 30:
            raise Failure("%s shows its nodes too small to read: %s" % (what, boxes))
    return region, boxes


def sample_project(args, display, work):
    """The sample project opened from the command line, and again through File > Open after the
    view was zoomed in: each time the view frames all its nodes. With VESK_README_SCREENSHOT
    set, the main window is written there as the README's picture."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "sample_project.xkvd")
    shutil.copy(args.sample_project, project)
    program = start_program(args, home, display, ["-no-splash", project], "program.log")
    try:
        main_window(display, "sample_project")
        dismiss_startup_warnings(display)
        main = main_window(display, "sample_project")
        display.run(["xdotool", "windowactivate", "--sync", main])

        def framed(what):
            dismiss_late_warnings(display)
            region, boxes = check_every_node_shown(read_ppm(display.screenshot("opened", main)), SAMPLE_NODES, what)
            # The window is shown while it is still built: a person looks once the menu bar
            # stands above the canvas, when the view has framed the graph in its final size.
            if region[1] < 10:
                raise Failure("%s shows no menu bar above the canvas yet" % what)
            return region, boxes
        region, first = wait_for_check(lambda: framed("the sample project opened from the command line"))

        # Zoomed in with the wheel the view shows less; File > Open of the project frames it
        # again, and sizes its nodes to their parameters.
        origin = window_origin(display, main)
        centre = (origin[0] + (region[0] + region[2]) // 2, origin[1] + (region[1] + region[3]) // 2)
        display.run(["xdotool"] + move_args(centre[0], centre[1]))
        for _ in range(6):
            display.run(["xdotool", "click", "4"])

        def zoomed():
            try:
                check_every_node_shown(read_ppm(display.screenshot("zoomed", main)), SAMPLE_NODES, "")
            except Failure:
                return True
            return False
        wait_for(zoomed, "the wheel to zoom the view in", 20)

        open_through_menu(display, main, project)
        main = main_window(display, "sample_project")
        _, again = wait_for_check(lambda: framed("the sample project opened through File > Open"))
        # Both ways of opening size the nodes to their parameters alike.
        sizes = [(b[2] - b[0], b[3] - b[1]) for b in first]
        sizes_again = [(b[2] - b[0], b[3] - b[1]) for b in again]
        if any(abs(a[0] - b[0]) > 6 or abs(a[1] - b[1]) > 6 for a, b in zip(sizes, sizes_again)):
            raise Failure("the nodes opened from the command line are %s, through File > Open %s" %
                          (sizes, sizes_again))
        picture = os.environ.get("VESK_README_SCREENSHOT")
        if picture:
            # The previews draw a moment after the nodes: the picture waits for them.
            wait_for_still(display, main, "the previews drawn for the README's picture")
            dismiss_late_warnings(display)
            shot = display.screenshot("readme", main)
            check_every_node_shown(read_ppm(shot), SAMPLE_NODES, "the README's picture")
            display.run(["convert", shot, "-strip", os.path.abspath(picture)])
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after closing the unchanged sample project")
    finally:
        stop(program)


def click_at(display, window, x, y, button=1):
    """A click at (x, y) of the window's screenshot."""
    origin = window_origin(display, window)
    display.run(["xdotool"] + move_args(origin[0] + x, origin[1] + y) + ["click", str(button)])


def changed_pixels(first, second, region):
    left, top, right, bottom = region
    return count_changed(first, second, (left, top, right, bottom + 1))


def reopen(args, display, work):
    """Journey: the sample project, a node deleted (undone and redone), saved, the program closed
    and started again, the project opened from the recent-projects menu: the same graph,
    parameters and previews."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "sample_project.xkvd")
    shutil.copy(args.sample_project, project)
    # Opened through File > Open, as the program is started again below: both starts lay out
    # their panes alike.
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main_window(display)
        dismiss_startup_warnings(display)
        main = main_window(display)

        open_through_menu(display, main, project)
        main = main_window(display, "sample_project")

        def shown(name, count=SAMPLE_NODES):
            dismiss_late_warnings(display)
            image = read_ppm(display.screenshot(name, main))
            return (image,) + check_every_node_shown(image, count, "the project (%s)" % name)
        image, canvas, boxes = wait_for_check(lambda: shown("opened"))

        # lamp, the last node of the first row: selected with a click on its title and deleted.
        lamp = boxes[3]
        click_at(display, main, (lamp[0] + lamp[2]) // 2, lamp[1] + 4)
        display.key(main, "Delete")
        wait_for_check(lambda: shown("deleted", SAMPLE_NODES - 1))
        display.key(main, "ctrl+z")
        wait_for_check(lambda: shown("undone"))
        display.key(main, "ctrl+y")
        wait_for_check(lambda: shown("redone", SAMPLE_NODES - 1))
        # Framed and sized as an opened project is, so the view can be compared after opening.
        display.key(main, "a")
        display.key(main, "ctrl+g")
        wait_for_still(display, main, "the view framed and sized")

        display.key(main, "ctrl+s")
        wait_for(lambda: '<node name="lamp"' not in open(project).read(), "the project saved without lamp")
        saved, canvas, boxes = wait_for_check(lambda: shown("saved", SAMPLE_NODES - 1))
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after closing the saved project")
    finally:
        stop(program)

    # Started again: File > Recent Projects, whose first entry is the saved project. The menu's
    # entries, top down, end with Recent Projects and Exit.
    program = start_program(args, home, display, ["-no-splash"], "program_again.log")
    try:
        main_window(display)
        dismiss_startup_warnings(display)
        main = main_window(display)
        dismiss_late_warnings(display)
        for _ in range(3):
            before = set(program_windows(display))
            display.key(main, "alt+f")
            # A key that came before the window took the keyboard opened nothing: again.
            try:
                wait_for(lambda: set(program_windows(display)) - before, "the File menu", 15)
            except Failure:
                continue
            menu = Popup(display, before)
            if menu.walk(["Up", "Up", "Right"]):
                break
            display.run(["xdotool", "key", "--clearmodifiers", "Escape", "Escape"])
            wait_for(lambda: not (set(program_windows(display)) - before), "the File menu to close", 10)
        else:
            raise Failure("the File menu never showed its Recent Projects")
        display.screenshot("recent_menu")
        display.run(["xdotool", "key", "--clearmodifiers", "Return"])
        main = main_window(display, "sample_project")

        # The same view: its graph, and its previews drawn with the saved parameters.
        def same():
            image = shown("reopened", SAMPLE_NODES - 1)[0]
            width, height, _ = image
            region = (canvas[0], canvas[1], width - 4, canvas[3])
            changed = changed_pixels(saved, image, region)
            area = (region[2] - region[0]) * (region[3] - region[1])
            if changed > area * 0.005:
                raise Failure("the reopened project differs from the saved one in %d pixels" % changed)
        wait_for_check(same)
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after closing the reopened project")
    finally:
        stop(program)


CODE_FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "preview_project")


def near(p, colour, slack=12):
    return all(abs(int(c) - int(w)) <= slack for c, w in zip(p, colour))


def dialog_button(display, window, right):
    """The centre of the label of a dialog's bottom button (the leftmost or the rightmost one):
    the dark pixels of the lowest 90 rows, parted into labels where no column holds one for 12
    pixels or more."""
    image = read_ppm(display.screenshot("dialog", window))
    width, height, _ = image
    dark = [(x, y) for y in range(max(0, height - 90), height) for x in range(width)
            if sum(pixel(image, x, y)) < 200]
    if not dark:
        raise Failure("no button at the bottom of the dialog")
    columns = sorted({x for x, _ in dark})
    labels, start = [], columns[0]
    for before, after in zip(columns, columns[1:]):
        if after - before >= 12:
            labels.append((start, before))
            start = after
    labels.append((start, columns[-1]))
    left, last = labels[-1] if right else labels[0]
    chosen = [(x, y) for x, y in dark if left <= x <= last]
    return sum(p[0] for p in chosen) // len(chosen), sum(p[1] for p in chosen) // len(chosen)


def click_in(display, window, x, y, button=1):
    """A click at (x, y) of the window's own screenshot, placed by the window itself."""
    display.run(["xdotool"] + move_args(x, y, window) + ["click", str(button)])


def code_node(args, display, work):
    """Journey: the source of a code node opened in the built-in code editor from the node's
    code view, a syntax error typed in and accepted: an error window names the file and the
    line, the program goes on and the node is drawn broken; the source fixed: no error, the
    node drawn as before the error and its preview in the new colour."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    for name in os.listdir(CODE_FIXTURE):
        shutil.copy(os.path.join(CODE_FIXTURE, name), work)
    source = os.path.join(work, "flat.kvd")
    program = start_program(args, home, display, ["-no-splash", os.path.join(work, "preview.xkvd")], "program.log")
    try:
        main_window(display, "preview")
        dismiss_startup_warnings(display)
        main = main_window(display, "preview")

        def look(name, colour):
            """The window once no late warning is open, and the pixels of the preview's colour."""
            dismiss_late_warnings(display)
            image = read_ppm(display.screenshot(name, main))
            width, height, _ = image
            # Every other pixel of every other row.
            return image, [(x, y) for x, y in positions_near(image, (0, 0, width, height), colour, 12)
                           if x % 2 == 0 and y % 2 == 0]

        orange = (255, 128, 64)
        green = (102, 255, 102)

        def preview_shows(name, colour):
            image, found = look(name, colour)
            if len(found) < 300:
                raise Failure("%s: the preview shows %d pixels of %s" % (name, len(found), colour))
            return image
        image = wait_for_check(lambda: preview_shows("opened", orange))

        def marked_rows(name):
            """The rows of the code view's marked line, and how much of the preview is orange."""
            image, line = look(name, green)
            return sorted(set(y for _, y in line)), len(positions_near(image, (0, 0, image[0], image[1]), orange, 12))

        # The program's statement, on the source's second line, is the marked one.
        def statement_rows():
            rows, _ = marked_rows("statement")
            if not rows:
                raise Failure("the node's code view marks no line before the edit")
            return rows
        statement = wait_for_check(statement_rows)
        pitch = statement[-1] - statement[0] + 2

        def open_editor(name):
            # The node's code view marks its current line green; a right click there opens the
            # code popup, whose first entry edits the node's source file.
            _, line = look(name, (102, 255, 102))
            if not line:
                raise Failure("the node shows no code view")
            x, y = line[len(line) // 2]
            windows = len(display.windows("."))
            click_in(display, main, x, y, 3)
            wait_for(lambda: len(display.windows(".")) > windows, "the code popup", 10)
            display.run(["xdotool", "key", "--clearmodifiers", "Down", "Return"])
            return wait_for(lambda: display.windows("^Vesk Code Editor:  Flat$"), "the code editor", 20)[0]

        editor = wait_for_check(lambda: open_editor("code_view"))
        display.run(["xdotool", "windowactivate", "--sync", editor])
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+End"])
        display.type(" oops(")
        click_in(display, editor, *dialog_button(display, editor, True))

        # The error window names the file, the line and what is wrong there.
        errors = wait_for(lambda: display.windows("^Errors in flat\\.kvd$"), "the error window of flat.kvd")[0]
        text = wait_for(lambda: copy_text(display, errors), "the text of the error window")
        expected = source + ":3: error: syntax error: unexpected token: oops"
        if expected not in text:
            raise Failure("the error window does not say \"%s\":\n%s" % (expected, text))
        display.run(["xdotool", "key", "--clearmodifiers", "Tab", "Return"])
        wait_for(lambda: not display.windows("^Errors in flat\\.kvd$"), "the error window to close")
        if program.poll() is not None:
            raise Failure("the program ended after the syntax error")
        with open(source) as f:
            if "oops(" not in f.read():
                raise Failure("the code editor's Ok did not save the source")

        # Marked broken: the code view marks the error line, one line below the statement, and
        # the statement no longer; the preview no longer shows the shader's orange.
        def broken():
            rows, old = marked_rows("broken")
            if not rows or rows[0] <= statement[-1] or abs(rows[0] - statement[0] - pitch) > 3:
                raise Failure("after the syntax error the code view marks the rows %s, not the line under the "
                              "statement's rows %s" % (rows, statement))
            if old > 100:
                raise Failure("after the syntax error the preview still shows %d pixels of the old colour" % old)
        wait_for_check(broken)

        # Fixed, in another colour.
        editor = wait_for_check(lambda: open_editor("code_view_again"))
        display.run(["xdotool", "windowactivate", "--sync", editor])
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"])
        # Its statement on the second line again, where the mark was before the error.
        display.type("shader Flat { input: float k = 1.0; output: Color result;")
        display.run(["xdotool", "key", "--clearmodifiers", "Return"])
        display.type("void main() { result = Color(0.25 * k, 0.5 * k, k, 1.0); } };")
        click_in(display, editor, *dialog_button(display, editor, True))
        wait_for(lambda: not display.windows("^Vesk Code Editor"), "the code editor to close", 20)
        with open(source) as f:
            if "Color(0.25 * k, 0.5 * k, k, 1.0)" not in f.read():
                raise Failure("the code editor's Ok did not save the fixed source")
        # The reload of the fixed source reports nothing, and the node's preview is drawn.
        # The preview follows the recompiled source: the new blue, none of the old orange.
        # The broken mark is gone: the statement's line is marked again, as before the error.
        def drawn():
            blue, old = len(look("fixed_blue", (64, 128, 255))[1]), len(look("fixed", orange)[1])
            if blue < 300 or old > 30:
                raise Failure("after the fix the preview shows %d pixels of the new colour and %d of the old" %
                              (blue, old))
            rows, _ = marked_rows("fixed_statement")
            if not rows or abs(rows[0] - statement[0]) > 2 or abs(rows[-1] - statement[-1]) > 2:
                raise Failure("after the fix the code view marks the rows %s, not the statement's rows %s" %
                              (rows, statement))
        wait_for_check(drawn)
        # The preview drawn from the fixed source shows its reload is done: an error window
        # of that reload would be up by now.
        if display.windows("^Errors in"):
            raise Failure("the fixed source still gives an error window")

        display.key(main, "alt+F4")
        wait_for(lambda: program.poll() is not None or display.windows("^zelvan vesk$"),
                 "the save question or the end of the program")
        for question in display.windows("^zelvan vesk$"):
            display.key(question, "alt+n")
        end_cleanly(program, "the program after the code edits")
    finally:
        stop(program)


def private_installation(args, work, extra_shaders):
    """An installation of its own beside the build's: the same program, plug-ins, textures and
    shaders, and the given extra shader files on its shader search path."""
    root = os.path.join(work, "install")
    os.makedirs(os.path.join(root, "bin", "linux-x86-64"))
    os.makedirs(os.path.join(root, "data", "shaders"))
    program = os.path.join(root, "bin", "linux-x86-64", "zelvanvesk")
    try:
        os.link(args.program, program)
    except OSError:
        shutil.copy2(args.program, program)
    build = os.path.dirname(os.path.dirname(os.path.dirname(args.program)))
    os.symlink(os.path.join(build, "bin", "plugins"), os.path.join(root, "bin", "plugins"))
    os.symlink(os.path.join(build, "data", "textures"), os.path.join(root, "data", "textures"))
    shaders = os.path.join(build, "data", "shaders")
    for name in os.listdir(shaders):
        os.symlink(os.path.join(shaders, name), os.path.join(root, "data", "shaders", name))
    for name, data in extra_shaders.items():
        with open(os.path.join(root, "data", "shaders", name), "wb") as f:
            f.write(data)
    return program


def snapshot(folder):
    """Every file under the folder with its bytes and modification time."""
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                found[path] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def bad_input(args, display, work):
    home = os.path.join(work, "home")
    projects = os.path.join(work, "projects")
    os.makedirs(home)
    os.makedirs(projects)
    with open(args.sample_project, "rb") as f:
        sample = f.read()
    files = {
        "truncated.xkvd": sample[:len(sample) * 2 // 5],
        "missing_classes.xkvd": b'<root>\n  <version major="2" minor="0"/>\n'
                                b'  <korvid_code file_name="not_installed.kvd"/>\n'
                                b'  <node name="lost" class="Not_a_class"/>\n</root>\n',
        "latin1_shader.xkvd": b'<root>\n  <version major="2" minor="0"/>\n'
                              b'  <korvid_code file_name="latin1_shader.kvd"/>\n'
                              b'  <node name="latin" class="Latin_one"/>\n</root>\n',
    }
    for name, data in files.items():
        with open(os.path.join(projects, name), "wb") as f:
            f.write(data)
    # An identifier written in Latin-1: the byte 0xE9 starts no UTF-8 character.
    latin1 = (b'// A shader saved in Latin-1.\nshader Latin_one {\n    output: Color result;\n'
              b'    void main() { float caf\xe9 = 1.0; result = Color(caf\xe9, 0.0, 0.0, 1.0); }\n};\n')
    program_path = private_installation(args, work, {"latin1_shader.kvd": latin1})
    before = snapshot(projects)
    installed_shader = os.path.join(work, "install", "data", "shaders", "latin1_shader.kvd")

    # What each error window must name: the file, and where the fault lies.
    cases = [
        ("truncated.xkvd", ["Error! loading file: " + os.path.join(projects, "truncated.xkvd"),
                            "XML file error: unclosed token at line "]),
        # Refused whole: the window says so, and no message that a part is skipped.
        ("missing_classes.xkvd", ["The project is not opened: nothing of the file is read.",
                                  "Unable to open file 'not_installed.kvd'.",
                                  "Can not find node class 'Not_a_class', shader 'lost'\n"]),
        # The byte is named with its line and column in the shader file, whose path the
        # message gives.
        ("latin1_shader.xkvd", [installed_shader + ":", "error: syntax error: line 4:103: unexpected char: 0xE9",
                                "Can not find node class 'Latin_one', shader 'latin'\n"]),
    ]
    program = start_program(args, home, display, ["-no-splash"], "program.log", program_path)
    try:
        main_window(display)
        dismiss_startup_warnings(display)
        main = main_window(display)
        dismiss_late_warnings(display)
        for name, expected in cases:
            path = os.path.join(projects, name)
            open_through_menu(display, main, path)
            title = "^Error loading project file: %s$" % path.replace(".", "\\.")
            window = wait_for(lambda: display.windows(title), "the error window of " + name)[0]
            text = wait_for(lambda: copy_text(display, window), "the text of the error window of " + name)
            # Taken once the text could be read: a window just mapped may not be drawn yet.
            display.screenshot("error_" + name)
            print("%s:\n%s" % (name, text))
            for part in expected:
                if part not in text:
                    raise Failure("the error window of %s does not say \"%s\":\n%s" % (name, part, text))
            # The window's one button takes the focus from its text with Tab.
            display.run(["xdotool", "key", "--clearmodifiers", "Tab", "Return"])
            wait_for(lambda: not display.windows(title), "the error window of %s to close" % name)
            if program.poll() is not None:
                raise Failure("the program ended after opening " + name)
            main = main_window(display)

        # The editor goes on working: a sound project opens after the bad ones, framed whole.
        sound = os.path.join(work, "sample_project.xkvd")
        shutil.copy(args.sample_project, sound)
        open_through_menu(display, main, sound)
        main = main_window(display, "sample_project")
        wait_for_check(lambda: (dismiss_late_warnings(display), check_every_node_shown(
            read_ppm(display.screenshot("sound", main)), SAMPLE_NODES, "the sound project after the bad ones"))[1])

        # A file that failed to open was never the project's file, so closing the unchanged
        # project writes nothing over it.
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after the bad files")
    finally:
        stop(program)
    after = snapshot(projects)
    if after != before:
        changed = sorted(set(before) ^ set(after) | {p for p in before if p in after and before[p] != after[p]})
        raise Failure("files of the user's changed: %s" % changed)
    with open(installed_shader, "rb") as f:
        if f.read() != latin1:
            raise Failure("the shader file was changed")


def main():
    return run_person_test("zelvanvesk_journey_", ("program", "suppressions", "sample-project"),
                           {"first_start": first_start, "bad_input": bad_input,
                            "sample_project": sample_project, "reopen": reopen,
                            "code_node": code_node}, choice="journey")

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
