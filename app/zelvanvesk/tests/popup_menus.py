"""Popup menus as a person meets them: a right click, and each key pressed only once the menu
has shown what the one before did (a menu that is not up yet lets its keys fall to the window
below)."""

import time


def program_windows(display):
    """The program's windows on the screen; an open popup menu is one of them."""
    return display.search("--class", "zelvanvesk")


class Popup:
    """An open popup menu: its menu windows are the program's windows that were not there
    before the click."""

    def __init__(self, display, before):
        self.display = display
        self.before = before

    def look(self):
        """What the menus show: which are up, and their pixels."""
        menus = sorted(set(program_windows(self.display)) - self.before)
        return menus, [self.display.grab(menu) for menu in menus]

    def press(self, key, seconds=10):
        """The key pressed, and whether the menus showed it within the time: a highlight moved,
        a submenu opened, or the menu closed. A key that shows nothing fell beside the menu (it
        was mapped but did not have the keyboard yet): the caller closes it and tries again."""
        before = self.look()
        self.display.run(["xdotool", "key", "--clearmodifiers", key])
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.look() != before:
                return True
            time.sleep(0.1)
        return False

    def walk(self, keys, seconds=10):
        """The keys one by one, each once the menus showed the one before; False at the first
        key that showed nothing."""
        for key in keys:
            if not self.press(key, seconds):
                print("the popup showed nothing after the key %s" % key)
                self.display.screenshot("popup_key_shown_nothing")
                return False
        return True


def open_popup(display, window, at, seconds=10):
    """A right click at the point of the window (its own coordinates); the menu that came up
    within the time, or None. Every wait is bounded."""
    before = set(program_windows(display))
    display.run(["xdotool", "mousemove", "--window", window, str(at[0]), str(at[1]), "click", "3"])
    deadline = time.time() + seconds
    while time.time() < deadline:
        if set(program_windows(display)) - before:
            return Popup(display, before)
        time.sleep(0.1)
    return None
