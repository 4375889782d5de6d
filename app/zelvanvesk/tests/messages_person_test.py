#!/usr/bin/env python3
"""What the program zelvanvesk tells a person, tried on an X server and window manager of its
own, each journey a test (--journey):

clean_start: a fresh user folder; the program starts, its Preferences and Scene Settings
windows are opened and closed with Escape, and the program is closed. Neither its output nor
its log window holds a toolkit warning, an icon of the installed toolbox that is not found, or
a warning that says "Warning" twice.

failed_save: the program runs on a disk that takes no file larger than a few hundred bytes. The
project saved: a warning names the project's file and why it could not be written, and the
file on the disk is as it was, with no scratch file left beside it. At exit the preferences,
the toolbox and its tree cannot be written either: a warning names each, and why.

stale_scratch: the user's folder holds the scratch files of saves killed in an earlier run, and
one of a save still running: the next start removes the killed saves' files before anything is
saved again, and leaves the running one alone.

code_editor: a code node's source in the built-in code editor. Escape after an edit asks
first (No keeps the window, Yes closes it) and never writes the file; Escape without an edit
closes at once. A syntax error accepted with Ok gives one error window, which Return closes.

Screenshots of a failing step stay in the output folder. Every wait is bounded."""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from person_test import (copy_text, dismiss_late_warnings, dismiss_startup_warnings, end_cleanly,  # noqa: E402
                         Failure, read_ppm, run_person_test, start_program, stop, wait_for,
                         wait_for_check, STEP_SECONDS)
from journeys_person_test import click_in, dialog_button, main_window, CODE_FIXTURE  # noqa: E402
from popup_menus import Popup, program_windows  # noqa: E402
from pixel_search import positions_near  # noqa: E402

WARNING = "^zelvan vesk - Warning$"


def log_text(process):
    with open(process.log_path, errors="replace") as f:
        return f.read()


TOOLKIT_WARNINGS = ("Gtk-CRITICAL", "Gtk-WARNING")


def check_lines(where, text, bad_words):
    for bad in bad_words:
        lines = [line for line in text.splitlines() if bad in line]
        if lines:
            raise Failure("%s holds %d line(s) with \"%s\", the first:\n%s" % (where, len(lines), bad, lines[0]))


def open_from_menu(display, main, menu_key, item_key, title):
    """A menu entry chosen by its mnemonics, as a person does; tried again when a key came
    before the menu was open."""
    for _ in range(4):
        dismiss_late_warnings(display)
        before = set(program_windows(display))
        display.key(main, menu_key)
        try:
            wait_for(lambda: set(program_windows(display)) - before, "the menu of %s" % menu_key, 8)
        except Failure:
            continue
        # The entry's key once the menu shows it has the keyboard: it closes the menu.
        if not Popup(display, before).press(item_key, 8):
            display.run(["xdotool", "key", "--clearmodifiers", "Escape", "Escape"])
            continue
        try:
            return wait_for(lambda: display.windows(title), "the window %s" % title, 8)[0]
        except Failure:
            display.run(["xdotool", "key", "--clearmodifiers", "Escape", "Escape"])
    raise Failure("%s then %s opened no window %s" % (menu_key, item_key, title))


def close_with_escape(display, window, title):
    display.key(window, "Escape")
    wait_for(lambda: not display.windows(title), "Escape to close %s" % title, 20)


def clean_start(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main_window(display)
        dismiss_startup_warnings(display)
        main = main_window(display)

        for menu, item, title in (("alt+e", "e", "^zelvan vesk Preferences$"),
                                  ("alt+r", "s", "^Render Scene Settings$")):
            window = open_from_menu(display, main, menu, item, title)
            display.screenshot("dialog", window)
            close_with_escape(display, window, title)

        dismiss_late_warnings(display)
        display.key(main, "ctrl+alt+l")
        log_window = wait_for(lambda: display.windows("^Log Window$"), "the log window")[0]
        shown = wait_for(lambda: copy_text(display, log_window), "the log window's text")
        display.key(log_window, "alt+F4")
        wait_for(lambda: not display.windows("^Log Window$"), "the log window to close")
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after a clean start")
    finally:
        stop(program)

    for where, text in (("the program's output", log_text(program)), ("the log window", shown)):
        check_lines(where, text, TOOLKIT_WARNINGS + ("Could not find image file", "Warning! ", "Warning: Warning"))


def read_warnings(display, names, key="Return"):
    """The texts of the warnings that come, each read as a person copies it and closed with
    the key, until every one of `names` was named in one about a file that could not be
    written."""
    texts = []
    deadline = time.time() + STEP_SECONDS
    while True:
        missing = [name for name in names
                   if not any("Could not write file '" in text and name in text for text in texts)]
        if not missing:
            return texts
        if time.time() > deadline:
            raise Failure("no warning named %s; the warnings said:\n%s" % (missing, "\n--\n".join(texts)))
        boxes = display.windows(WARNING)
        if not boxes:
            time.sleep(0.2)
            continue
        display.screenshot("warning", boxes[0])
        texts.append(wait_for(lambda: copy_text(display, boxes[0]), "the warning's text", 10))
        display.key(boxes[0], key)
        wait_for(lambda: boxes[0] not in display.windows(WARNING), "%s to close the warning" % key, 10)


def failed_save(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    for name in os.listdir(CODE_FIXTURE):
        shutil.copy(os.path.join(CODE_FIXTURE, name), work)
    project = os.path.join(work, "preview.xkvd")
    with open(project) as f:
        before = f.read()
    program = start_program(args, home, display, ["-no-splash", project], "program.log", file_size_limit=512)
    try:
        main_window(display, "preview")
        dismiss_startup_warnings(display)
        main = main_window(display, "preview")

        # The project as the program writes it is larger than the disk takes.
        dismiss_late_warnings(display)
        display.key(main, "ctrl+s")
        told = read_warnings(display, [project], "Escape")
        if not any("File too large" in text for text in told):
            raise Failure("the warning about %s does not say why:\n%s" % (project, "\n".join(told)))
        with open(project) as f:
            if f.read() != before:
                raise Failure("the failed save changed %s" % project)
        left = [name for name in os.listdir(work) if ".saving" in name]
        if left:
            raise Failure("the failed save left %s beside the project" % left)
        if not display.windows("^zelvan vesk 1\\.1 - preview$"):
            raise Failure("the program did not go on after the failed save")

        # Closed: the user's own files are written now, and none fits.
        display.key(main, "alt+F4")
        told = read_warnings(display, ["/user_prefs.xml", "/user_toolbox.tbx", "/vesk_treeview.tvx"])
        if not all("File too large" in text for text in told):
            raise Failure("a warning at exit does not say why:\n%s" % "\n--\n".join(told))
        end_cleanly(program, "the program after the failed saves")
    finally:
        stop(program)
    check_lines("the program's output", log_text(program), TOOLKIT_WARNINGS)


def code_editor(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    for name in os.listdir(CODE_FIXTURE):
        shutil.copy(os.path.join(CODE_FIXTURE, name), work)
    source = os.path.join(work, "flat.kvd")
    with open(source) as f:
        original = f.read()
    program = start_program(args, home, display, ["-no-splash", os.path.join(work, "preview.xkvd")], "program.log")
    try:
        main_window(display, "preview")
        dismiss_startup_warnings(display)
        main = main_window(display, "preview")
        green = (102, 255, 102)

        def open_editor():
            # The node's code view marks its current line green; a right click there opens the
            # code popup, whose first entry edits the node's source file.
            dismiss_late_warnings(display)
            image = read_ppm(display.screenshot("code_view", main))
            line = [(x, y) for x, y in positions_near(image, (0, 0, image[0], image[1]), green, 12)
                    if x % 2 == 0 and y % 2 == 0]
            if not line:
                raise Failure("the node shows no code view")
            x, y = line[len(line) // 2]
            windows = len(display.windows("."))
            click_in(display, main, x, y, 3)
            wait_for(lambda: len(display.windows(".")) > windows, "the code popup", 10)
            display.run(["xdotool", "key", "--clearmodifiers", "Down", "Return"])
            editor = wait_for(lambda: display.windows("^Vesk Code Editor:  Flat$"), "the code editor", 20)[0]
            display.run(["xdotool", "windowactivate", "--sync", editor])
            return editor

        def unchanged(what):
            with open(source) as f:
                if f.read() != original:
                    raise Failure("%s wrote the source file" % what)

        # An edit, then Escape: the question first; No keeps the window and the edit.
        editor = wait_for_check(open_editor)
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+End"])
        display.type(" oops(")
        display.key(editor, "Escape")
        question = wait_for(lambda: display.windows("^Editor closing confirmation$"), "the question before the "
                            "edits are dropped", 20)[0]
        display.key(question, "alt+n")
        wait_for(lambda: not display.windows("^Editor closing confirmation$"), "the question to close", 20)
        if not display.windows("^Vesk Code Editor:  Flat$"):
            raise Failure("answering No to the question closed the code editor")
        unchanged("Escape")
        # Escape again, and Yes: the editor closes and the file is as it was.
        display.key(editor, "Escape")
        question = wait_for(lambda: display.windows("^Editor closing confirmation$"), "the question again", 20)[0]
        display.key(question, "alt+y")
        wait_for(lambda: not display.windows("^Vesk Code Editor"), "the code editor to close", 20)
        unchanged("Escape and Yes")

        # Without an edit, Escape closes at once.
        editor = wait_for_check(open_editor)
        display.key(editor, "Escape")
        wait_for(lambda: not display.windows("^Vesk Code Editor"), "Escape to close the unedited code editor", 20)
        if display.windows("^Editor closing confirmation$"):
            raise Failure("Escape without an edit asked before closing")
        unchanged("Escape without an edit")

        # A syntax error accepted with Ok: one error window, which Return closes.
        editor = wait_for_check(open_editor)
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+End"])
        display.type(" oops(")
        click_in(display, editor, *dialog_button(display, editor, True))
        wait_for(lambda: not display.windows("^Vesk Code Editor"), "Ok to close the code editor", 20)
        errors = wait_for(lambda: display.windows("^Errors in flat\\.kvd$"), "the error window of flat.kvd")
        # The node is drawn broken once the reload is through: whatever window it brings
        # has come by then.
        wait_for(lambda: not positions_near(read_ppm(display.screenshot("broken", main)),
                                            (0, 0, 10000, 10000), (255, 128, 64), 12),
                 "the node's preview to lose the shader's colour")
        boxes = display.windows("^Errors in flat\\.kvd$") + display.windows("^zelvan vesk( - Error| - Warning)?$")
        if len(boxes) != 1:
            display.screenshot("boxes")
            raise Failure("the syntax error brought %d windows, not one" % len(boxes))
        display.key(errors[0], "Return")
        wait_for(lambda: not display.windows("^Errors in flat\\.kvd$"), "Return to close the error window", 20)
        if program.poll() is not None:
            raise Failure("the program ended after the syntax error")

        display.key(main, "alt+F4")
        questions = wait_for(lambda: program.poll() is not None or display.windows("^zelvan vesk$"),
                             "the program to end or ask to save")
        if questions is not True:
            display.key(questions[0], "alt+n")
        end_cleanly(program, "the program after the code editor")
    finally:
        stop(program)
    # Neither the code editor nor its boxes bring toolkit warnings.
    check_lines("the program's output", log_text(program), TOOLKIT_WARNINGS)


def stale_scratch(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    # A first run leaves the user's folder with its preferences.
    program = start_program(args, home, display, ["-no-splash"], "program_first.log")
    try:
        main_window(display)
        dismiss_startup_warnings(display)
        display.key(main_window(display), "alt+F4")
        end_cleanly(program, "the first run")
    finally:
        stop(program)
    found = [d for d, _, files in os.walk(home) if "user_prefs.xml" in files]
    if not found:
        raise Failure("the first run wrote no user_prefs.xml under the fresh user folder")
    folder = found[0]
    # Saves killed in that run (by a process that has ended since), and one still running.
    ended = subprocess.Popen(["true"])
    ended.wait()
    stale = ["user_prefs.xml.saving-%d-aB3xYz" % ended.pid, "user_toolbox.tbx.saving-%d-Q1w2E3" % ended.pid,
             "vesk_treeview.tvx.saving"]
    running = "user_toolbox.tbx.saving-%d-aB3xYz" % os.getpid()
    for name in stale + [running]:
        with open(os.path.join(folder, name), "w") as f:
            f.write("cut short")
    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main_window(display)
        dismiss_startup_warnings(display)
        main = main_window(display)
        # Gone while the program runs, before anything is saved again.
        wait_for(lambda: not any(os.path.exists(os.path.join(folder, name)) for name in stale),
                 "the start to remove the scratch files of the killed saves", 20)
        if not os.path.exists(os.path.join(folder, running)):
            raise Failure("the start removed the scratch file of a save that is still running")
        display.key(main, "alt+F4")
        end_cleanly(program, "the program after the start")
    finally:
        stop(program)


def main():
    return run_person_test("zelvanvesk_messages_", ("program", "suppressions"),
                           {"clean_start": clean_start, "failed_save": failed_save, "code_editor": code_editor,
                            "stale_scratch": stale_scratch},
                           choice="journey")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
