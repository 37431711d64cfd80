"""The phone's HTTP server: answers the PC's "/download" pulls."""

import http.server
import socket
import threading
import time
import urllib.parse


def encode_uri(text):
    """The name as ECMAScript's encodeURI writes it."""
    return urllib.parse.quote(text, safe="!#$&'()*+,-./:;=?@_~")


class Tracker:
    """What the PC has pulled so far, checked against what was announced."""

    def __init__(self, offer, log):
        self.offer = offer
        self.log = log
        self.cond = threading.Condition()
        self.in_flight = 0
        self.max_in_flight = 0
        self.bytes_served = 0
        self.requests = 0
        self.aborted = 0
        self.violations = []
        self.started = threading.Event()     # set on the first body byte written
        self.pulls = []                      # one entry per answered pull, for --pull-log
        self.epoch = time.monotonic()

    def violation(self, text):
        with self.cond:
            self.violations.append(text)
        self.log.info("PROTOCOL " + text)

    def all_done(self):
        return all(record.done for record in self.offer.records)

    def wait(self, predicate, deadline):
        with self.cond:
            while not predicate():
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                self.cond.wait(min(remaining, 0.5))
            return True

    def notify(self):
        with self.cond:
            self.cond.notify_all()

    def cancel(self, record_ids):
        with self.cond:
            for record_id in record_ids:
                record = self.offer.record(record_id)
                if record is not None:
                    record.cancelled = True
            self.cond.notify_all()


class ServeOptions:
    def __init__(self, rate=0, overrun=0, abort_after=None, chunk_size=65536):
        self.rate = rate                  # bytes per second, 0 = as fast as possible
        self.overrun = overrun            # bytes sent beyond the announced "filesize" (Content-Length counts them)
        self.abort_after = abort_after    # drop the connection after this many body bytes
        self.chunk_size = chunk_size


def _match_query(entry, pairs, tracker):
    """Checks the query keys, their order and their values; gives the position or None."""
    expected = entry.expected_query
    keys = [key for key, _ in pairs]
    want = [key for key, _ in expected]
    if keys != want:
        tracker.violation("query keys %s, expected %s" % (keys, want))
    values = dict(pairs)
    for key, value in expected:
        if value is not None and values.get(key) != value:
            tracker.violation("query %s=%r, expected %r" % (key, values.get(key), value))
    position = values.get("position")
    return int(position) if position is not None and position.isdigit() else None


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "phone-sim"
    timeout = 30  # a PC that stops sending its request loses the connection

    def log_message(self, fmt, *args):
        if self.server.tracker.log.verbose:
            self.server.tracker.log.info("HTTP " + fmt % args)

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        tracker = self.server.tracker
        split = urllib.parse.urlsplit(self.path)
        pairs = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        tracker.log.info("PULL %s %s" % (self.command, self.path[:300]))
        if split.path != "/download":
            return self._empty(404)
        values = dict(pairs)
        record = tracker.offer.record(values.get("recordid", ""))
        if record is None:
            tracker.violation("pull of an unknown record %r" % values.get("recordid"))
            return self._empty(404)
        if record.kind == "folder":
            entry = next((e for e in record.entries if e.key == values.get("metadataid")), None)
        elif record.kind == "app" and record.entries[0].kind == "part":
            entry = next((e for e in record.entries if e.key == values.get("split_name")), None)
        else:
            entry = record.entries[0]
        if entry is None:
            tracker.violation("pull of an unknown part of %s: %s" % (record.record_id, split.query))
            return self._empty(404)
        position = _match_query(entry, pairs, tracker)
        self._pull = {"record": record.record_id, "kind": entry.kind, "name": entry.path, "position": position,
                      "query": [key for key, _ in pairs], "start": round(time.monotonic() - tracker.epoch, 4)}
        if entry.kind in ("entry", "part"):
            # Entries and parts are pulled one at a time, each at the count of the
            # record's bytes received before it.
            with tracker.cond:
                expected = record.served_bytes
            if position != expected:
                tracker.violation("%r of %s asked at position %r, %d bytes of it were served before"
                                  % (entry.path, record.record_id, position, expected))
        if record.cancelled:
            tracker.log.info("pull of a cancelled record %s answered 404" % record.record_id)
            return self._empty(404)
        self._serve(tracker, record, entry)

    def _empty(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _serve(self, tracker, record, entry):
        options = self.server.options
        with tracker.cond:
            tracker.in_flight += 1
            tracker.requests += 1
            entry.requests += 1
            tracker.max_in_flight = max(tracker.max_in_flight, tracker.in_flight)
        sent = 0
        try:
            self.send_response(200)
            self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + encode_uri(entry.name))
            self.send_header("Content-Length", str(entry.size + options.overrun))
            self.end_headers()
            began = time.monotonic()
            chunks = entry.source.chunks(options.chunk_size)
            extra = b"\0" * options.overrun if options.overrun else b""
            for chunk in _with_tail(chunks, extra):
                if record.cancelled:
                    tracker.log.info("stopped serving %r: the PC cancelled it" % entry.name)
                    self.close_connection = True
                    return
                cut = options.abort_after is not None and sent + len(chunk) > options.abort_after
                if cut:
                    chunk = chunk[:max(0, options.abort_after - sent)]
                with tracker.cond:
                    tracker.bytes_served += len(chunk)
                    record.served_bytes += len(chunk)
                self.wfile.write(chunk)
                sent += len(chunk)
                if cut:
                    tracker.log.info("dropping the pull of %r after %d bytes" % (entry.name, sent))
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                tracker.started.set()
                if options.rate:
                    delay = began + sent / options.rate - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
            self.wfile.flush()
            if sent >= entry.size:
                entry.completed = True
                tracker.log.info("served %r (%d bytes)" % (entry.name, sent))
        except OSError as error:
            with tracker.cond:
                tracker.aborted += 1
            tracker.log.info("pull of %r broke after %d bytes: %s" % (entry.name, sent, error))
            self.close_connection = True
        finally:
            with tracker.cond:
                tracker.in_flight -= 1
                self._pull.update({"end": round(time.monotonic() - tracker.epoch, 4), "bytes": sent,
                                   "completed": sent >= entry.size and not record.cancelled})
                if len(tracker.pulls) < 100000:
                    tracker.pulls.append(self._pull)
                tracker.cond.notify_all()


def _with_tail(chunks, tail):
    yield from chunks
    if tail:
        yield tail


class PhoneServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, bind, port, tracker, options):
        self.tracker = tracker
        self.options = options
        super().__init__((bind, port), _Handler)
        self.timeout = 1

    def start(self):
        threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.2},
                         name="phone-http", daemon=True).start()
        return self

    @property
    def port(self):
        return self.server_address[1]

    def stop(self):
        self.shutdown()
        self.server_close()
