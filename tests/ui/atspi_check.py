#!/usr/bin/python3
"""atspi_check.py NAME... | --shortcut ITEM=KEYS...: what a screen reader sees of the running player.

For each NAME, finds the top-level window of the "tunelark" application whose
accessible name is NAME and checks it: a window other than the main one must
have the role dialog (or alert, for message boxes) and a name; every focusable
control in it must have a name. With --shortcut, the menu items named ITEM
must show the shortcut KEYS. Prints the tree and the problems; exits 1 on
any problem, 2 when the player or a window is not found. Needs the session's
accessibility bus (at-spi2-core, python3-gi, gir1.2-atspi-2.0)."""
import sys
import time
import warnings
warnings.simplefilter('ignore', DeprecationWarning)
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

WINDOW_ROLES = ('frame', 'dialog', 'alert', 'window')
# Roles that are read as text or structure and need no name of their own.
UNNAMED_OK = ('label', 'panel', 'filler', 'scroll pane', 'viewport', 'table cell', 'list item',
              'menu item', 'check menu item', 'radio menu item', 'page tab', 'separator', 'status bar',
              'table column header', 'icon', 'image')


def player():
    desk = Atspi.get_desktop(0)
    for i in range(desk.get_child_count()):
        app = desk.get_child_at_index(i)
        if app and 'tunelark' in (app.get_name() or '').lower():
            return app
    return None


def walk(obj, depth, problems, path):
    try:
        role, name = obj.get_role_name(), (obj.get_name() or '')
        states = obj.get_state_set()
    except Exception:
        return
    print(f"{'  ' * depth}{role}: {name}")
    if (role not in WINDOW_ROLES and role not in UNNAMED_OK and states.contains(Atspi.StateType.FOCUSABLE)
            and states.contains(Atspi.StateType.SHOWING) and not name.strip()):
        problems.append(f"unnamed {role} in {path}")
    for i in range(obj.get_child_count()):
        walk(obj.get_child_at_index(i), depth + 1, problems, f"{path}/{name or role}")


def check(app, want):
    for i in range(app.get_child_count()):
        win = app.get_child_at_index(i)
        if win is None or (win.get_name() or '') != want:
            continue
        problems = []
        role = win.get_role_name()
        if not want.startswith('Tunelark') and role not in ('dialog', 'alert'):
            problems.append(f"window '{want}' has role {role}, not dialog")
        walk(win, 0, problems, '')
        return problems
    return None


def find_items(obj, name, found):
    try:
        if obj.get_role_name() in ('menu item', 'check menu item') and obj.get_name() == name:
            found.append(obj)
        for i in range(obj.get_child_count()):
            find_items(obj.get_child_at_index(i), name, found)
    except Exception:
        pass


def check_shortcuts(app, pairs):
    status = 0
    for pair in pairs:
        name, keys = pair.split('=', 1)
        found = []
        find_items(app, name, found)
        shown = [(Atspi.Action.get_key_binding(item, 0) or '').split(';')[-1] for item in found]
        print(f"menu item {name}: shortcut {shown}")
        if not shown or any(s != keys for s in shown):
            print(f"PROBLEM: menu item '{name}' shows shortcut {shown}, not '{keys}'")
            status = 1
    return status


def main():
    app = None
    for _ in range(50):
        app = player()
        if app:
            break
        time.sleep(0.2)
    if not app:
        print('the player is not on the accessibility bus')
        return 2
    if sys.argv[1:2] == ['--shortcut']:
        return check_shortcuts(app, sys.argv[2:])
    status = 0
    for want in sys.argv[1:]:
        problems = None
        for _ in range(25):  # the window may still be appearing
            problems = check(app, want)
            if problems is not None:
                break
            time.sleep(0.2)
        if problems is None:
            names = [app.get_child_at_index(i).get_name() for i in range(app.get_child_count())]
            print(f"no window named '{want}' (windows: {names})")
            return 2
        for p in problems:
            print('PROBLEM:', p)
        if problems:
            status = 1
    return status


sys.exit(main())
