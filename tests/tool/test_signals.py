"""A wrap stopped by SIGTERM, SIGHUP or SIGINT while it writes: its temporary file is removed,
it says so in one line (no traceback) and ends with the signal's code. The installer is a
pipe that the test feeds: the wrap is surely inside its copy when the signal comes. A signal
that comes while the copy's threads hand work over stops it all the same."""
import errno
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
from unittest import mock

from support import TOOLS, ToolTest


@unittest.skipUnless(hasattr(os, "mkfifo"), "needs a named pipe")
class Signals(ToolTest):
    def feeding(self, fifo, wrap):
        """The pipe's writing end, once the wrap has opened it (its temporary file made then)."""
        while True:
            try:
                handle = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as error:
                if error.errno != errno.ENXIO:
                    raise
            if wrap.poll() is not None:
                self.fail(f"the wrap ended before it read its installer: {wrap.communicate()}")
            time.sleep(0.01)
        os.set_blocking(handle, True)
        return os.fdopen(handle, "wb")

    def test_stopped_while_writing(self):
        for name in ("SIGTERM", "SIGHUP", "SIGINT"):
            number = getattr(signal, name)
            with self.subTest(name):
                fifo = self.path(f"installer-{name}.pipe")
                os.mkfifo(fifo)
                wrap = subprocess.Popen(
                    [sys.executable, os.path.join(TOOLS, "carrier-wrap"), "wrap", "--unchecked-package", fifo,
                     "--product-text", "P", "--value-name", "V", "--stub", self.stub, "-o", self.path("Setup.exe")],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    # As from a terminal: not ignored, as a background job's SIGINT would be.
                    preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
                with self.feeding(fifo, wrap) as feed:
                    feed.write(os.urandom(65536))
                    feed.flush()
                    self.assertEqual(len(self.leftovers()), 1)
                    wrap.send_signal(number)
                    # A signal that comes just before the wrap's read blocks is seen when the
                    # read returns: the end of the pipe makes it return.
                    feed.close()
                    try:
                        out, err = wrap.communicate(timeout=120)
                    except subprocess.TimeoutExpired:
                        wrap.kill()
                        self.fail(f"{name} did not end the wrap: {wrap.communicate()}")
                self.assertEqual(wrap.returncode, 128 + number, err)
                self.assertEqual(err.decode(), f"carrier: stopped by {name}: nothing was written\n")
                self.assertEqual(self.leftovers(), [])
                self.assertFalse(os.path.exists(self.path("Setup.exe")))
                os.remove(fifo)


@unittest.skipUnless(hasattr(threading.Thread, "_set_ident"), "needs this Python's thread start-up")
class SignalInsideALock(ToolTest):
    def test_stopped_while_the_copy_starts_its_threads(self):
        # The copy's first thread is kept from telling that it started until the main thread
        # waits for it; SIGINT comes just after that wait has let go of its lock, where a
        # raised exception leaves the lock broken.
        gate = threading.Lock()
        gate.acquire()
        fired = []
        release_save, set_ident = threading.Condition._release_save, threading.Thread._set_ident

        def waiting(condition):
            saved = release_save(condition)
            if threading.current_thread() is threading.main_thread() and not fired:
                fired.append(True)
                gate.release()
                signal.raise_signal(signal.SIGINT)
            return saved

        def starting(thread):
            set_ident(thread)
            with gate:
                pass

        with mock.patch.object(threading.Condition, "_release_save", waiting), \
                mock.patch.object(threading.Thread, "_set_ident", starting):
            result = self.wrap()
        self.assertTrue(fired)
        self.assertEnds(result, 128 + signal.SIGINT, "stopped by SIGINT: nothing was written")
        self.assertEqual(self.leftovers(), [])
        self.assertFalse(os.path.exists(self.path("out.exe")))
