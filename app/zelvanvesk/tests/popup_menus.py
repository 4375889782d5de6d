"""Popup menus as a person meets them: a right click, and the keys only once the menu is on the
screen (a menu that is not up yet lets its keys fall to the window below)."""

import time


def program_windows(display):
    """The program's windows on the screen; an open popup menu is one of them."""
    return display.run(["xdotool", "search", "--onlyvisible", "--class", "zelvanvesk"]).split()


def open_popup(display, window, at, seconds=10):
    """A right click at the point of the window (its own coordinates); whether a menu came up
    within the time. Every wait is bounded."""
    before = set(program_windows(display))
    display.run(["xdotool", "mousemove", "--window", window, str(at[0]), str(at[1]), "click", "3"])
    deadline = time.time() + seconds
    while time.time() < deadline:
        if set(program_windows(display)) - before:
            # Mapped is not yet grabbing: the menu takes the keyboard a moment after it shows.
            time.sleep(0.2)
            return True
        time.sleep(0.1)
    return False
