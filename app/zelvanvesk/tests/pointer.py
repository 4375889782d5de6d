"""Pointer moves the person tests make through xdotool."""


def move_args(x, y, window=None):
    """xdotool's arguments that move the pointer to (x, y), of the window when one is given, and
    wait until it is there. Alone, --sync waits some fifteen seconds for a motion that never
    comes when the pointer is there already (as after a click on the same point): a step beside
    the point first makes the move a real one."""
    where = ["--window", window] if window else []
    return ["mousemove"] + where + [str(x + 1), str(y), "mousemove"] + where + ["--sync", str(x), str(y)]
