#!/usr/bin/python3
"""atspi_names.py NAME: checks, through the accessibility bus, that the running
player has a window named NAME with the role dialog and that every control in
it that can take the focus has a name. Prints the tree; exit 1 on a problem,
2 when the window is not there."""
import sys
import warnings
warnings.simplefilter('ignore', DeprecationWarning)
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

want = sys.argv[1]
UNNAMED_OK = ('label', 'panel', 'filler', 'scroll pane', 'viewport', 'table cell', 'list item', 'menu item',
              'table column header', 'scroll bar', 'separator', 'menu')
problems = []

def walk(o, depth):
    role, name = o.get_role_name(), (o.get_name() or '')
    print(f"{'  ' * depth}{role}: {name}")
    focusable = o.get_state_set().contains(Atspi.StateType.FOCUSABLE)
    if role not in UNNAMED_OK and focusable and not name.strip():
        problems.append(f"unnamed {role}")
    for i in range(o.get_child_count()):
        child = o.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1)

def find(o):
    try:
        if o.get_role_name() in ('dialog', 'frame', 'alert', 'window') and o.get_name() == want:
            return o
    except Exception:
        return None
    for i in range(o.get_child_count()):
        c = o.get_child_at_index(i)
        f = find(c) if c is not None else None
        if f is not None:
            return f
    return None

desk = Atspi.get_desktop(0)
window = None
for i in range(desk.get_child_count()):
    app = desk.get_child_at_index(i)
    if app is not None and 'tunelark' in (app.get_name() or '').lower():
        window = window or find(app)
if window is None:
    print(f"no window named '{want}'")
    sys.exit(2)
if window.get_role_name() != 'dialog':
    problems.append(f"role {window.get_role_name()}, not dialog")
walk(window, 0)
for p in problems:
    print('PROBLEM:', p)
sys.exit(1 if problems else 0)
