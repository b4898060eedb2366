#!/usr/bin/python3
"""a11y_dump.py NAME: the accessible tree of the tunelark window or dialog
named NAME, one "role: name | text" line per object. Exit status 1 when a
focusable control has no name or the window is not a dialog, 2 when the
window is not found."""
import sys
import warnings
warnings.simplefilter('ignore', DeprecationWarning)
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

want = sys.argv[1]
QUIET = ('label', 'panel', 'filler', 'scroll pane', 'viewport', 'table cell', 'list item',
         'menu item', 'page tab', 'page tab list', 'separator', 'table column header')
problems = []


def text_of(o):
    try:
        t = o.get_text_iface()
        return t.get_text(0, t.get_character_count()) if t else ''
    except Exception:
        return ''


def dump(o, depth):
    role, name = o.get_role_name(), o.get_name() or ''
    print(f"{'  ' * depth}{role}: {name} | {text_of(o)[:100]}")
    focusable = o.get_state_set().contains(Atspi.StateType.FOCUSABLE)
    if role not in QUIET and depth > 0 and focusable and not name.strip():
        problems.append(f"unnamed {role}")
    for i in range(o.get_child_count()):
        child = o.get_child_at_index(i)
        if child is not None:
            dump(child, depth + 1)


def find(o):
    if o is None:
        return None
    if o.get_role_name() in ('dialog', 'frame', 'window') and (o.get_name() or '') == want:
        return o
    for i in range(o.get_child_count()):
        hit = find(o.get_child_at_index(i))
        if hit is not None:
            return hit
    return None


desk = Atspi.get_desktop(0)
target = None
for i in range(desk.get_child_count()):
    app = desk.get_child_at_index(i)
    if app is not None and 'tunelark' in (app.get_name() or '').lower():
        target = find(app)
        if target is not None:
            break
if target is None:
    print(f"no window named {want}")
    sys.exit(2)
if target.get_role_name() != 'dialog':
    problems.append(f"role {target.get_role_name()}, not dialog")
dump(target, 0)
for p in problems:
    print("PROBLEM:", p)
sys.exit(1 if problems else 0)
