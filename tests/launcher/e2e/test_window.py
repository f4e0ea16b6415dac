#!/usr/bin/python3
"""The launcher as a user meets it: the real program in a real window.

Needs a display, a session bus with the accessibility bus (run_e2e.sh sets
them up), xdotool, and from the environment MORVANE_BIN (the program),
MORVANE_CLOSE_WINDOW (a helper that asks a window to close as a window
manager does) and MORVANE_SCRAMBLE_KEY (the build's key, in decimal).
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

BIN = os.environ['MORVANE_BIN']
CLOSE_WINDOW = os.environ['MORVANE_CLOSE_WINDOW']
KEY = int(os.environ['MORVANE_SCRAMBLE_KEY'])
USER = pwd.getpwuid(os.geteuid()).pw_name.encode()
# The stand-in opener: the real one is tested in tests/launcher/opener.
STAND_IN_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), '../../../scripts/lib/stand-in/opener')).encode()
TIMEOUT = float(os.environ.get("MORVANE_E2E_TIMEOUT", "15"))
# On a Wayland display no X tool sees the windows: the suite acts through
# the accessibility bus alone, as a screen reader's user would.
WAYLAND = os.environ.get('MORVANE_E2E_WAYLAND') == '1'


TEMPLATE = b'@echo off\r\nvpn %s %s %s\r\nrem next\r\nset P=%0:s U=%1:s\r\ntail\r\n'


def scramble(text):
    return bytes(b ^ KEY for b in text)


def poll(what, probe, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.05)


def xdotool(*args):
    return subprocess.run(['xdotool', *args], capture_output=True, check=False).stdout.decode()


def window_title(window):
    return xdotool('getwindowname', str(window)).rstrip('\n')


def windows(pid, title=None, visible_only=False):
    """The ids of the program's X windows, those titled exactly `title` when
    given (xdotool's own match ignores case, and the boxes may be titled
    "morvane")."""
    args = ['search', '--all', '--pid', str(pid), '--name', '.']
    if visible_only:
        args.insert(2, '--onlyvisible')
    found = [int(w) for w in xdotool(*args).split()]
    return [w for w in found if title is None or window_title(w) == title]


def click(x, y):
    xdotool('mousemove', str(x), str(y), 'click', '1')


def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child
            yield from descendants(child)


def accessible_app(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            app.clear_cache()
            return app
    return None


def error_box(pid):
    """The program's open error box in the accessibility tree, if any."""
    app = accessible_app(pid)
    if app is None:
        return None
    for node in descendants(app):
        if node.get_role() == Atspi.Role.ALERT:
            return node
    return None


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def activate(node):
    """Presses a button through its accessible action."""
    node.do_action(0)


def find(root, role, name):
    for node in descendants(root):
        if node.get_role() == role and node.get_name() == name:
            return node
    raise AssertionError('no %s %r' % (role.value_nick, name))


class Deployment:
    """The program copied into a fresh folder with its settings file and
    template, an opener on PATH that records what it is asked to open, and
    a temp folder of its own."""

    def __init__(self, test, exe_name=b'morvane', template=TEMPLATE):
        self.dir = tempfile.mkdtemp(prefix='morvane-e2e-').encode()
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.exe = os.path.join(self.dir, exe_name)
        shutil.copy2(BIN, self.exe)
        stem = exe_name.rsplit(b'.', 1)[0] if b'.' in exe_name else exe_name
        with open(os.path.join(self.dir, stem + b'.ini'), 'wb') as ini:
            ini.write(b'[Options]\r\nFWsite=fw.example.com\r\nskript=logon.tpl\r\n\r\n[user]\r\n'
                      b'someone=' + scramble(b'other') + b'\r\n' + USER + b'=' + scramble(b's3cret') + b'\r\n')
        self.template = os.path.join(self.dir, b'logon.tpl')
        if template is not None:
            self.put_template(template)
        self.temp = os.path.join(self.dir, b'temp')
        os.mkdir(self.temp)
        self.script = os.path.join(self.temp, b'logon.cmd')
        self.opened_log = os.path.join(self.dir, b'opened.log')
        self.env = dict(os.environb)
        self.env[b'PATH'] = STAND_IN_DIR + b':' + self.env.get(b'PATH', b'/usr/bin:/bin')
        self.env[b'MORVANE_OPENER_LOG'] = self.opened_log
        self.env[b'temp'] = self.temp
        self.process = None
        self.test = test

    def put_template(self, content):
        with open(self.template, 'wb') as f:
            f.write(content)

    def start(self, **env_changes):
        env = dict(self.env)
        for name, value in env_changes.items():
            if value is None:
                env.pop(name.encode(), None)
            else:
                env[name.encode()] = value.encode()
        self.process = subprocess.Popen([self.exe], env=env, cwd=self.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.test.addCleanup(self.stop)
        return self.process

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()

    def wait(self):
        try:
            out, err = self.process.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise AssertionError('the program did not end')
        return self.process.returncode, out, err

    def opened(self):
        """The documents the stand-in opener was asked to open, one request
        each ("1|document|")."""
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log, 'rb') as f:
            return [line[2:-1] if line.startswith(b'1|') and line.endswith(b'|') else line
                    for line in f.read().splitlines()]

    def read_script(self):
        with open(self.script, 'rb') as f:
            return f.read()

    # What the user sees and does.

    def error_box(self):
        """Waits for the error box; returns its texts and the titles of the
        program's windows on screen."""
        box = poll('the error box', lambda: error_box(self.process.pid))
        labels = [node.get_name() for node in descendants(box) if node.get_role() == Atspi.Role.LABEL]
        titles = poll('the box on screen', lambda: [window_title(w) for w in windows(self.process.pid, visible_only=True)])
        return [text for text in labels if text], titles

    def press_ok(self):
        box = poll('the error box', lambda: error_box(self.process.pid))
        extents = find(box, Atspi.Role.PUSH_BUTTON, 'OK').get_extents(Atspi.CoordType.SCREEN)
        click(extents.x + extents.width // 2, extents.y + extents.height // 2)
        poll('the error box to go', lambda: error_box(self.process.pid) is None)

    def main_window(self):
        """Waits for the main window to be on screen; returns its id."""
        return poll('the main window', lambda: windows(self.process.pid, 'Morvane', visible_only=True))[0]

    def click_start(self):
        app = poll('the program', lambda: accessible_app(self.process.pid))
        extents = find(app, Atspi.Role.PUSH_BUTTON, 'Start VPN').get_extents(Atspi.CoordType.SCREEN)
        click(extents.x + extents.width // 2, extents.y + extents.height // 2)

    def close(self, window):
        subprocess.run([CLOSE_WINDOW, str(window)], check=True)


@unittest.skipIf(WAYLAND, 'drives the windows with X tools')
class WindowTest(unittest.TestCase):

    def test_success_writes_the_script_opens_it_and_ends(self):
        # A long template takes longer before the window comes up; the user
        # sees the same single show.
        many = b'echo step\n' * 1000000
        for name, template, rest in (('four lines', TEMPLATE, b''), ('10 MB', TEMPLATE + many, many.replace(b'\n', b'\r\n'))):
            with self.subTest(name):
                d = Deployment(self, template=template)
                # Watches the screen for the window's brief show.
                maps = subprocess.Popen(['xev', '-root', '-event', 'substructure'], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
                self.addCleanup(maps.wait)
                self.addCleanup(maps.kill)
                time.sleep(0.3)
                started = time.monotonic()
                d.start()
                code, _, err = d.wait()
                elapsed = time.monotonic() - started
                time.sleep(0.2)
                maps.terminate()
                events = maps.communicate()[0]
                self.assertEqual(code, 0, err)
                self.assertEqual(events.count('MapNotify event'), 1, 'the window is shown once')
                self.assertEqual(d.read_script(), b'@echo off\r\nvpn fw.example.com ' + USER + b' s3cret\r\nrem next\r\n'
                                 b'set P=s3cret U=' + USER + b'\r\ntail\r\n' + rest)
                self.assertEqual(d.opened(), [d.script])
                self.assertLess(elapsed, 5)

    def test_missing_template_shows_the_box_then_waits_for_the_button(self):
        d = Deployment(self, exe_name=b'NetStart.Main', template=None)
        d.start()
        texts, titles = d.error_box()
        self.assertEqual(texts, ['Datei nicht gefunden.'])
        self.assertEqual(titles, ['Netstart'])
        # The box comes up while the window is not yet shown.
        self.assertEqual(windows(d.process.pid, 'Morvane', visible_only=True), [])
        d.press_ok()

        window = d.main_window()
        geometry = xdotool('getwindowgeometry', '--shell', str(window))
        # 1024 x 768 screen: centred, client area 136 x 70.
        self.assertIn('X=444\nY=349\nWIDTH=136\nHEIGHT=70\n', geometry)
        app = accessible_app(d.process.pid)
        start = find(app, Atspi.Role.PUSH_BUTTON, 'Start VPN').get_extents(Atspi.CoordType.WINDOW)
        self.assertEqual((start.x, start.y, start.width, start.height), (25, 25, 75, 25))
        props = subprocess.run(['xprop', '-id', str(window), '_NET_WM_WINDOW_TYPE', 'WM_NORMAL_HINTS'],
                               capture_output=True, text=True).stdout
        self.assertIn('_NET_WM_WINDOW_TYPE_UTILITY', props)
        self.assertIn('minimum size: 136 by 70', props)
        self.assertIn('maximum size: 136 by 70', props)

        # A click that fails again: another box, and the window stays.
        d.click_start()
        texts, _ = d.error_box()
        self.assertEqual(texts, ['Datei nicht gefunden.'])
        # The box is modal: a close request to the window meanwhile is ignored.
        d.close(window)
        time.sleep(0.3)
        self.assertIsNone(d.process.poll())
        d.press_ok()
        self.assertEqual(windows(d.process.pid, 'Morvane', visible_only=True), [window])
        self.assertEqual(d.opened(), [])

        d.put_template(TEMPLATE)
        d.click_start()
        poll('the open request', d.opened)
        self.assertEqual(d.opened(), [d.script])
        self.assertIn(b's3cret', d.read_script())
        time.sleep(0.3)
        self.assertIsNone(d.process.poll())
        self.assertEqual(windows(d.process.pid, 'Morvane', visible_only=True), [window])

        d.close(window)
        code, _, err = d.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(len(d.opened()), 1)

    def test_format_error_is_shown_without_an_added_dot(self):
        d = Deployment(self, template=b'line 1\r\nvpn %s %s %s %s\r\n')
        d.start()
        texts, titles = d.error_box()
        self.assertEqual(texts, ["Kein Argument f\u00fcr Format '%s'"])
        self.assertEqual(titles, ['morvane'])
        d.press_ok()
        d.close(d.main_window())
        code, _, err = d.wait()
        self.assertEqual(code, 0, err)
        self.assertFalse(os.path.exists(d.script))
        self.assertEqual(d.opened(), [])

    def test_invalid_utf8_is_shown_with_replacement_characters(self):
        # A type byte that is no UTF-8 ends up in the message, and a Latin-1
        # program name in the title.
        d = Deployment(self, exe_name=b'M\xc4RZ', template=b'line 1\r\nvpn %\x80\r\n')
        d.start()
        texts, titles = d.error_box()
        self.assertEqual(texts, ["Format '%\ufffd' ung\u00fcltig oder nicht kompatibel mit Argument."])
        self.assertEqual(titles, ['M\ufffdrz'])
        d.press_ok()
        d.close(d.main_window())
        code, _, err = d.wait()
        self.assertEqual(code, 0, err)

    def test_no_display_is_one_line_on_stderr(self):
        d = Deployment(self)
        d.start(DISPLAY=None, WAYLAND_DISPLAY=None)
        code, out, err = d.wait()
        self.assertEqual(code, 1)
        self.assertEqual(out, b'')
        lines = err.decode(errors='replace').splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn('display', lines[0])
        self.assertFalse(os.path.exists(d.script))
        self.assertEqual(d.opened(), [])


@unittest.skipUnless(WAYLAND, 'needs a Wayland display')
class WaylandWindowTest(unittest.TestCase):

    def frame(self, d):
        """The main window, once it is on screen."""
        def probe():
            app = accessible_app(d.process.pid)
            if app is None:
                return None
            return next((node for node in descendants(app) if node.get_role() == Atspi.Role.FRAME
                         and node.get_name() == 'Morvane' and showing(node)), None)
        return poll('the main window', probe)

    def press(self, root, name):
        activate(find(root, Atspi.Role.PUSH_BUTTON, name))

    def box_texts_then_ok(self, d):
        box = poll('the error box', lambda: error_box(d.process.pid))
        texts = [node.get_name() for node in descendants(box) if node.get_role() == Atspi.Role.LABEL]
        self.press(box, 'OK')
        poll('the error box to go', lambda: error_box(d.process.pid) is None)
        return [text for text in texts if text]

    def test_success_writes_the_script_opens_it_and_ends(self):
        d = Deployment(self)
        d.start()
        code, _, err = d.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(d.read_script(), b'@echo off\r\nvpn fw.example.com ' + USER + b' s3cret\r\nrem next\r\n'
                         b'set P=s3cret U=' + USER + b'\r\ntail\r\n')
        self.assertEqual(d.opened(), [d.script])

    def test_box_retry_with_the_button_and_close(self):
        d = Deployment(self, template=None)
        d.start()
        # The box draws its own title bar here: its title, then the message.
        self.assertEqual(self.box_texts_then_ok(d), ['morvane', 'Datei nicht gefunden.'])
        frame = self.frame(d)

        # The button fails again: another box, and the window stays.
        self.press(frame, 'Start VPN')
        self.assertEqual(self.box_texts_then_ok(d), ['morvane', 'Datei nicht gefunden.'])
        self.assertEqual(d.opened(), [])

        d.put_template(TEMPLATE)
        self.press(frame, 'Start VPN')
        poll('the open request', d.opened)
        self.assertEqual(d.opened(), [d.script])
        time.sleep(0.3)
        self.assertIsNone(d.process.poll())

        # The close request: the compositor draws no frame here, so it is the
        # window's own title bar button, which asks as a window manager does.
        self.press(self.frame(d), 'Close')
        code, _, err = d.wait()
        self.assertEqual(code, 0, err)
        self.assertEqual(len(d.opened()), 1)

    def test_no_display_is_one_line_on_stderr(self):
        d = Deployment(self)
        d.start(WAYLAND_DISPLAY='wayland-nobody-is-here')
        code, out, err = d.wait()
        self.assertEqual(code, 1)
        self.assertEqual(len(err.decode(errors='replace').splitlines()), 1, err)
        self.assertFalse(os.path.exists(d.script))
        self.assertEqual(d.opened(), [])


if __name__ == '__main__':
    result = unittest.main(testRunner=unittest.TextTestRunner(stream=sys.stdout, verbosity=2), exit=False).result
    failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
    skipped = len(result.skipped)
    print('%d passed, %d failed, %d skipped' % (result.testsRun - failed - skipped, failed, skipped))
    sys.exit(1 if failed or not result.testsRun else 0)
