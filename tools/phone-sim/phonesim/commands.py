"""The simulator's commands. Each returns (ok, details) for the result line."""

import concurrent.futures
import json
import os
import threading
import time

from . import content, discovery, pull, serve, wire
from .link import Link, LinkClosed, is_type


class Failure(Exception):
    """Ends a command with a failed result line."""


class PhoneIdentity:
    def __init__(self, device_id, name, ip="", http_port=0, extra_info=None):
        self.device_id = device_id
        self.name = name
        self.ip = ip
        self.http_port = http_port
        self.extra_info = extra_info or {}


class Phone:
    """One simulated phone: its identity, its link to the PC and what the PC told it."""

    def __init__(self, args, log, extra_info=None):
        self.args = args
        self.log = log
        self.identity = PhoneIdentity(args.device_id or wire.new_device_id(), args.name,
                                      extra_info=extra_info)
        self.deadline = time.monotonic() + args.timeout
        self.link = None
        self.pc_id = ""
        self.pc_port = None
        self.pc_address = None
        self.reply = None
        self.tracker = None
        self.server = None
        self.pc_ack = False
        self.pc_goodbye = False
        self.cancelled_by_pc = set()
        self.cancels_from_pc = []   # every cancel message of the PC: type, record ids, share_type
        self.custom = []
        self.ending = []        # (what, monotonic time) of the PC's user_ack and goodbye presence

    # ------------------------------------------------------------ PC messages
    def on_message(self, msg):
        kind = msg.get("msg_type")
        if kind == "user_ack":
            self.pc_ack = True
            self.ending.append(("user_ack", time.monotonic()))
            self.log.info("the PC acknowledged the end of the link (user_ack %s)" % msg.get("ack_type"))
        elif kind == "user_presence" and msg.get("presence") is False:
            self.pc_goodbye = True
            self.ending.append(("presence false", time.monotonic()))
            self.log.info("the PC said goodbye (presence false)")
        elif kind in ("cancel_shared_records", "cancel_shared_item"):
            body = wire.payload(msg)
            body = body if isinstance(body, dict) else {}
            ids = body.get("record_ids") if kind == "cancel_shared_records" else [body.get("record_id")]
            ids = [str(i) for i in ids] if isinstance(ids, list) else []
            self.log.info("the PC cancelled %s (share_type %s)" % (ids, body.get("share_type")))
            self.cancelled_by_pc.update(ids)
            self.cancels_from_pc.append({"msg_type": kind, "record_ids": ids, "share_type": body.get("share_type")})
            if self.tracker is not None and body.get("share_type") == wire.SHARE_RECEIVE:
                self.tracker.cancel(ids)
        elif kind == "custom_msg":
            self.custom.append(msg)
            self.log.info("custom_msg %s: %s" % (msg.get("tag"), wire.dumps(msg.get("script"))[:1000]))

    # ------------------------------------------------------------ set-up
    def pc_host(self):
        if self.args.pc:
            return self.args.pc
        self.log.info("no --pc given: looking for a PC first")
        self.identity.ip = self.args.phone_ip or discovery.route_address(discovery.BROADCAST)
        answers = discovery.discover(self.identity, [discovery.BROADCAST], self.args.discovery_port,
                                     self.args.answer_port, self.args.discover_wait, self.log, stop_after=1)
        if not answers:
            raise Failure("no PC answered the presence probe; give its address with --pc")
        return answers[0].ip

    def serve(self, offer, options):
        self.tracker = serve.Tracker(offer, self.log)
        self.server = serve.PhoneServer(self.args.http_bind, self.args.http_port, self.tracker, options).start()
        self.identity.http_port = self.server.port
        self.log.info("serving %d record(s) on HTTP port %d" % (len(offer.records), self.server.port))

    def connect(self, first_message=True, heartbeat=True):
        host = self.pc_host()
        self.link = Link(self.log, self.args.max_frame, not self.args.message_object, self.on_message)
        try:
            self.link.connect(host, self.args.link_port, self.args.connect_timeout)
        except OSError as error:
            raise Failure("cannot open the control link to %s:%d: %s" % (host, self.args.link_port, error))
        self.pc_address = self.link.peer_address
        self.identity.ip = self.args.phone_ip or self.link.local_address
        self.log.info("linked to %s:%d from %s" % (host, self.args.link_port, self.identity.ip))
        if first_message:
            self.exchange(heartbeat)
        return self.link

    def exchange(self, heartbeat=True):
        self.link.send(wire.presence(self.identity, to="", force_response=True, status="SEND"))
        deadline = min(self.deadline, time.monotonic() + self.args.reply_timeout)
        reply = self.link.expect(is_type("user_presence"), deadline)
        if reply is None:
            raise Failure("no presence reply from the PC (%s)" % (self.link.close_reason or "time-out"))
        self.reply = reply
        self.pc_id = reply.get("from") or ""
        port = reply.get("port")
        self.pc_port = int(port) if isinstance(port, str) and port.isdigit() else None
        self.log.info("the PC %r (%s) answered: status %s, file server port %s, features %s" % (
            reply.get("user_name"), self.pc_id, reply.get("status"), port, list((reply.get("features") or {}))))
        if heartbeat:
            self.link.start_heartbeat(self.args.heartbeat)

    def refresh_pc_port(self):
        """Asks the PC for its current presence: its file server may have started since the reply."""
        self.link.send(wire.presence(self.identity, to=self.pc_id, force_response=True, status="IDLE"))
        deadline = min(self.deadline, time.monotonic() + self.args.reply_timeout)
        others = []
        reply = self.link.expect(lambda m: m.get("msg_type") == "user_presence" and m.get("presence") is True,
                                 deadline, others=others.append)
        for msg in others:  # keep them for whoever reads next
            self.link.messages.put(msg)
        port = reply and reply.get("port")
        if not (isinstance(port, str) and port.isdigit() and int(port) > 0):
            raise Failure("the PC announced no file server port (%r)" % port)
        self.pc_port = int(port)

    def goodbye(self):
        if self.link is None or self.link.closed:
            return
        if self.args.no_goodbye:
            self.link.close()
            return
        try:
            self.link.send(wire.presence(self.identity, to=self.pc_id, presence_flag=False,
                                         force_response=True, status="IDLE"))
        except (OSError, LinkClosed):
            pass
        if self.link.wait_closed(self.args.goodbye_timeout):
            self.log.info("the PC closed the link after the goodbye")
        self.link.close()

    def finish(self):
        if self.server is not None:
            self.server.stop()
            self.server = None
        pull_log = getattr(self.args, "pull_log", None)
        if pull_log and self.tracker is not None:
            with open(pull_log, "w", encoding="utf-8") as out:
                json.dump({"sid": self.tracker.offer.sid, "max_concurrent": self.tracker.max_in_flight,
                           "pulls": self.tracker.pulls}, out, indent=1)
        if self.link is not None:
            self.link.close()

    def remaining(self):
        return self.deadline - time.monotonic()

    def link_details(self):
        details = {"pc_id": self.pc_id, "pc_port": self.pc_port, "pc_ack": self.pc_ack,
                   "pc_goodbye": self.pc_goodbye, "pc_goodbye_order": [what for what, _ in self.ending],
                   "pc_cancels": list(self.cancels_from_pc),
                   "heartbeats_sent": self.link.heartbeats_sent if self.link else 0,
                   "heartbeats_received": self.link.heartbeats_received if self.link else 0}
        goodbye = [t for what, t in self.ending if what == "presence false"]
        if goodbye and self.link is not None and self.link.closed_at is not None \
                and self.link.close_reason == "closed by the PC":
            # How long the PC kept the link after its goodbye presence (about 500 ms).
            details["pc_close_after_goodbye_ms"] = int((self.link.closed_at - goodbye[0]) * 1000)
        return details


# ---------------------------------------------------------------- building an offer

def build_offer(phone, paths, apps=(), splits=()):
    offer = content.Offer(phone.identity.device_id, phone.identity.name)
    for path in paths:
        if os.path.isdir(path):
            offer.add_folder(path)
        elif os.path.isfile(path):
            offer.add_file(path)
        else:
            raise Failure("no such file or folder: %s" % path)
    for app in apps or ():
        offer.add_app(app, splits or ())
    return offer


def announce(phone, offer):
    me, pc = phone.identity.device_id, phone.pc_id
    phone.link.send(wire.contents_session(me, pc, offer.sid, len(offer.records)))
    for start in range(0, max(len(offer.items), 1), 8):
        batch = offer.items[start:start + 8]
        if batch or not offer.folders:
            phone.link.send(wire.content_items(me, pc, batch))
    if offer.folders:
        phone.link.send(wire.contents_notify(me, pc, offer.folders))
    phone.log.info("announced session %s: %d item(s), %d folder(s), %d bytes" % (
        offer.sid, len(offer.items), len(offer.folders), sum(r.size for r in offer.records)))


def wait_pulled(phone, deadline, settle=None):
    """Waits until every record is pulled or cancelled; with `settle`, until pulls rest that long."""
    tracker = phone.tracker
    total = sum(r.size for r in tracker.offer.records)
    last_report = 0
    last_activity = (time.monotonic(), -1)
    while True:
        if tracker.wait(tracker.all_done, min(deadline, time.monotonic() + 1)):
            return True
        now = time.monotonic()
        if phone.link.closed:
            return False
        served = tracker.bytes_served
        if served != last_activity[1] or tracker.in_flight:
            last_activity = (now, served)
        elif settle is not None and now - last_activity[0] >= settle:
            return False
        if now >= deadline:
            return False
        if now - last_report >= 1:
            last_report = now
            phone.log.info("progress %d / %d bytes, %d pull(s) running" % (served, total, tracker.in_flight))


def served_details(phone):
    tracker = phone.tracker
    records = tracker.offer.records
    return {"records": len(records),
            "pulled": sum(1 for r in records if not r.cancelled and r.done),
            "cancelled": sum(1 for r in records if r.cancelled),
            "bytes": tracker.bytes_served, "requests": tracker.requests,
            "max_concurrent": tracker.max_in_flight, "aborted": tracker.aborted,
            "violations": list(tracker.violations)}


# ---------------------------------------------------------------- commands

def cmd_discover(args, log):
    identity = PhoneIdentity(args.device_id or wire.new_device_id(), args.name)
    targets = args.to or ([args.pc] if args.pc else [discovery.BROADCAST])
    identity.ip = args.phone_ip or discovery.route_address(targets[0])
    answers = discovery.discover(identity, targets, args.discovery_port, args.answer_port, args.wait, log,
                                 stop_after=args.count)
    pcs = [{"ip": a.ip, "port": a.msg.get("port"), "id": a.msg.get("from"), "name": a.msg.get("user_name"),
            "status": a.msg.get("status"), "force_response": a.msg.get("force_response"),
            "to": a.msg.get("to")} for a in answers]
    if not pcs:
        return False, {"reason": "no PC answered within %.1f s" % args.wait, "pcs": []}
    return True, {"pcs": pcs}


def cmd_send(args, log, extra_info=None):
    phone = Phone(args, log, extra_info)
    try:
        offer = build_offer(phone, args.paths, args.app, args.split)
        if not offer.records:
            raise Failure("nothing to send")
        phone.serve(offer, serve.ServeOptions(rate=args.rate, chunk_size=_chunk(args.rate)))
        if args.app and not extra_info:
            log.info("note: on an ordinary link the PC refuses apps; back them up with the backup command")
        phone.connect()
        announce(phone, offer)
        cancel_after = getattr(args, "cancel_after_bytes", None)
        if cancel_after is not None:
            _cancel_backup_midway(phone, offer, cancel_after)
        done = wait_pulled(phone, phone.deadline)
        details = served_details(phone)
        details.update(phone.link_details())
        if not done:
            reason = phone.link.close_reason if phone.link.closed else "time-out"
            details["reason"] = "not everything was pulled (%s)" % reason
            return False, details
        if args.linger:
            time.sleep(args.linger)
        phone.goodbye()
        details.update(phone.link_details())
        if details["violations"]:
            details["reason"] = "the PC's pulls broke the protocol"
            return False, details
        return True, details
    finally:
        phone.finish()


def _cancel_backup_midway(phone, offer, after_bytes):
    """The phone cancels its backup session once the PC has pulled `after_bytes`."""
    tracker = phone.tracker
    if not tracker.wait(lambda: tracker.bytes_served >= after_bytes or phone.link.closed, phone.deadline):
        raise Failure("the PC never pulled %d bytes" % after_bytes)
    phone.link.send(wire.custom_msg(phone.identity.device_id, phone.pc_id, "cancel_backup_session",
                                    {"session_id": offer.sid}))
    phone.log.info("cancelled backup session %s after %d bytes" % (offer.sid, tracker.bytes_served))
    if not tracker.wait(lambda: tracker.in_flight == 0, min(phone.deadline, time.monotonic() + phone.args.reply_timeout)):
        raise Failure("the PC kept pulling after the backup session was cancelled")
    tracker.cancel([record.record_id for record in offer.records])


def _chunk(rate):
    return max(1024, min(65536, rate // 10)) if rate else 65536


def _wait_offer(phone, deadline, want=None):
    """Waits for the PC's sessions and their items: `want` items, or as many as the
    first session announces. Gives (first session payload, items)."""
    first, items = None, []
    while True:
        msg = phone.link.next_message(deadline)
        if msg is None:
            raise Failure("the PC offered %d of %s item(s) (%s)" % (
                len(items), want if want is not None else "the announced",
                phone.link.close_reason or "time-out"))
        if msg.get("msg_type") == "contents_session":
            session = wire.payload(msg)
            if not isinstance(session, dict):
                phone.log.info("ignored a contents_session without a readable payload")
                continue
            first = first or session
            phone.log.info("the PC opened session %s with %s record(s)" % (session.get("sid"), session.get("count")))
        elif msg.get("msg_type") == "content_items":
            batch = wire.payload(msg)
            batch = [i for i in batch if isinstance(i, dict)] if isinstance(batch, list) else []
            items.extend(batch)
            for item in batch:
                phone.log.info("offered %s %r (%s bytes), record %s" % (
                    item.get("type"), item.get("name"), item.get("filesize"), item.get("record_id")))
        if first is not None:
            count = first.get("count")
            target = want if want is not None else (count if isinstance(count, int) else 0)
            if len(items) >= target:
                return first, items


def cmd_receive(args, log, extra_info=None, restore=None):
    phone = Phone(args, log, extra_info)
    pool = None
    try:
        phone.connect()
        if restore is not None:
            phone.link.send(restore(phone))
        session, items = _wait_offer(phone, phone.deadline, args.expect)
        expect = args.expect if args.expect is not None else len(items)
        if not phone.pc_port:
            phone.refresh_pc_port()
        results = []
        lock = threading.Lock()
        progress = {}
        abort = threading.Event()

        def one(item):
            record_id = item.get("record_id")
            if args.skip_existing and _already_here(args.out, item):
                phone.link.send(wire.content_item_exist(phone.identity.device_id, phone.pc_id, record_id,
                                                        item.get("id"), item.get("type")))
                log.info("already have %r: told the PC (content_item_exist)" % item.get("name"))
                result = pull.PullResult(item)
                result.ok, result.path = True, os.path.join(args.out, pull.safe_name(item.get("name") or ""))
            else:
                result = pull.pull_item(
                    phone.pc_address, phone.pc_port, item, args.out, log, args.reply_timeout, rate=args.rate,
                    source=args.pull_from,
                    stop=lambda: abort.is_set() or record_id in phone.cancelled_by_pc,
                    on_progress=lambda r: progress.__setitem__(record_id, r.received))
                log.info("%s %r: %s" % ("received" if result.ok else "failed", item.get("name"),
                                        result.path if result.ok else result.error))
            with lock:
                results.append(result)
            return result

        pool = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.parallel))
        futures = [pool.submit(one, item) for item in items[:expect]]
        while not all(f.done() for f in futures):
            concurrent.futures.wait(futures, timeout=1)
            log.info("progress %d bytes" % sum(progress.values()))
            if phone.remaining() <= 0:
                abort.set()
                raise Failure("time-out while pulling")
        ok = [r for r in results if r.ok]
        details = {"session": session.get("sid"), "offered": len(items), "received": len(ok),
                   "files": [r.path for r in ok], "bytes": sum(r.received for r in ok),
                   "failed": [{"name": r.item.get("name"), "error": r.error} for r in results if not r.ok],
                   "cancelled_by_pc": sorted(phone.cancelled_by_pc)}
        if args.linger:
            time.sleep(args.linger)
        phone.goodbye()
        details.update(phone.link_details())
        unexplained = [r for r in results if not r.ok and r.item.get("record_id") not in phone.cancelled_by_pc]
        if unexplained or len(results) < expect:
            details["reason"] = "%d of %d item(s) arrived" % (len(ok), expect)
            return False, details
        return True, details
    finally:
        if pool is not None:
            pool.shutdown(wait=False, cancel_futures=True)
        phone.finish()


def _already_here(folder, item):
    path = os.path.join(folder, pull.safe_name(item.get("name") or ""))
    return os.path.isfile(path) and os.path.getsize(path) == item.get("filesize")


def cmd_cancel(args, log):
    if args.receive:
        return _cancel_receiving(args, log)
    phone = Phone(args, log)
    try:
        offer = build_offer(phone, args.paths)
        if not offer.records:
            raise Failure("nothing to send")
        rate = args.rate or 256 * 1024
        phone.serve(offer, serve.ServeOptions(rate=rate, chunk_size=_chunk(rate)))
        phone.connect()
        announce(phone, offer)
        tracker = phone.tracker
        if not tracker.wait(lambda: tracker.bytes_served >= args.after_bytes and tracker.in_flight > 0
                            or phone.link.closed, phone.deadline):
            raise Failure("the PC never started pulling")
        if phone.link.closed:
            raise Failure("the link closed: %s" % phone.link.close_reason)
        targets = [r.record_id for r in offer.records if not r.done]
        requests_before = tracker.requests
        if args.single:
            for record_id in targets:
                phone.link.send(wire.cancel_shared_item(phone.identity.device_id, phone.pc_id, record_id,
                                                        wire.SHARE_SEND))
        else:
            phone.link.send(wire.cancel_shared_records(phone.identity.device_id, phone.pc_id, targets,
                                                       wire.SHARE_SEND))
        log.info("cancelled %d record(s) after %d bytes" % (len(targets), tracker.bytes_served))
        stopped = tracker.wait(lambda: tracker.in_flight == 0, min(phone.deadline, time.monotonic() + args.reply_timeout))
        # Pulls that begin after the cancel would be a fault of the PC; give it a moment to show one.
        time.sleep(args.settle)
        late = tracker.requests - requests_before
        details = served_details(phone)
        details.update({"cancelled_ids": targets, "stopped": stopped, "late_requests": late})
        tracker.cancel(targets)
        phone.goodbye()
        details.update(phone.link_details())
        if not stopped:
            details["reason"] = "the PC kept pulling after the cancel"
            return False, details
        if late:
            details["reason"] = "the PC pulled %d time(s) after the cancel" % late
            return False, details
        return True, details
    finally:
        phone.finish()


def _cancel_receiving(args, log):
    phone = Phone(args, log)
    try:
        phone.connect()
        _session, items = _wait_offer(phone, phone.deadline)
        if not items or phone.pc_port is None:
            raise Failure("the PC offered nothing to pull")
        item = items[0]
        sent = threading.Event()

        def progress(result):
            if not sent.is_set() and result.received >= args.after_bytes:
                sent.set()
                phone.link.send(wire.cancel_shared_records(phone.identity.device_id, phone.pc_id,
                                                           [item["record_id"]], wire.SHARE_RECEIVE))
                log.info("cancelled %s after %d bytes" % (item["record_id"], result.received))

        result = pull.pull(phone.pc_address, phone.pc_port, item, args.out, log, args.reply_timeout,
                           rate=args.rate or 256 * 1024, on_progress=progress, source=args.pull_from)
        details = {"record": item.get("record_id"), "received": result.received,
                   "announced": item.get("filesize"), "cancel_sent": sent.is_set(),
                   "body_cut": not result.ok, "error": result.error}
        phone.goodbye()
        details.update(phone.link_details())
        if not sent.is_set():
            details["reason"] = "the item ended before %d bytes" % args.after_bytes
            return False, details
        if result.ok:
            details["reason"] = "the PC sent the whole item after the cancel"
            return False, details
        return True, details
    finally:
        phone.finish()


def cmd_hold(args, log, extra_info=None):
    phone = Phone(args, log, extra_info)
    try:
        phone.connect()
        end = time.monotonic() + args.duration if args.duration else phone.deadline + 10 ** 9
        ended = "duration"
        try:
            while time.monotonic() < end:
                msg = phone.link.next_message(min(end, time.monotonic() + 1))
                if phone.link.closed:
                    ended = "goodbye" if phone.pc_goodbye else "closed"
                    break
                if msg is not None:
                    log.info("message %s" % msg.get("msg_type"))
        except KeyboardInterrupt:
            ended = "interrupted"
        details = {"ended": ended}
        details.update(phone.link_details())
        if ended == "closed":
            details["reason"] = "the PC closed the link without a goodbye (%s)" % phone.link.close_reason
            return False, details
        phone.goodbye()
        return True, details
    finally:
        phone.finish()


BACKUP = {"extra_action_type": "backup"}


def cmd_backup(args, log):
    if args.restore:
        def restore(phone):
            categories = [{"type": t, "size": 0, "total_count": 0} for t in args.categories.split(",") if t]
            script = {"session_id": args.restore, "timestamp": content.now_ms(),
                      "device_id": phone.identity.device_id, "categories": categories}
            log.info("asking the PC to restore session %s (%s)" % (args.restore, args.categories))
            return wire.custom_msg(phone.identity.device_id, phone.pc_id, "restore_down_list", script)
        return cmd_receive(args, log, BACKUP, restore)
    if args.paths or args.app:
        return cmd_send(args, log, BACKUP)
    phone = Phone(args, log, BACKUP)
    try:
        phone.connect()
        details = {}
        me, pc = phone.identity.device_id, phone.pc_id
        if args.cancel_session:
            phone.link.send(wire.custom_msg(me, pc, "cancel_backup_session", {"session_id": args.cancel_session}))
            log.info("asked the PC to cancel backup session %s" % args.cancel_session)
            details["cancel_sent"] = args.cancel_session
        if args.history or not args.cancel_session:
            phone.link.send(wire.custom_msg(me, pc, "get_backup_history", ""))
            deadline = min(phone.deadline, time.monotonic() + args.reply_timeout)
            answer = phone.link.expect(lambda m: m.get("msg_type") == "custom_msg"
                                       and m.get("tag") == "backup_history_list", deadline)
            if answer is None:
                details["reason"] = "no backup_history_list from the PC"
                return False, details
            script = answer.get("script")
            if isinstance(script, str):
                script = wire.payload({"script": script}, "script")
            history = script.get("history") if isinstance(script, dict) else None
            history = [s for s in history if isinstance(s, dict)] if isinstance(history, list) else []
            for session in history:
                log.info("stored backup %s at %s: %s" % (session.get("session_id"), session.get("timestamp"),
                                                         session.get("categories")))
            details["history"] = history
        phone.goodbye()
        details.update(phone.link_details())
        return True, details
    finally:
        phone.finish()


# ---------------------------------------------------------------- hostile peers

HOSTILE_NAMES = ["..", "../x", "..\\x", "a/../../b", "C:x", "NUL.txt", "con", "n" * 300 + ".txt",
                 "nul\0byte.txt", "gnp.\u202etxt", "/abs", "\\\\server\\share", "C:\\Windows\\x.txt", " .", ""]


def hostile_offer(phone):
    offer = content.Offer(phone.identity.device_id, phone.identity.name)
    for index, name in enumerate(HOSTILE_NAMES):
        data = ("hostile item %d\n" % index).encode()
        offer.add_file(name, name=name, media="file", source=content.Source(data=data))
    tree = [(name, content.Source(data=("hostile entry %d\n" % i).encode()))
            for i, name in enumerate(HOSTILE_NAMES)]
    tree.append(("..", [("..", [("escape.txt", content.Source(data=b"escape\n"))])]))
    offer.add_folder("..", name="..", tree=tree)
    offer.add_folder("x", name="../outside", tree=[("f.txt", content.Source(data=b"outside\n"))])
    return offer


def cmd_hostile(args, log):
    scenario = args.scenario
    phone = Phone(args, log)
    try:
        if scenario == "names":
            return _hostile_names(phone, args)
        if scenario == "vanish":
            return _hostile_vanish(phone, args)
        if scenario == "overrun":
            return _hostile_overrun(phone, args)
        first = scenario in ("oversized", "mute", "garbage-after")
        phone.connect(first_message=first, heartbeat=scenario != "mute")
        link = phone.link
        if scenario == "oversized":
            link.send_raw(wire.raw_frame(b"", length=0xFFFFFFF0))
            _send_quietly(link, b"{" + b" " * 65536)
        elif scenario == "oversized-first":
            link.send_raw(wire.raw_frame(b"", length=0xFFFFFFF0))
            _send_quietly(link, b"{" + b" " * 65536)
        elif scenario == "garbage":
            link.send_raw(wire.raw_frame(os.urandom(64)))
        elif scenario == "garbage-after":
            link.send_raw(wire.raw_frame(b"\xff\xfe not json"))
            link.send_raw(wire.raw_frame(b"[1,2,3]"))
        elif scenario == "not-presence":
            link.send(wire.content_items(phone.identity.device_id, "", []))
        elif scenario == "presence-false":
            link.send(wire.presence(phone.identity, presence_flag=False))
        elif scenario == "early-close":
            half = wire.frame(wire.presence(phone.identity))
            link.send_raw(half[:len(half) // 2])
            link.close("closed early on purpose", abort=args.abort)
        elif scenario in ("silence", "mute"):
            pass
        details = {"scenario": scenario}
        if scenario == "garbage-after":
            # Bad frames after the presence are dropped; the link stays up.
            closed = link.wait_closed(args.settle)
            details["pc_closed"] = closed
            ok = not closed
        elif scenario != "early-close":
            closed = link.wait_closed(max(0.0, phone.remaining()))
            details["pc_closed"] = closed
            details["close_reason"] = link.close_reason
            ok = closed
        else:
            ok = True
        link.close()
        if ok and not args.no_recheck:
            details["recheck"] = _recheck(args, log)
            ok = details["recheck"] == "linked"
        if not ok:
            details["reason"] = "the PC did not behave: %s" % wire.dumps(details)
        return ok, details
    finally:
        phone.finish()


def _send_quietly(link, data):
    try:
        link.send_raw(data)
    except (OSError, LinkClosed):
        pass


def _recheck(args, log):
    """A fresh phone must be taken at once: the PC's listener is idle again."""
    log.info("checking that the PC takes the next phone")
    saved_timeout = args.timeout
    args.timeout = args.reply_timeout
    phone = Phone(args, log)
    try:
        phone.connect()
        phone.goodbye()
        return "linked"
    except Failure as failure:
        return "refused: %s" % failure
    finally:
        args.timeout = saved_timeout
        phone.finish()


def _hostile_names(phone, args):
    offer = hostile_offer(phone)
    phone.serve(offer, serve.ServeOptions())
    phone.connect()
    announce(phone, offer)
    wait_pulled(phone, phone.deadline, settle=args.settle)
    details = served_details(phone)
    details.pop("violations")
    details["link_up"] = not phone.link.closed
    phone.goodbye()
    details.update(phone.link_details())
    if not details["link_up"]:
        details["reason"] = "the PC dropped the link: %s" % phone.link.close_reason
        return False, details
    return True, details


def _hostile_vanish(phone, args):
    offer = build_offer(phone, args.paths) if args.paths else _generated_offer(phone, 4 * 1024 * 1024)
    rate = args.rate or 1024 * 1024
    phone.serve(offer, serve.ServeOptions(rate=rate, chunk_size=_chunk(rate), abort_after=args.after_bytes))
    phone.connect()
    announce(phone, offer)
    tracker = phone.tracker
    tracker.wait(lambda: tracker.bytes_served >= args.after_bytes or tracker.aborted or phone.link.closed,
                 phone.deadline)
    phone.log.info("vanishing after %d bytes" % tracker.bytes_served)
    phone.link.close("the phone vanished", abort=True)
    phone.server.stop()
    details = {"scenario": "vanish", "bytes": tracker.bytes_served}
    if not args.no_recheck:
        details["recheck"] = _recheck(args, phone.log)
        if details["recheck"] != "linked":
            details["reason"] = "the PC did not take the next phone"
            return False, details
    return True, details


def _hostile_overrun(phone, args):
    offer = build_offer(phone, args.paths) if args.paths else _generated_offer(phone, 1000)
    phone.serve(offer, serve.ServeOptions(overrun=args.overrun))
    phone.connect()
    announce(phone, offer)
    wait_pulled(phone, phone.deadline, settle=args.settle)
    details = served_details(phone)
    details["link_up"] = not phone.link.closed
    phone.goodbye()
    if not details["link_up"]:
        details["reason"] = "the PC dropped the link"
        return False, details
    return True, details


def _generated_offer(phone, size):
    offer = content.Offer(phone.identity.device_id, phone.identity.name)
    data = bytes((i * 7 + 3) & 0xFF for i in range(size))
    offer.add_file("generated.bin", name="generated.bin", source=content.Source(data=data))
    return offer


HOSTILE_SCENARIOS = {
    "names": "announce files and folder entries with hostile names (.., ../x, ..\\x, a/../../b, C:x, "
             "NUL.txt, con, a 300-character name, NUL and U+202E in names) and serve them",
    "oversized": "after the presence, a frame announcing 4 GiB; the PC must close the link",
    "oversized-first": "the same as the very first frame",
    "garbage": "a first frame of random bytes; the PC must close the link",
    "garbage-after": "bad frames after the presence; the PC must drop them and keep the link",
    "not-presence": "a content_items as the first message; the PC must close the link",
    "presence-false": "a first presence with presence false; the PC must close the link",
    "silence": "connect and say nothing; the PC must close the link at its deadline",
    "mute": "presence, then no byte at all (no heartbeat); the PC must close the link",
    "early-close": "half a presence frame, then close (--abort: a reset)",
    "vanish": "serve a file, then vanish mid-body (reset link and pull) after --after-bytes",
    "overrun": "serve --overrun more bytes than the announced filesize (an honest Content-Length); "
               "the PC must fail that item cleanly and go on",
}
