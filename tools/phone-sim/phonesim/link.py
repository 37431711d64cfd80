"""The phone's end of the control link (TCP, framed JSON, heartbeat)."""

import queue
import socket
import threading
import time

from . import wire


class LinkClosed(Exception):
    """The PC closed the link, or it broke."""


class Link:
    """One control link to the PC.

    A reader thread cuts the input into frames and queues every JSON message
    (heartbeats are only counted); a heartbeat thread writes the heartbeat
    frame at a fixed interval once `start_heartbeat` has run. Every wait is
    bounded by the caller's deadline.
    """

    def __init__(self, log, max_body=wire.DEFAULT_MAX_BODY, message_as_text=True, on_message=None):
        self._log = log
        self._reader = wire.FrameReader(max_body)
        self._message_as_text = message_as_text
        self._on_message = on_message
        self._sock = None
        self._write_lock = threading.Lock()
        self._closed = threading.Event()
        self._stop_heartbeat = threading.Event()
        self.messages = queue.Queue()
        self.heartbeats_received = 0
        self.heartbeats_sent = 0
        self.last_receive = time.monotonic()
        self.close_reason = None
        self.closed_at = None               # monotonic time the link ended
        self.local_address = None
        self.peer_address = None

    # ------------------------------------------------------------ set-up
    def connect(self, host, port, timeout):
        self._sock = socket.create_connection((host, port), timeout=timeout)
        self._sock.settimeout(0.5)
        self._sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.local_address = self._sock.getsockname()[0]
        self.peer_address = self._sock.getpeername()[0]
        self.last_receive = time.monotonic()
        threading.Thread(target=self._read_loop, name="link-read", daemon=True).start()
        return self

    def start_heartbeat(self, interval):
        def beat():
            while not self._stop_heartbeat.wait(interval):
                try:
                    self.send_raw(wire.HEARTBEAT)
                    self.heartbeats_sent += 1
                except OSError:
                    return
        threading.Thread(target=beat, name="link-heartbeat", daemon=True).start()

    # ------------------------------------------------------------ output
    def send(self, obj):
        if self._log.verbose:
            self._log.info("SEND " + wire.dumps(obj)[:2000])
        self.send_raw(wire.frame(obj, self._message_as_text))

    def send_raw(self, data):
        if self._closed.is_set():
            raise LinkClosed(self.close_reason or "link closed")
        with self._write_lock:
            self._sock.sendall(data)

    # ------------------------------------------------------------ input
    def _read_loop(self):
        try:
            while not self._closed.is_set():
                try:
                    data = self._sock.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    self._finish("closed by the PC")
                    return
                self.last_receive = time.monotonic()
                for frame_type, body in self._reader.feed(data):
                    if frame_type == 0:
                        self.heartbeats_received += 1
                        continue
                    msg = wire.decode_body(body)
                    if msg is None:
                        self._log.info("dropped a frame that holds no JSON object (%d bytes)" % len(body))
                        continue
                    if self._log.verbose:
                        self._log.info("RECV " + wire.dumps(msg)[:2000])
                    if self._on_message:
                        try:
                            self._on_message(msg)
                        except Exception as error:  # a message we cannot make sense of never stops the link
                            self._log.info("could not handle %s: %s" % (msg.get("msg_type"), error))
                    self.messages.put(msg)
        except wire.FrameError as error:
            self._finish("bad frame from the PC: %s" % error)
        except OSError as error:
            self._finish("link error: %s" % error)

    def _finish(self, reason):
        if not self._closed.is_set():
            self.close_reason = reason
            self.closed_at = time.monotonic()
            self._closed.set()
            self._stop_heartbeat.set()
            self.messages.put(None)

    @property
    def closed(self):
        return self._closed.is_set()

    def wait_closed(self, timeout):
        return self._closed.wait(timeout)

    def next_message(self, deadline):
        """The next JSON message, or None when the link closed or the deadline passed."""
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            try:
                msg = self.messages.get(timeout=min(remaining, 0.5))
            except queue.Empty:
                continue
            if msg is None:
                self.messages.put(None)  # keep telling later readers
                return None
            return msg

    def expect(self, predicate, deadline, others=None):
        """The first message for which predicate holds; others go to `others`."""
        while True:
            msg = self.next_message(deadline)
            if msg is None:
                return None
            if predicate(msg):
                return msg
            if others is not None:
                others(msg)

    def close(self, reason="closed by the phone", abort=False):
        self._stop_heartbeat.set()
        if self._sock is None:
            return
        if abort:
            try:  # a reset instead of an orderly close, as a killed phone does
                self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            except OSError:
                pass
        self._finish(reason)
        try:
            self._sock.close()
        except OSError:
            pass


def is_type(msg_type):
    return lambda msg: msg.get("msg_type") == msg_type
