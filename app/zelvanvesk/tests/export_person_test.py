#!/usr/bin/env python3
"""Exports a project's shader as a person would, on an X server and window manager of its own:
opens a project given on the command line, selects its node, and exports it through
File > Export, choosing each exporter in the dialog and typing the file name into its panel;
then finds the files (the parts "panels_1" and "panels_2" take four exporters each). The part "custom" exports with "Custom GLSL" and "Custom HLSL FX" only and
checks the files with glslangValidator (the HLSL programs through its HLSL front end).
Screenshots of a failing step stay in the output folder. Every wait is bounded."""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (copy_text, dismiss_late_warnings, dismiss_startup_warnings, end_cleanly,  # noqa: E402
                         Failure, pixel, read_ppm, run_person_test, start_program, STEP_SECONDS, stop,
                         wait_for)
from popup_menus import Popup, program_windows  # noqa: E402

# The exporters in the dialog's list order, the name typed into each panel and the files the
# export writes from it.
EXPORTERS = [
    ("Quentra Dravix legacy (HLSL)", "dravix", ["dravix.fx"]),
    ("CATIA (CgFX)", "catia", ["catia.fx"]),
    ("FX Composer (HLSL/CgFX)", "composer", ["composer.cgfx", "composer.fx"]),
    ("Quentra Vimbra (CgFX)", "vimbra", ["vimbra.cgfx"]),
    ("Quentra Pallux (CgFX)", "pallux", ["pallux.cgfx"]),
    ("Custom CgFX", "custom_cgfx", ["custom_cgfx.cgfx"]),
    ("Custom HLSL FX", "custom_hlsl", ["custom_hlsl.fx"]),
    ("Custom GLSL", "custom_glsl.glsl", ["custom_glsl_v.glsl", "custom_glsl_f.glsl"]),
]

def write_project(work):
    """A project of one node of a built-in class whose output is a colour: the shader to export."""
    project = os.path.join(work, "wood.xkvd")
    with open(project, "w") as f:
        f.write('<root>\n  <version major="2" minor="0"/>\n  <node name="wood" class="Math_color_add"/>\n</root>\n')
    return project


def error_boxes(display):
    return display.windows("^zelvan vesk( Error: .*| - Warning| - Error)?$")


def export_with(display, main, index, path):
    """File > Export, the exporter at index chosen in the list, the file typed into its panel."""
    # Under load a key may come before the menu is open: a person tries again.
    for _ in range(4):
        before = set(program_windows(display))
        display.key(main, "alt+f")
        try:
            wait_for(lambda: set(program_windows(display)) - before, "the File menu", 8)
        except Failure:
            continue
        # "e" once the menu shows it has the keyboard: it closes the menu.
        if not Popup(display, before).press("e", 8):
            display.run(["xdotool", "key", "--clearmodifiers", "Escape", "Escape"])
            continue
        try:
            dialog = wait_for(lambda: display.windows("^Export options$"), "the dialog \"Export options\"", 8)[0]
            break
        except Failure:
            display.run(["xdotool", "key", "--clearmodifiers", "Escape", "Escape"])
    else:
        raise Failure("File > Export... opened no dialog \"Export options\"")
    display.run(["xdotool", "windowactivate", "--sync", dialog])
    settle(display, dialog)
    # A click opens the list below it, a click on an entry takes it (the entries are 27 pixels
    # apart on this display's fonts).
    open_list(display, dialog)
    display.run(["xdotool", "mousemove", "--window", dialog, "220", str(62 + 27 * index), "click", "1"])
    # The click that takes the entry closes the list; the panel of the entry then grows the
    # dialog.
    wait_for(lambda: not list_is_open(display, dialog), "the exporter list to close on its entry", 20)
    settle(display, dialog)
    # The panel's file field is the first white field below the list: a click there, and
    # Return presses OK after the name.
    x, y = file_field(display, dialog)
    display.run(["xdotool", "mousemove", "--window", dialog, str(x), str(y), "click", "1"])

    # The click and the keys go in order; the name is typed again until the field holds it.
    def typed():
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
        display.type(path)
        return copy_text(display, dialog).strip() == path
    wait_for(typed, "the file field to hold " + path, 30)
    display.run(["xdotool", "key", "--clearmodifiers", "Return"])
    wait_for(lambda: not display.windows("^Export options$"), "the export dialog to close")


def list_is_open(display, dialog):
    """The exporter list's first entry shows (white, or the selection's blue) where the panel's
    label lies when the list is closed."""
    geometry = display.run(["xdotool", "getwindowgeometry", "--shell", dialog])
    where = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    image = read_ppm(display.screenshot("list"))
    red, green, blue = pixel(image, int(where["X"]) + 220, int(where["Y"]) + 62)
    return (red, green, blue) == (255, 255, 255) or (blue > 180 and red < 120)


def open_list(display, dialog):
    """Clicks the exporter list's arrow, at the dialog's right edge, until the list opens: under
    load the first click may come before the dialog takes it."""
    geometry = display.run(["xdotool", "getwindowgeometry", "--shell", dialog])
    width = int(dict(line.split("=", 1) for line in geometry.split() if "=" in line)["WIDTH"])
    for _ in range(4):
        display.run(["xdotool", "mousemove", "--window", dialog, str(width - 28), "27", "click", "1"])
        deadline = time.time() + 3
        while time.time() < deadline:
            if list_is_open(display, dialog):
                return
            time.sleep(0.3)
    raise Failure("the exporter list did not open")


def parameters_shown(display, main):
    """The parameter editor, at the main window's right, lists the selected node: dark text on
    its plain background."""
    image = read_ppm(display.screenshot("parameters", main))
    width, height, _ = image
    light = dark = total = 0
    for y in range(90, min(190, height)):
        for x in range(width - 300, width - 10, 3):
            value = pixel(image, x, y)
            total += 1
            light += min(value) > 200
            dark += max(value) < 120
    # A window not drawn yet is black all over: the pane's light background must show too.
    return light > total // 2 and dark > 0


def select_node(display, main):
    """Select all until the parameter editor shows the node: the canvas may not take keys yet."""
    deadline = time.time() + STEP_SECONDS
    while time.time() < deadline:
        dismiss_late_warnings(display)
        display.key(main, "ctrl+a")
        try:
            wait_for(lambda: parameters_shown(display, main), "the parameter editor to show the node", 10)
            return
        except Failure:
            pass
    raise Failure("select all selected no node")


def settle(display, window):
    """Waits until the window keeps its place and size (it grows with the chosen panel)."""
    last = None
    deadline = time.time() + STEP_SECONDS
    while time.time() < deadline:
        now = display.run(["xdotool", "getwindowgeometry", window])
        if now and now == last:
            return
        last = now
        time.sleep(0.5)
    raise Failure("the export dialog kept changing")


# The file field's white inside is about 32 pixels tall on this display's fonts: a field cut
# to less than this shows no line of text whole.
FIELD_HEIGHT = 20


def file_field(display, dialog):
    """The middle of the first white text field below the exporter list of the dialog, which
    must show at its full height: its white inside, through the typed text's glyphs."""
    image = read_ppm(display.screenshot("dialog", dialog))
    width, height, _ = image
    x = 100
    white = (255, 255, 255)
    for y in range(60, height):
        if pixel(image, x, y) == white and pixel(image, x, min(y + 6, height - 1)) == white:
            # The field goes on while white comes back within a glyph's height.
            last = y
            for below in range(y, min(y + 80, height)):
                if pixel(image, x, below) == white:
                    last = below
                elif below - last > 14:
                    break
            if last - y + 1 < FIELD_HEIGHT:
                raise Failure("the export dialog's file field shows only %d pixels of its height" % (last - y + 1))
            return x, y + 8
    raise Failure("no file field in the export dialog's panel")


def wait_for_files(display, folder, names, what):
    def written():
        boxes = error_boxes(display)
        if boxes:
            display.screenshot("message")
            raise Failure("%s: a message box came up instead of the files %s" % (what, names))
        return all(os.path.exists(os.path.join(folder, n)) and os.path.getsize(os.path.join(folder, n)) > 0
                   for n in names)
    wait_for(written, "%s to write %s" % (what, ", ".join(names)))


def glslang(args, arguments, what):
    done = subprocess.run(["glslangValidator"] + arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=60)
    if done.returncode != 0:
        raise Failure("%s does not compile:\n%s" % (what, done.stdout.decode(errors="replace")))


def check_custom_files(args, folder):
    """The GLSL pair as glslangValidator reads it, and the HLSL effect's programs through its HLSL
    front end."""
    for name, stage in (("custom_glsl_v.glsl", "vert"), ("custom_glsl_f.glsl", "frag")):
        glslang(args, ["-S", stage, os.path.join(folder, name)], name)
    programs = subprocess.run([args.effect_programs, os.path.join(folder, "custom_hlsl.fx")],
                              stdout=subprocess.PIPE, timeout=30, check=True).stdout
    hlsl = os.path.join(folder, "custom_hlsl_programs.hlsl")
    with open(hlsl, "wb") as f:
        f.write(programs)
    for entry, stage in (("vertex_main", "vert"), ("fragment_main", "frag")):
        glslang(args, ["-D", "-V", "-e", entry, "-S", stage, "-o", os.path.join(folder, stage + ".spv"), hlsl],
                "the HLSL %s program" % stage)


def journey(args, display, work, chosen):
    home = os.path.join(work, "home")
    os.makedirs(home)
    folder = os.path.join(work, "exported")
    os.makedirs(folder)
    project = write_project(work)
    program = start_program(args, home, display, ["-no-splash", project], "program.log")
    try:
        wait_for(lambda: program.poll() is None and display.windows("^zelvan vesk 1\\.1 - wood$"),
                 "the window \"zelvan vesk 1.1 - wood\"")
        dismiss_startup_warnings(display)
        main = wait_for(lambda: display.windows("^zelvan vesk 1\\.1 - wood$"), "the main window")[0]
        dismiss_late_warnings(display)
        for index, (name, typed, files) in enumerate(EXPORTERS):
            if index not in chosen:
                continue
            # The project's one node is the one to export (selected again each time: a click
            # that a slow dialog let through to the canvas clears the selection).
            select_node(display, main)
            export_with(display, main, index, os.path.join(folder, typed))
            wait_for_files(display, folder, files, "the exporter \"%s\"" % name)
        if chosen == CUSTOM:
            check_custom_files(args, folder)
        # Closing: the save question (the selection counts as a change) is answered No.
        display.key(main, "alt+F4")
        deadline = time.time() + STEP_SECONDS
        while program.poll() is None and time.time() < deadline:
            for question in display.windows("^zelvan vesk$"):
                display.key(question, "alt+n")
            time.sleep(0.3)
        end_cleanly(program, "the program after its window was closed")
    except Failure:
        # The screen as the step left it, before the program goes, and what was written where.
        display.screenshot("failed_step")
        with open(os.path.join(args.output, "files.txt"), "w") as f:
            for directory, _, names in os.walk(work):
                for name in names:
                    f.write(os.path.join(directory, name) + "\n")
        raise
    finally:
        stop(program)


CUSTOM = [6, 7]


def exports(chosen):
    """The journey over the chosen exporters."""
    def run(args, display, work):
        if chosen is CUSTOM and not shutil.which("glslangValidator"):
            print("glslangValidator is not installed: nothing checked")
            return
        journey(args, display, work, chosen)
    return run


def main():
    # The eight panels in two halves, each a test of its own (shorter runs, side by side).
    return run_person_test("zelvanvesk_export_", ("program", "suppressions", "effect-programs"),
                           {"panels_1": exports([0, 1, 2, 3]), "panels_2": exports([4, 5, 6, 7]),
                            "custom": exports(CUSTOM)}, choice="part")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
