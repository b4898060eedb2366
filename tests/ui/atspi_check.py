#!/usr/bin/python3
"""What a screen reader sees of the running player, read on the accessibility bus.

Usage:
  atspi_check.py                         check every window of the player
  atspi_check.py NAME...                 check the windows whose accessible name is NAME
  atspi_check.py --dump [NAME...]        print the tree only (every window without NAME)
  atspi_check.py --unnamed [NAME...]     list only the focusable controls without a name
  atspi_check.py --selected ROLE         print the name of the selected object of ROLE ("page tab")
  atspi_check.py --text NAME             print the text of the control named NAME (not its label)
  atspi_check.py --shortcut ITEM=KEYS... check the shortcut texts the menu items ITEM show
  atspi_check.py --focused               print "role: name" of the object that has the keyboard focus
  atspi_check.py --menu NAME             print the popup menu named NAME: "menu: NAME", then one
                                         "ITEM | SHORTCUT" line an item, "*" before the selected one
  atspi_check.py --labels NAME           print "label -> role: name" for each label of window NAME
                                         that labels a control (its "label for" relation)
  atspi_check.py --press KEYS            press KEYS (xdotool) and print "role: name" of the last object
                                         that took the focus then (a combo box's inner button counts as it)

A check prints the tree, one "role: name | text" line an object, then a
"PROBLEM:" line for a window that is not a named dialog (alert for message
boxes; the main "Tunelark" window is a frame) and for each focusable control
without a name. Exit status: 0 all well, 1 problems, 2 the player or a window
is not there. Waits up to 10 s for the player and 5 s for each window.
Needs the session's accessibility bus (at-spi2-core, python3-gi,
gir1.2-atspi-2.0): run it under dbus-run-session or dbus-launch, as the GUI
tests do."""
import sys
import time
import warnings
warnings.simplefilter('ignore', DeprecationWarning)
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

WINDOW_ROLES = ('frame', 'dialog', 'alert', 'file chooser', 'window')
DIALOG_ROLES = ('dialog', 'alert', 'file chooser')
# Roles read as text or structure, or named by what they hold: no name of their own needed.
UNNAMED_OK = ('label', 'panel', 'filler', 'scroll pane', 'viewport', 'table cell', 'list item',
              'menu', 'menu item', 'check menu item', 'radio menu item', 'page tab',
              'separator', 'status bar', 'table column header', 'scroll bar', 'icon', 'image')


def role_and_name(obj):
    try:
        return obj.get_role_name(), (obj.get_name() or '')
    except Exception:  # the object went away meanwhile
        return None, ''


def children(obj):
    try:
        count = obj.get_child_count()
    except Exception:
        return
    for i in range(count):
        child = obj.get_child_at_index(i)
        if child is not None:
            yield child


def text_of(obj):
    try:
        t = obj.get_text_iface()
        return t.get_text(0, t.get_character_count()) if t else ''
    except Exception:
        return ''


def has_state(obj, state):
    try:
        return obj.get_state_set().contains(state)
    except Exception:
        return False


def players():
    """The player's applications on the bus, waiting up to 10 s for one."""
    for _ in range(50):
        desk = Atspi.get_desktop(0)
        apps = [a for a in children(desk) if 'tunelark' in role_and_name(a)[1].lower()]
        if apps:
            return apps
        time.sleep(0.2)
    return []


def find_all(obj, test, found):
    role, name = role_and_name(obj)
    if role is not None and test(obj, role, name):
        found.append(obj)
    for child in children(obj):
        find_all(child, test, found)
    return found


def named_window(obj, want):
    role, name = role_and_name(obj)
    return role in WINDOW_ROLES and name == want


def windows(apps, want):
    """The windows named `want`, waiting up to 5 s; every top-level window when `want` is None."""
    if want is None:
        return [w for a in apps for w in children(a) if role_and_name(w)[0] in WINDOW_ROLES]
    for _ in range(25):  # the window may still be appearing
        found = [w for a in apps for w in children(a) if named_window(w, want)]
        if not found:  # not a top-level window: look deeper
            for a in apps:
                find_all(a, lambda o, r, n: named_window(o, want), found)
        if found:
            return found
        time.sleep(0.2)
    return []


def walk(obj, depth, problems, path, tree=True):
    role, name = role_and_name(obj)
    if role is None:
        return
    if tree:
        print(f"{'  ' * depth}{role}: {name} | {text_of(obj)[:120]}")
    if (problems is not None and role not in WINDOW_ROLES and role not in UNNAMED_OK
            and has_state(obj, Atspi.StateType.FOCUSABLE) and not name.strip()):
        problems.append(f"unnamed {role} in {path}")
    for child in children(obj):
        walk(child, depth + 1, problems, f"{path}/{name or role}", tree)


def window_problems(win, asked):
    role, name = role_and_name(win)
    if role == 'frame' and name.startswith('Tunelark'):
        return []
    if role in DIALOG_ROLES:
        return [] if name.strip() else [f"a {role} without a name"]
    if asked or role == 'frame':  # popup menus are windows of their own, not dialogs
        return [f"window '{name}' has role {role}, not dialog"]
    return []


def check(apps, wants, checking, tree=True, roles=True):
    status = 0
    for want in wants or [None]:
        found = windows(apps, want)
        if not found:
            names = [role_and_name(w)[1] for a in apps for w in children(a)]
            print(f"no window named '{want}' (windows: {names})")
            return 2
        for win in found:
            problems = (window_problems(win, want is not None) if roles else []) if checking else None
            walk(win, 0, problems, '', tree)
            for p in problems or []:
                print('PROBLEM:', p)
                status = 1
    return status


def print_selected(apps, role):
    found = []
    for a in apps:
        find_all(a, lambda o, r, n: r == role and has_state(o, Atspi.StateType.SELECTED), found)
    if not found:
        print(f"no selected {role}", file=sys.stderr)
        return 2
    print(role_and_name(found[0])[1])
    return 0


def print_text(apps, name):
    found = []
    for a in apps:
        find_all(a, lambda o, r, n: n == name and r not in WINDOW_ROLES and r != 'label', found)
    if not found:
        print(f"no control named '{name}'", file=sys.stderr)
        return 2
    texts = [text_of(o) for o in found]
    print(f"{name} | {next((t for t in texts if t), '')}")  # a picker's panel holds the text in a child
    return 0


def check_shortcuts(apps, pairs):
    status = 0
    for pair in pairs:
        name, keys = pair.split('=', 1)
        found = []
        for a in apps:
            find_all(a, lambda o, r, n: r in ('menu item', 'check menu item') and n == name, found)
        shown = [(Atspi.Action.get_key_binding(item, 0) or '').split(';')[-1] for item in found]
        print(f"menu item {name}: shortcut {shown}")
        if not shown or any(s != keys for s in shown):
            print(f"PROBLEM: menu item '{name}' shows shortcut {shown}, not '{keys}'")
            status = 1
    return status


ITEM_ROLES = ('menu item', 'check menu item', 'radio menu item')


def print_focused(apps):
    # The chosen item of an open menu, else the focused object of the active window.
    for _ in range(10):
        found = []
        for a in apps:
            find_all(a, lambda o, r, n: r in ITEM_ROLES and has_state(o, Atspi.StateType.SHOWING)
                     and (has_state(o, Atspi.StateType.SELECTED) or has_state(o, Atspi.StateType.FOCUSED)), found)
        if not found:
            for a in apps:
                find_all(a, lambda o, r, n: has_state(o, Atspi.StateType.FOCUSED), found)
        found = [o for o in found if role_and_name(o)[0] not in WINDOW_ROLES]
        if found:
            role, name = role_and_name(found[-1])
            print(f"{role}: {name}")
            return 0
        time.sleep(0.2)
    print("nothing has the focus", file=sys.stderr)
    return 2


def print_menu(apps, name):
    for _ in range(25):
        found = []
        for a in apps:
            find_all(a, lambda o, r, n: r == 'menu' and n == name and has_state(o, Atspi.StateType.SHOWING), found)
        if found:
            break
        time.sleep(0.2)
    if not found:
        shown = []
        for a in apps:
            find_all(a, lambda o, r, n: r == 'menu' and has_state(o, Atspi.StateType.SHOWING), shown)
        print(f"no menu named '{name}' shows (menus: {[role_and_name(m)[1] for m in shown]})", file=sys.stderr)
        return 2
    menu = found[0]
    print(f"menu: {name}")
    for item in children(menu):
        role, text = role_and_name(item)
        if role not in ('menu item', 'check menu item', 'radio menu item', 'menu'):
            continue
        try:
            keys = (Atspi.Action.get_key_binding(item, 0) or '').split(';')[-1]
        except Exception:
            keys = ''
        mark = '*' if has_state(item, Atspi.StateType.SELECTED) or has_state(item, Atspi.StateType.FOCUSED) else ' '
        print(f"{mark}{text} | {keys}")
    return 0


def relation_targets(obj, kind):
    out = []
    try:
        for rel in obj.get_relation_set():
            if rel.get_relation_type() == kind:
                out += [rel.get_target(i) for i in range(rel.get_n_targets())]
    except Exception:
        pass
    return out


def print_labels(apps, want):
    found = windows(apps, want)
    if not found:
        print(f"no window named '{want}'", file=sys.stderr)
        return 2
    labels = find_all(found[0], lambda o, r, n: r == 'label', [])
    for label in labels:
        for target in relation_targets(label, Atspi.RelationType.LABEL_FOR):
            role, name = role_and_name(target)
            print(f"{text_of(label) or role_and_name(label)[1]} -> {role}: {name}")
    return 0


def press_and_report(keys):
    import subprocess
    from gi.repository import GLib
    got = []

    def on_event(event, *_):
        if event.detail1 == 1:
            got.append(event.source)

    listener = Atspi.EventListener.new(on_event)
    listener.register('object:state-changed:focused')
    subprocess.run(['xdotool', 'key', '--clearmodifiers', keys], check=False)
    until = time.time() + 1.0
    ctx = GLib.MainContext.default()
    while time.time() < until:
        ctx.iteration(False)
        time.sleep(0.02)
    listener.deregister('object:state-changed:focused')
    if not got:
        print('no focus change', file=sys.stderr)
        return 2
    obj = got[-1]
    role, name = role_and_name(obj)
    # An unnamed inner widget (a combo box's button) is read by what it is
    # labelled by, or by its nearest named ancestor.
    if not name:
        for target in relation_targets(obj, Atspi.RelationType.LABELLED_BY):
            name = text_of(target) or role_and_name(target)[1]
    parent = obj.get_parent()
    while not name and parent is not None and role_and_name(parent)[0] not in WINDOW_ROLES:
        name = role_and_name(parent)[1]
        parent = parent.get_parent()
    print(f"{role}: {name}")
    return 0


def main(args):
    apps = players()
    if not apps:
        print('the player is not on the accessibility bus')
        return 2
    mode = args[0] if args and args[0].startswith('--') else None
    rest = args[1:] if mode else args
    if mode is None:
        return check(apps, rest, True)
    if mode == '--dump':
        return check(apps, rest, False)
    if mode == '--unnamed':
        return check(apps, rest, True, tree=False, roles=False)
    if mode == '--selected' and len(rest) == 1:
        return print_selected(apps, rest[0])
    if mode == '--text' and len(rest) == 1:
        return print_text(apps, rest[0])
    if mode == '--focused' and not rest:
        return print_focused(apps)
    if mode == '--menu' and len(rest) == 1:
        return print_menu(apps, rest[0])
    if mode == '--labels' and len(rest) == 1:
        return print_labels(apps, rest[0])
    if mode == '--press' and len(rest) == 1:
        return press_and_report(rest[0])
    if mode == '--shortcut' and rest:
        return check_shortcuts(apps, rest)
    print(__doc__, file=sys.stderr)
    return 2


sys.exit(main(sys.argv[1:]))
