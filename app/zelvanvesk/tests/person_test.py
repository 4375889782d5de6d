#!/usr/bin/env python3
"""Uses the program zelvanvesk as a person would, on an X server and window manager of its own:
finds the main window, opens each menu, saves the project through the save dialog, changes it,
opens the log window, closes with the save question, and looks at the canvas. A second start
from an installation without font textures must stop with the fatal error before any plug-in
code runs, and an unknown option must fail. Screenshots of a failing step stay in the output
folder. Every wait is bounded."""

import argparse
import os
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pixel_search import grey_flags  # noqa: E402
from popup_menus import program_windows  # noqa: E402

STEP_SECONDS = 45  # the sanitizer build starts slowly


class Failure(Exception):
    pass


class Display:
    def __init__(self, output):
        self.output = output
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", "+extension", "GLX"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(output, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        deadline = time.time() + STEP_SECONDS
        while not number.endswith(b"\n"):
            remaining = deadline - time.time()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                raise Failure("Xvfb reported no display number")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb ended before it reported a display number")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        # The hardware check probes QV_HWDISPLAY, then ":0.0": both point at this test's own
        # server, since ":0" may be another test's, which can end while this program runs.
        self.env = dict(os.environ, DISPLAY=self.name, QV_HWDISPLAY=self.name)
        self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(output, "openbox.log"), "w"))
        wait_for(lambda: self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).find("window id") >= 0,
                 "the window manager to start")
        self.shots = 0

    def run(self, command, timeout=30):
        try:
            done = subprocess.run(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("timed out: " + " ".join(command))
        return done.stdout.decode(errors="replace")

    def search(self, *criteria):
        """The windows xdotool finds. A window destroyed while xdotool looks at it ends the
        search with an X error and a cut list, so such a search is made again."""
        command = ["xdotool", "search", "--onlyvisible"] + list(criteria)
        for _ in range(5):
            try:
                done = subprocess.run(command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      timeout=30)
            except subprocess.TimeoutExpired:
                raise Failure("timed out: " + " ".join(command))
            if b"X Error" not in done.stderr:
                break
        return [w for w in done.stdout.decode(errors="replace").split() if w]

    def windows(self, name):
        return self.search("--name", name)

    def key(self, window, *keys):
        self.run(["xdotool", "windowactivate", "--sync", window])
        self.run(["xdotool", "key", "--clearmodifiers"] + list(keys))

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "15", text], timeout=30)

    def grab(self, window="root"):
        """The window's pixels as raw bytes, to tell whether what it shows changed; None when
        the window is gone."""
        try:
            done = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("timed out taking the pixels of window " + window)
        return done.stdout if done.returncode == 0 else None

    def screenshot(self, name, window="root"):
        self.shots += 1
        path = os.path.join(self.output, "%02d_%s.png" % (self.shots, name))
        self.run(["import", "-window", window, path], timeout=20)
        return path

    def close(self):
        for process in (self.manager, self.server):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def wait_for(done, what, seconds=STEP_SECONDS):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = done()
        if value:
            return value
        time.sleep(0.2)
    raise Failure("waited %d s for %s" % (seconds, what))


def wait_for_check(check, seconds=STEP_SECONDS):
    """Waits until the check holds; its own failure when it never does."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            return check()
        except Failure:
            time.sleep(0.2)
    return check()


def wait_for_change(display, window, before, what, seconds=20):
    """Waits until the window shows other pixels than `before` (its grab before a step)."""
    return wait_for(lambda: display.grab(window) != before, what, seconds)


def wait_for_still(display, window, what, seconds=20):
    """Waits until two looks in a row at the window see the same pixels: what a step makes it
    draw, over several frames, is drawn."""
    seen = [None]

    def still():
        now = display.grab(window)
        same = now is not None and now == seen[0]
        seen[0] = now
        return same
    return wait_for(still, what, seconds)


def wait_for_active(display, title, what, seconds=STEP_SECONDS):
    """Waits until the window with the keyboard is titled so (a pattern): a closed dialog has
    given the keys back."""
    def active():
        window = display.run(["xdotool", "getactivewindow"], timeout=10).strip()
        return window and window in display.windows(title) and window
    return wait_for(active, what, seconds)


def read_ppm(path):
    """Width, height and the RGB bytes of an image, read through ImageMagick."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE, timeout=30,
                          check=True).stdout
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:]


def pixel(image, x, y):
    width, _, rgb = image
    i = (y * width + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def canvas_like(p):
    """The graph canvas's background (grey 191) and its grid lines: greys between 150 and 200."""
    return p[0] == p[1] == p[2] and 150 <= p[0] <= 200


def find_canvas(image, row=None):
    """The canvas is the widest run of canvas greys across the middle of the window (or across
    the given row, where a node covers the middle)."""
    width, height, _ = image
    middle = height // 2 if row is None else row
    runs, start = [], None
    for x in range(width):
        inside = canvas_like(pixel(image, x, middle))
        if inside and start is None:
            start = x
        if not inside and start is not None:
            runs.append((start, x))
            start = None
    if start is not None:
        runs.append((start, width))
    if not runs:
        raise Failure("no graph canvas across the middle of the main window")
    left, right = max(runs, key=lambda r: r[1] - r[0])
    column = (left + right) // 2
    # A grid line may run along the column: step beside it.
    while column < right - 1 and pixel(image, column, middle) != (191, 191, 191):
        column += 1
    top = middle
    while top > 0 and canvas_like(pixel(image, column, top - 1)):
        top -= 1
    bottom = middle
    while bottom < height - 1 and canvas_like(pixel(image, column, bottom + 1)):
        bottom += 1
    if right - left < 200 or bottom - top < 200:
        raise Failure("the graph canvas is only %d x %d pixels" % (right - left, bottom - top))
    return left, top, right, bottom


def check_empty_canvas(path):
    """An empty project: the canvas shows its background and grid only, and the parameter
    editor beside it, with nothing selected, lists nothing: one plain colour, not the canvas's."""
    image = read_ppm(path)
    left, top, right, bottom = find_canvas(image)
    total = background = 0
    for y in range(top, bottom + 1):
        for x in range(left, right):
            total += 1
            if pixel(image, x, y) == (191, 191, 191):
                background += 1
    if background < total * 0.8:
        raise Failure("the empty canvas is not grey 191 (%d of %d pixels)" % (background, total))
    width = image[0]
    beside = [pixel(image, x, (top + bottom) // 2) for x in range(right + 8, min(right + 40, width))]
    if not beside or any(p != beside[0] for p in beside) or beside[0] == (191, 191, 191):
        raise Failure("the parameter pane beside the canvas is not one plain colour: %s" % beside[:4])
    return left, top, right, bottom


def count_node_pixels(path, region):
    """Pixels inside the canvas region that are neither its background nor its grid: the drawn
    nodes with their texture-font names."""
    image = read_ppm(path)
    left, top, right, bottom = region
    flags, span, _, _ = grey_flags(image, (left, top, right, bottom + 1), 150, 200)
    return len(flags) - flags.count(1)


def dismiss_startup_warnings(display, expected=0):
    """The editor warns at start about what the graphics check found wanting and, without
    exporters, about those; a person waits for the warnings that must come (`expected`, after
    the canvas's first frame, which a loaded machine draws late) and presses OK until no
    warning is left."""
    seen = 0
    quiet_since = time.time()
    deadline = time.time() + STEP_SECONDS
    while seen < expected or time.time() - quiet_since < 1.5:
        if time.time() > deadline:
            raise Failure("start-up warnings kept coming" if seen >= expected
                          else "waited %d s for the start-up warning" % STEP_SECONDS)
        warnings = display.windows("^zelvan vesk - Warning$")
        if warnings:
            display.key(warnings[0], "Return")
            # One warning is counted once, however many presses it takes to close.
            closing = time.time()
            while display.windows("^zelvan vesk - Warning$") == warnings and time.time() - closing < 5:
                time.sleep(0.1)
            seen += 1
            quiet_since = time.time()
        time.sleep(0.3)
    wait_for_menu_bar(display)


def menu_bar_shown(image):
    """Whether the window shows its menu bar: across its right part, just below its top, one
    light colour runs unbroken where, before the bar is laid out, the canvas and the panels'
    headers begin."""
    width, _, _ = image
    row = {pixel(image, x, 10) for x in range(int(width * 0.35), int(width * 0.97), 16)}
    return len(row) == 1 and min(next(iter(row))) > 220


def wait_for_menu_bar(display):
    """The editor lays out its menu bar once start-up has read the plug-ins, and a loaded machine
    gets there well after the window first stands still; everything below the bar then moves
    down. A person starts once the window has settled."""
    def shown():
        for window in display.windows("^zelvan vesk 1\\.1 - "):
            try:
                if menu_bar_shown(read_ppm(display.screenshot("menu_bar", window))):
                    return True
            except subprocess.CalledProcessError:
                pass  # the window went away between the search and the look
        return False
    wait_for(shown, "the main window's menu bar")


def dismiss_late_warnings(display):
    """Under load a start-up warning may come after the quiet spell: a person closes it when it
    comes, before looking at the canvas again."""
    for warning in display.windows("^zelvan vesk - Warning$"):
        display.key(warning, "Return")


def copy_text(display, window):
    """What a person copies from a window: select all, copy, and the clipboard's text. The
    clipboard holds a mark of the test's own first, so the text read is the copy's, not what
    was there before, however late the program answers the keys."""
    mark = "<nothing copied yet %f>" % time.time()
    # xclip stays behind to serve the mark until the program takes the clipboard.
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=mark.encode(), env=display.env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    wait_for(lambda: display.run(["xclip", "-o", "-selection", "clipboard"], timeout=10) == mark,
             "the clipboard to hold the test's mark", 10)
    display.run(["xdotool", "windowactivate", "--sync", window])
    display.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c"])
    deadline = time.time() + 10
    while time.time() < deadline:
        text = display.run(["xclip", "-o", "-selection", "clipboard"], timeout=10)
        if text != mark:
            return text
        time.sleep(0.1)
    # Nothing copied (an empty selection leaves the clipboard alone): the caller's wait asks again.
    return ""


def paste(display, text):
    """The text pasted where the keyboard is, as a person pastes a path: put on the clipboard
    (by xclip, which serves two requests: the check that it owns the clipboard, and the paste),
    Ctrl+V, and the paste served. A path typed key by key races the file dialogs' completion
    popup, which takes the keys that follow while other folders start with the same letters."""
    owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-loops", "2"], env=display.env,
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_for(lambda: display.run(["xclip", "-o", "-selection", "clipboard"], timeout=10) == text,
                 "the clipboard to hold " + text, 10)
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+v"])
        finish(owner, STEP_SECONDS, "the paste of " + text)
    finally:
        stop(owner)


def answer_file_dialog(display, title, path, location_bar):
    dialog = wait_for(lambda: display.windows("^%s$" % title), "the dialog \"%s\"" % title)[0]
    display.run(["xdotool", "windowactivate", "--sync", dialog])
    # The keys reach the dialog in the order they are sent: the location bar is open before
    # the path is typed into it.
    if location_bar:
        display.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"])
    # The field's text replaced.
    display.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
    paste(display, path)
    # The first Return may only take the name's completion.
    deadline = time.time() + STEP_SECONDS
    while display.windows("^%s$" % title):
        if time.time() > deadline:
            display.screenshot("dialog", dialog)
            raise Failure("the dialog \"%s\" did not take %s" % (title, path))
        display.run(["xdotool", "key", "--clearmodifiers", "Return"])
        pressed = time.time()
        while time.time() - pressed < 1 and display.windows("^%s$" % title):
            time.sleep(0.1)


def open_through_menu(display, main, path):
    """File > Open as a person uses it: close a warning that came late and holds the keys,
    press ctrl+o until the chooser is there, and give it the path."""
    def open_chooser():
        dismiss_late_warnings(display)
        display.key(main, "ctrl+o")
        return wait_for(lambda: display.windows("^Choose a project$"), "the dialog \"Choose a project\"", 10)
    wait_for_check(open_chooser)
    answer_file_dialog(display, "Choose a project", path, True)


def start_program(args, home, display, extra, log_name, program=None, file_size_limit=None):
    """The program with a fresh user folder under `home`. With `file_size_limit` (bytes) every
    write of the program that would take a file past it fails, as on a full disk; its output
    then reaches the log through a pipe, which the limit does not cut short."""
    env = dict(display.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               LSAN_OPTIONS="suppressions=%s:print_suppressions=0" % args.suppressions,
               NO_AT_BRIDGE="1", GTK_A11Y="none", GSETTINGS_BACKEND="memory")
    env.pop("QV_VESK_USER_DATA", None)
    log_path = os.path.join(args.output, log_name)
    log = open(log_path, "w")
    command = [program or args.program] + extra
    if file_size_limit is None:
        process = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, cwd=home)
    else:
        def limit():
            # A write past the limit fails with EFBIG rather than ending the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=home,
                                   preexec_fn=limit)

        def copy():
            for line in iter(process.stdout.readline, b""):
                log.write(line.decode(errors="replace"))
                log.flush()
        threading.Thread(target=copy, daemon=True).start()
    process.log_path = log_path
    process.display = display
    return process


def stop(process):
    """A process still running after a failed step is killed, and waited for. A step that
    failed keeps a screenshot of the screen as the program still showed it: the one taken
    after the failure comes too late, once the program is gone."""
    if process.poll() is None:
        failing = sys.exc_info()[0]
        if failing is not None and issubclass(failing, Failure) and getattr(process, "display", None):
            try:
                process.display.screenshot("failed_step")
            except Failure:
                pass
        process.kill()
        process.wait()


def leak_checker_crashed(process):
    """The leak checker's tracer crashed at the program's exit (now and then it does on the
    thread-local blocks of the libraries the toolkit and the driver open), and the log shows
    no error of the program's own."""
    try:
        with open(process.log_path, errors="replace") as f:
            log = f.read()
    except (AttributeError, OSError):
        return False
    return ("LeakSanitizer has encountered a fatal error" in log and "ERROR: AddressSanitizer" not in log and
            "ERROR: LeakSanitizer" not in log and "runtime error:" not in log)


def end_cleanly(process, what):
    """The process ends within a step's time with status 0."""
    status = finish(process, STEP_SECONDS, what)
    if status != 0 and leak_checker_crashed(process):
        print("%s: the leak checker's tracer crashed at the exit, so this run has no leak check" % what)
    elif status != 0:
        raise Failure("the program ended with status %d" % status)


def finish(process, seconds, what):
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise Failure("%s did not end within %d s" % (what, seconds))


def session(args, display, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    project = os.path.join(work, "saved_project.xkvd")
    extra = os.path.join(work, "extra.xkvd")
    with open(extra, "w") as f:
        f.write('<root>\n  <version major="2" minor="0"/>\n  <node name="add_1" class="Math_vector2_add"/>\n</root>\n')

    program = start_program(args, home, display, ["-no-splash"], "program.log")
    try:
        main = wait_for(lambda: program.poll() is None and display.windows("^zelvan vesk 1\\.1 - untitled$"),
                        "the window \"zelvan vesk 1.1 - untitled\"")[0]
        dismiss_startup_warnings(display)
        main = wait_for(lambda: display.windows("^zelvan vesk 1\\.1 - untitled$"), "the main window")[0]
        display.run(["xdotool", "windowactivate", "--sync", main])
        region = wait_for_check(
            lambda: (dismiss_late_warnings(display), check_empty_canvas(display.screenshot("canvas", main)))[1])
        if "_NET_WM_ICON(CARDINAL)" not in display.run(["xprop", "-id", main, "_NET_WM_ICON"]):
            raise Failure("the main window has no icon")

        # The graphics check's warning may come only now under load: it is closed before the
        # screen without menus is taken, once the screen has stopped changing.
        wait_for_still(display, "root", "the screen to be drawn before the menus are opened")
        dismiss_late_warnings(display)
        wait_for_still(display, "root", "the screen to be drawn without a late warning")
        display.screenshot("menus_closed")
        # An open menu is a window of the program's own. Under load the menu bar may be laid out
        # only after the screen first stood still, and a key may come before the window takes
        # the keyboard: a person presses it again.
        for letter, menu in (("f", "File"), ("e", "Edit"), ("v", "View"), ("r", "Render"), ("h", "Help")):
            before = set(program_windows(display))
            for _ in range(3):
                display.key(main, "alt+" + letter)
                try:
                    wait_for(lambda: set(program_windows(display)) - before, "the %s menu to open" % menu, 15)
                    break
                except Failure:
                    continue
            else:
                raise Failure("the %s menu never opened" % menu)
            display.screenshot("menu_" + menu)
            display.key(main, "Escape")
            wait_for(lambda: not (set(program_windows(display)) - before), "the %s menu to close" % menu, 20)

        display.key(main, "ctrl+s")
        answer_file_dialog(display, "Save a project", project, False)
        main = wait_for(lambda: display.windows("^zelvan vesk 1\\.1 - saved_project$"),
                        "the title to name the saved project")[0]
        if not os.path.exists(project):
            raise Failure("saving wrote no " + project)

        # The canvas is measured again where the import is judged: under load the menu bar can
        # come after the first frame and move the canvas down.
        region = wait_for_check(lambda: check_empty_canvas(display.screenshot("canvas_before_import", main)))
        display.key(main, "ctrl+i")
        answer_file_dialog(display, "Choose a project", extra, True)
        wait_for(lambda: count_node_pixels(display.screenshot("imported", main), region) > 500,
                 "the imported node on the canvas")
        # Select all and Delete clear the canvas; Ctrl+Z brings the node back.
        display.key(main, "ctrl+a")
        display.key(main, "Delete")
        wait_for(lambda: count_node_pixels(display.screenshot("deleted", main), region) == 0,
                 "the canvas without the deleted node")
        display.key(main, "ctrl+z")
        wait_for(lambda: count_node_pixels(display.screenshot("undone", main), region) > 500,
                 "the node back on the canvas after undo")

        display.key(main, "ctrl+alt+l")
        wait_for(lambda: display.windows("^Log Window$"), "the log window")
        display.screenshot("log_window")

        display.key(main, "alt+F4")
        question = wait_for(lambda: display.windows("^zelvan vesk$"), "the save question")[0]
        display.screenshot("save_question")
        display.key(question, "alt+y")
        end_cleanly(program, "the program after the save question")
        with open(project) as f:
            saved = f.read()
        if '<node name="add_1"' not in saved:
            raise Failure("answering yes did not save the imported node:\n" + saved)
        found = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files if f == "user_prefs.xml"]
        if not found:
            raise Failure("no user_prefs.xml was written under the fresh user folder")
    finally:
        stop(program)


def fatal_start(args, display, work):
    """An installation without font textures: the fatal error box, a failing status, and no
    plug-in code run."""
    root = os.path.join(work, "install")
    os.makedirs(os.path.join(root, "bin", "linux-x86-64"))
    os.makedirs(os.path.join(root, "bin", "plugins"))
    os.makedirs(os.path.join(root, "data", "textures"))
    program = os.path.join(root, "bin", "linux-x86-64", "zelvanvesk")
    shutil.copy2(args.program, program)
    shutil.copy2(args.marker_plugin, os.path.join(root, "bin", "plugins", "marker.so"))
    marker = os.path.join(work, "plugin_ran")
    home = os.path.join(work, "home_fatal")
    os.makedirs(home)
    os.environ["VESK_PLUGIN_MARKER"] = marker
    display.env["VESK_PLUGIN_MARKER"] = marker
    process = start_program(args, home, display, ["-no-splash"], "program_fatal.log", program)
    try:
        box = wait_for(lambda: process.poll() is None and display.windows("^Fatal Error$"),
                       "the \"Fatal Error\" box")[0]
        display.screenshot("fatal_error")
        display.key(box, "Return")
        status = finish(process, STEP_SECONDS, "the program after the fatal error")
        if status == 0:
            raise Failure("a fatal start-up error ended the program with status 0")
        if os.path.exists(marker):
            raise Failure("plug-in code ran before the installation was found incomplete")
    finally:
        stop(process)

    unknown = start_program(args, home, display, ["-no-such-option"], "program_unknown.log", program)
    status = finish(unknown, STEP_SECONDS, "the program with an unknown option")
    with open(os.path.join(args.output, "program_unknown.log")) as f:
        text = f.read()
    if status == 0 or "Error! Unknown option(s): -no-such-option" not in text:
        raise Failure("an unknown option gave status %d and:\n%s" % (status, text))

    # With its font textures the same installation loads the plug-in, so the marker above
    # would have shown plug-in code that ran.
    for name in ("font_sans_serif.dds", "font_courier.dds"):
        shutil.copy2(os.path.join(args.textures, name), os.path.join(root, "data", "textures", name))
    complete = start_program(args, home, display, ["-no-splash"], "program_complete.log", program)
    try:
        wait_for(lambda: complete.poll() is None and display.windows("^zelvan vesk 1\\.1 - untitled$"),
                 "the main window of the complete installation")
        if not os.path.exists(marker):
            raise Failure("the plug-in of a complete installation was not loaded")
    finally:
        complete.kill()
        complete.wait()


def run_person_test(work_prefix, paths, journeys, choice=None):
    """The frame every person test shares: the options naming files (`paths`, made absolute)
    and --output, and, with `choice`, one option choosing which of `journeys` runs (else the
    one journey); the journey runs on an X server and window manager of its own, a failing
    step keeps its screenshots in the output folder and a pass removes them."""
    parser = argparse.ArgumentParser()
    for name in paths:
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--output", required=True)
    if choice:
        # Each choice runs as a test of its own, side by side, each on its own X server.
        parser.add_argument("--" + choice, choices=tuple(journeys), required=True)
    args = parser.parse_args()
    for name in list(paths) + ["output"]:
        attribute = name.replace("-", "_")
        setattr(args, attribute, os.path.abspath(getattr(args, attribute)))
    journey = journeys[getattr(args, choice)] if choice else next(iter(journeys.values()))
    shutil.rmtree(args.output, ignore_errors=True)
    os.makedirs(args.output)
    display = None
    work = tempfile.mkdtemp(prefix=work_prefix)
    try:
        display = Display(args.output)
        journey(args, display, work)
    except Failure as failure:
        if display:
            try:
                display.screenshot("failure")
            except Failure:
                pass
        print("FAILED: %s (screenshots and logs in %s)" % (failure, args.output))
        return 1
    finally:
        if display:
            display.close()
        shutil.rmtree(work, ignore_errors=True)
    # Passing steps keep no screenshots.
    for name in os.listdir(args.output):
        if name.endswith(".png"):
            os.remove(os.path.join(args.output, name))
    print("the program passed every step")
    return 0


def main():
    return run_person_test("zelvanvesk_person_", ("program", "marker-plugin", "suppressions", "textures"),
                           {"session": session, "start": fatal_start}, choice="part")

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
