#!/usr/bin/env python3
"""The transfer engine end to end: the PC program (tests/engine_e2e/
engine_pc_host) runs the real connection service, controllers, receiver, file
server, discovery and history database on the product's fixed ports in a "PC"
network namespace; the phone simulator (tools/phone-sim) plays the phone from a
"phone" namespace joined to it by a veth pair.

Needs root (namespaces); skips otherwise. Every wait has a deadline; the
namespaces are removed even when a test fails.

ENGINE_E2E_KILL_TRIALS sets how many times the phone is killed mid-transfer
(3 by default; tests/engine_e2e/long_run.sh runs 100).
"""
import hashlib
import json
import os
import queue
import shutil
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest

PC_HOST = os.environ.get("ENGINE_PC_HOST", "")
PHONE_SIM = os.environ.get("PHONE_SIM", "")
PC_IP = "10.241.0.1"
PHONE_IP = "10.241.0.2"
PHONE_OTHER_IP = "10.241.0.3"   # a second address of the phone namespace
SIM_TIMEOUT = 60
KILL_TRIALS = int(os.environ.get("ENGINE_E2E_KILL_TRIALS", "3"))


def ip(*args):
    subprocess.run(["ip", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=20)


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# Deadlines are upper bounds: a condition that holds returns at once. A
# sanitizer build on a loaded machine runs the PC several times slower.
DEADLINE_FACTOR = 4


def wait_for(condition, timeout, step=0.05):
    deadline = time.monotonic() + timeout * DEADLINE_FACTOR
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


# The phone stamps a pull's end after its last byte is written; the PC may
# start the next pull before that stamp. Pulls that overlap by less than this
# count as one after the other.
END_SLACK = 0.05


def at_once(pulls):
    """The most pulls under way at the same time."""
    events = []
    for p in pulls:
        events.append((p["start"], 1))
        events.append((max(p["start"], p["end"] - END_SLACK), -1))
    most = running = 0
    for _, step in sorted(events, key=lambda e: (e[0], e[1])):
        running += step
        most = max(most, running)
    return most


class PcHost:
    """The PC program in the PC namespace; its lines are collected."""

    def __init__(self, namespace, data, offers=(), close_after=None):
        self.data = data
        cmd = ["ip", "netns", "exec", namespace, PC_HOST, "--data", data]
        if close_after is not None:
            cmd += ["--close-after", str(close_after)]
        for o in offers:
            cmd += ["--offer", o]
        self.lines = []
        self._queue = queue.Queue()
        with open(os.path.join(data, "pc.log"), "wb") as log:
            self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not self.wait_line(lambda l: l.startswith("READY"), 20):
            self.stop()
            raise AssertionError("the PC program did not start: %s" % self.log_tail())

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def command(self, line):
        """One command on the PC program's standard input (CANCEL <id>, OFFER <file>)."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def records(self, kind):
        """Record ids of the lines `kind <sid> <record id> ...`, in order."""
        return [l.split()[2] for l in list(self.lines) if l.startswith(kind + " ") and len(l.split()) > 2]

    def wait_line(self, match, timeout):
        return wait_for(lambda: any(match(l) for l in list(self.lines)), timeout)

    def count(self, prefix):
        return sum(1 for l in list(self.lines) if l.startswith(prefix))

    def log_tail(self, size=3000):
        try:
            with open(os.path.join(self.data, "pc.log"), "rb") as f:
                return f.read()[-size:].decode("utf-8", "replace")
        except OSError:
            return ""

    def history(self):
        db = sqlite3.connect(os.path.join(self.data, "pellandor.db"), timeout=5)
        try:
            return db.execute('SELECT id, mode, state, name, path FROM "transfer"').fetchall()
        finally:
            db.close()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self._reader.join(5)
        self.proc.stdout.close()
        try:
            self.proc.stdin.close()
        except OSError:
            pass


@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                     "needs root: it makes network namespaces and a veth pair and binds the fixed ports in them")
class EngineEndToEnd(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not PC_HOST or not PHONE_SIM:
            raise unittest.SkipTest("ENGINE_PC_HOST and PHONE_SIM are not set")
        pid = os.getpid()
        cls.pc_ns, cls.phone_ns = "engP%d" % pid, "engC%d" % pid
        pc_if, phone_if = "ev%dp" % pid, "ev%dc" % pid
        ip("netns", "add", cls.pc_ns)
        try:
            ip("netns", "add", cls.phone_ns)
            ip("-n", cls.pc_ns, "link", "add", pc_if, "type", "veth", "peer", "name", phone_if, "netns", cls.phone_ns)
            ip("-n", cls.pc_ns, "addr", "add", PC_IP + "/24", "dev", pc_if)
            ip("-n", cls.pc_ns, "link", "set", "lo", "up")
            ip("-n", cls.pc_ns, "link", "set", pc_if, "up")
            ip("-n", cls.phone_ns, "addr", "add", PHONE_IP + "/24", "dev", phone_if)
            ip("-n", cls.phone_ns, "addr", "add", PHONE_OTHER_IP + "/24", "dev", phone_if)
            ip("-n", cls.phone_ns, "link", "set", "lo", "up")
            ip("-n", cls.phone_ns, "link", "set", phone_if, "up")
            up = wait_for(lambda: b"LOWER_UP" in subprocess.run(
                ["ip", "-n", cls.pc_ns, "link", "show", pc_if], capture_output=True).stdout, 10)
            if not up:
                raise AssertionError("the veth pair has no carrier")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for ns in (cls.pc_ns, cls.phone_ns):
            subprocess.run(["ip", "netns", "del", ns], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="engine-e2e-")
        self.pc = None

    def tearDown(self):
        if self.pc:
            self.pc.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def start_pc(self, offers=(), close_after=None):
        data = os.path.join(self.work, "pc")
        os.makedirs(data, exist_ok=True)
        self.pc = PcHost(self.pc_ns, data, offers, close_after)
        return self.pc

    def phone(self, *args, expect_ok=True):
        cmd = ["ip", "netns", "exec", self.phone_ns, PHONE_SIM, "--timeout", str(SIM_TIMEOUT), *args]
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=SIM_TIMEOUT + 30)
        result = [l for l in done.stdout.splitlines() if l.startswith("RESULT ")]
        self.assertEqual(len(result), 1, "no result line: %s %s" % (done.stdout[-2000:], done.stderr[-2000:]))
        _, verdict, _command, details = result[0].split(" ", 3)
        details = json.loads(details)
        if expect_ok:
            self.assertEqual((verdict, done.returncode), ("OK", 0),
                             "phone-sim %s failed: %s\n%s\nPC: %s\n%s" % (
                                 " ".join(args), details, done.stdout[-3000:], self.pc.lines[-30:] if self.pc else "",
                                 self.pc.log_tail() if self.pc else ""))
        return verdict, details

    def phone_start(self, *args):
        """The simulator running on its own; `phone_result` waits for its result."""
        cmd = ["ip", "netns", "exec", self.phone_ns, PHONE_SIM, "--timeout", str(SIM_TIMEOUT), *args]
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def phone_result(self, proc):
        try:
            out, err = proc.communicate(timeout=SIM_TIMEOUT + 30)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
        result = [l for l in out.splitlines() if l.startswith("RESULT ")]
        self.assertEqual(len(result), 1, "no result line: %s %s" % (out[-2000:], err[-2000:]))
        _, verdict, _command, details = result[0].split(" ", 3)
        self.assertEqual((verdict, proc.returncode), ("OK", 0), "phone-sim failed: %s\n%s\nPC: %s\n%s" % (
            details, out[-3000:], self.pc.lines[-30:], self.pc.log_tail()))
        return json.loads(details)

    def row_states(self):
        return {r[0]: r[2] for r in self.pc.history()}

    def received(self, *parts):
        return os.path.join(self.pc.data, "received", *parts)

    # ------------------------------------------------------------ tests

    def test_1_discover_finds_the_pc_on_the_veth_subnet(self):
        self.start_pc()
        _, details = self.phone("--discover-wait", "3", "discover")
        ips = [p["ip"] for p in details["pcs"]]
        self.assertIn(PC_IP, ips, details)
        pc = [p for p in details["pcs"] if p["ip"] == PC_IP][0]
        self.assertEqual(pc["id"], "u.engine-pc")

    def test_2_send_files_a_big_file_and_a_folder(self):
        src = os.path.join(self.work, "phone")
        expected = {}  # name under the receive folder -> content digest
        for i in range(20):
            data = os.urandom(1000 + i * 137)
            path = os.path.join(src, "many", "file%02d.txt" % i)
            write(path, data)
            expected["file%02d.txt" % i] = hashlib.sha256(data).hexdigest()
        big = os.path.join(src, "big.bin")
        with open(big, "wb") as f:
            for _ in range(16):
                f.write(os.urandom(1 << 20))
        expected["big.bin"] = digest(big)
        write(os.path.join(src, "a", "x.jpg"), b"first x")
        write(os.path.join(src, "b", "x.jpg"), b"second x, longer")
        tree = os.path.join(src, "tree")
        for rel, data in (("top.txt", b"top"), ("l1/mid.txt", b"middle"), ("l1/l2/deep.bin", os.urandom(5000))):
            write(os.path.join(tree, rel), data)
            expected[os.path.join("tree", rel)] = hashlib.sha256(data).hexdigest()
        os.makedirs(os.path.join(tree, "l1", "empty"))
        paths = [os.path.join(src, "many", "file%02d.txt" % i) for i in range(20)]
        paths += [big, os.path.join(src, "a", "x.jpg"), os.path.join(src, "b", "x.jpg"), tree]

        self.start_pc()
        log = os.path.join(self.work, "pulls.json")
        _, details = self.phone("--pc", PC_IP, "--pull-log", log, "send", *paths)
        self.assertEqual(details["violations"], [], details)

        # The PC moves each file to its final name after the last byte.
        def arrived():
            for rel, want in expected.items():
                p = self.received(rel)
                if not os.path.isfile(p) or os.path.getsize(p) == 0 and want:
                    return False
            return os.path.isfile(self.received("x.jpg")) and os.path.isfile(self.received("x(1).jpg"))
        self.assertTrue(wait_for(arrived, 30), "missing: %s" % sorted(
            r for r in expected if not os.path.isfile(self.received(r))))
        for rel, want in expected.items():
            self.assertEqual(digest(self.received(rel)), want, rel)
        xs = sorted(open(self.received(n), "rb").read() for n in ("x.jpg", "x(1).jpg"))
        self.assertEqual(xs, [b"first x", b"second x, longer"])
        self.assertTrue(os.path.isdir(self.received("tree", "l1", "l2")))
        self.assertTrue(os.path.isdir(self.received("tree", "l1", "empty")))

        # History: one row per announced item and the folder, all finished
        # with a path.
        records = 20 + 1 + 2 + 1
        self.assertTrue(wait_for(lambda: self.pc.count("COMPLETED") >= records, 20), self.pc.lines[-20:])
        rows = wait_for(lambda: [r for r in self.pc.history() if r[2] == "finished"] if
                        len([r for r in self.pc.history() if r[2] == "finished"]) >= records else None, 10)
        self.assertTrue(rows, self.pc.history())
        for row in self.pc.history():
            self.assertEqual(row[2], "finished", row)
            self.assertTrue(row[4], row)
        # At most five item pulls at once; a folder's entries one at a time on
        # the folder's own lane (beside the five).
        with open(log) as f:
            pulls = json.load(f)["pulls"]
        items = [p for p in pulls if p["kind"] != "entry"]
        entries = [p for p in pulls if p["kind"] == "entry"]
        self.assertEqual(len(items), 23, pulls)
        self.assertEqual(len(entries), 3, pulls)
        self.assertLessEqual(at_once(items), 5, items)
        self.assertLessEqual(at_once(entries), 1, entries)
        # Each entry asks from the count of the folder's bytes before it.
        entries.sort(key=lambda p: p["start"])
        self.assertEqual([p["position"] for p in entries],
                         [sum(e["bytes"] for e in entries[:i]) for i in range(len(entries))], entries)

    def test_3_receive_what_the_pc_offers(self):
        offers = []
        for i, size in enumerate((10, 300000, 3 << 20)):
            path = os.path.join(self.work, "offer", "offer%d.bin" % i)
            write(path, os.urandom(size))
            offers.append(path)
        self.start_pc(offers)
        out = os.path.join(self.work, "phone-out")
        os.makedirs(out)
        _, details = self.phone("--pc", PC_IP, "receive", "--out", out, "--expect", "3")
        for path in offers:
            got = os.path.join(out, os.path.basename(path))
            self.assertTrue(os.path.isfile(got), details)
            self.assertEqual(digest(got), digest(path))
        self.assertTrue(self.pc.wait_line(lambda l: l.startswith("PROGRESS") and l.split()[2] == l.split()[3]
                                          and l.split()[3] != "0", 10), self.pc.lines[-20:])

    def test_3b_an_offer_by_command(self):
        path = os.path.join(self.work, "offer", "later.bin")
        write(path, os.urandom(200000))
        self.start_pc()
        out = os.path.join(self.work, "phone-out")
        os.makedirs(out)
        phone = self.phone_start("--pc", PC_IP, "receive", "--out", out, "--expect", "1")
        self.assertTrue(self.pc.wait_line(lambda l: l.startswith("LINK connected"), 20), self.pc.lines[-10:])
        self.pc.command("OFFER " + path)
        details = self.phone_result(phone)
        self.assertEqual(details["received"], 1, details)
        self.assertEqual(digest(os.path.join(out, "later.bin")), digest(path))
        self.assertEqual(len(self.pc.records("OFFERED")), 1, self.pc.lines[-10:])

    def test_4_a_pull_from_another_address_is_refused(self):
        path = os.path.join(self.work, "offer", "secret.bin")
        write(path, os.urandom(1000))
        self.start_pc([path])
        out = os.path.join(self.work, "phone-out")
        os.makedirs(out)
        verdict, details = self.phone("--pc", PC_IP, "--pull-from", PHONE_OTHER_IP, "--reply-timeout", "5",
                                      "receive", "--out", out, "--expect", "1", expect_ok=False)
        self.assertEqual(verdict, "FAIL", details)
        self.assertIn("404", json.dumps(details), details)
        self.assertFalse(os.path.exists(os.path.join(out, "secret.bin")))

    def test_4b_the_phone_cancels_both_ways(self):
        src = os.path.join(self.work, "phone")
        paths = []
        for name in ("c1.bin", "c2.bin"):
            paths.append(os.path.join(src, name))
            write(paths[-1], os.urandom(2 << 20))
        self.start_pc()
        # The phone cancels what it sends: both records of the session.
        _, details = self.phone("--pc", PC_IP, "--settle", "0.5", "cancel", "--rate", "256k", *paths)
        self.assertEqual(len(details["cancelled_ids"]), 2, details)
        self.assertTrue(wait_for(lambda: self.pc.count("CANCELED") >= 2, 10), self.pc.lines[-20:])
        # Nothing under a final name, no temporary file left.
        self.assertTrue(wait_for(lambda: not os.listdir(os.path.join(self.pc.data, "temp")), 10),
                        os.listdir(os.path.join(self.pc.data, "temp")))
        self.assertFalse(os.path.exists(self.received("c1.bin")) or os.path.exists(self.received("c2.bin")))
        # The phone cancels a pull of what the PC serves (a PC that offers
        # it, on the same history).
        self.pc.stop()
        offered = os.path.join(self.work, "offer", "served.bin")
        # Larger than what the socket buffers and the server's queue hold, so
        # the PC cannot have sent it all before the cancel arrives.
        write(offered, os.urandom(64 << 20))
        self.start_pc([offered])
        out = os.path.join(self.work, "phone-out")
        os.makedirs(out)
        _, details = self.phone("--pc", PC_IP, "cancel", "--receive", "--out", out)
        self.assertTrue(details["cancel_sent"] and details["body_cut"], details)
        self.assertTrue(wait_for(lambda: self.pc.count("CANCELED") >= 1, 10), self.pc.lines[-20:])
        self.assertFalse(os.path.exists(os.path.join(out, "served.bin")))
        # History: every record of both directions ended "cancelled", none
        # left "waiting" or "transfering".
        rows = wait_for(lambda: [r for r in self.pc.history() if r[2] == "cancelled"]
                        if sum(1 for r in self.pc.history() if r[2] == "cancelled") >= 3 else None, 10)
        self.assertTrue(rows, self.pc.history())
        for row in self.pc.history():
            self.assertNotIn(row[2], ("waiting", "transfering"), row)

    def test_2b_a_64_mib_file(self):
        big = os.path.join(self.work, "phone", "huge.bin")
        os.makedirs(os.path.dirname(big))
        with open(big, "wb") as f:
            for _ in range(64):
                f.write(os.urandom(1 << 20))
        self.start_pc()
        _, details = self.phone("--pc", PC_IP, "send", big)
        self.assertEqual((details["pulled"], details["violations"]), (1, []), details)
        self.assertTrue(wait_for(lambda: os.path.isfile(self.received("huge.bin")), 30))
        self.assertEqual(os.path.getsize(self.received("huge.bin")), 64 << 20)
        self.assertEqual(digest(self.received("huge.bin")), digest(big))
        self.assertTrue(wait_for(lambda: list(self.row_states().values()) == ["finished"], 10), self.pc.history())

    def test_4c_the_pc_cancels_what_it_serves(self):
        offered = os.path.join(self.work, "offer", "served.bin")
        write(offered, os.urandom(16 << 20))
        self.start_pc([offered])
        out = os.path.join(self.work, "phone-out")
        os.makedirs(out)
        # The phone pulls slowly: the pull is still under way at the cancel.
        phone = self.phone_start("--pc", PC_IP, "receive", "--out", out, "--rate", "512k")
        self.assertTrue(self.pc.wait_line(lambda l: l.startswith("OFFERED"), 20), self.pc.lines[-10:])
        rid = self.pc.records("OFFERED")[0]
        self.assertTrue(self.pc.wait_line(lambda l: l.startswith("PROGRESS " + rid + " "), 20), self.pc.lines[-10:])
        self.pc.command("CANCEL " + rid)
        details = self.phone_result(phone)
        # The phone heard that the PC cancelled what it serves (share_type 0)
        # and its pull stopped short.
        self.assertEqual(details["pc_cancels"], [{"msg_type": "cancel_shared_records", "record_ids": [rid],
                                                  "share_type": 0}], details)
        self.assertEqual((details["received"], len(details["failed"])), (0, 1), details)
        self.assertFalse(os.path.exists(os.path.join(out, "served.bin")))
        self.assertTrue(self.pc.wait_line(lambda l: l.startswith("CANCEL-DONE " + rid), 10))
        self.assertIn(rid, self.pc.records("CANCELED"))
        self.assertTrue(wait_for(lambda: self.row_states().get(rid) == "cancelled", 10), self.pc.history())

    def test_4d_the_pc_cancels_what_it_receives(self):
        big = os.path.join(self.work, "phone", "slow.bin")
        write(big, os.urandom(8 << 20))
        self.start_pc()
        # The phone serves slowly: the PC's pull is under way at the cancel.
        phone = self.phone_start("--pc", PC_IP, "send", "--rate", "256k", big)
        self.assertTrue(self.pc.wait_line(lambda l: l.startswith("STARTED"), 20), self.pc.lines[-10:])
        rid = self.pc.records("STARTED")[0]
        self.assertTrue(self.pc.wait_line(lambda l: l.startswith("PROGRESS " + rid + " "), 20), self.pc.lines[-10:])
        self.pc.command("CANCEL " + rid)
        details = self.phone_result(phone)
        self.assertEqual(details["pc_cancels"], [{"msg_type": "cancel_shared_records", "record_ids": [rid],
                                                  "share_type": 1}], details)
        self.assertEqual((details["pulled"], details["cancelled"]), (0, 1), details)
        self.assertLess(details["bytes"], 8 << 20, details)
        self.assertIn(rid, self.pc.records("CANCELED"))
        self.assertTrue(wait_for(lambda: self.row_states().get(rid) == "cancelled", 10), self.pc.history())
        # No partial file under the final name, no temporary file left.
        self.assertFalse(os.path.exists(self.received("slow.bin")))
        self.assertTrue(wait_for(lambda: not os.listdir(os.path.join(self.pc.data, "temp")), 10),
                        os.listdir(os.path.join(self.pc.data, "temp")))

    def test_4e_the_pc_cancels_a_queued_record(self):
        src = os.path.join(self.work, "phone")
        paths, expected = [], {}
        for i in range(7):
            paths.append(os.path.join(src, "q%d.bin" % i))
            data = os.urandom(1 << 20)
            write(paths[-1], data)
            expected["q%d.bin" % i] = hashlib.sha256(data).hexdigest()
        self.start_pc()
        log = os.path.join(self.work, "pulls.json")
        phone = self.phone_start("--pc", PC_IP, "--pull-log", log, "send", "--rate", "256k", *paths)
        # Five pulls under way, the other two waiting behind them.
        self.assertTrue(wait_for(lambda: len(self.pc.records("RECORD")) == 7 and self.pc.count("STARTED") >= 5, 20),
                        self.pc.lines[-20:])
        waiting = [r for r in self.pc.records("RECORD") if r not in self.pc.records("STARTED")]
        self.assertTrue(waiting, self.pc.lines[-20:])
        rid = waiting[-1]
        name = [l.split()[3] for l in self.pc.lines if l.startswith("RECORD ") and l.split()[2] == rid][0]
        self.pc.command("CANCEL " + rid)
        details = self.phone_result(phone)
        self.assertEqual(details["pc_cancels"], [{"msg_type": "cancel_shared_records", "record_ids": [rid],
                                                  "share_type": 1}], details)
        self.assertEqual((details["pulled"], details["cancelled"], details["violations"]), (6, 1, []), details)
        # The cancelled record was never pulled; the others went on five at a time.
        with open(log) as f:
            pulls = json.load(f)["pulls"]
        self.assertNotIn(rid, [p["record"] for p in pulls])
        self.assertEqual(len(pulls), 6, pulls)
        self.assertLessEqual(at_once(pulls), 5, pulls)
        for other, want in expected.items():
            if other == name:
                continue
            self.assertTrue(wait_for(lambda: os.path.isfile(self.received(other)), 10), other)
            self.assertEqual(digest(self.received(other)), want, other)
        self.assertFalse(os.path.exists(self.received(name)))
        states = wait_for(lambda: self.row_states() if sorted(self.row_states().values()) ==
                          ["cancelled"] + ["finished"] * 6 else None, 10)
        self.assertTrue(states, self.pc.history())
        self.assertEqual(states[rid], "cancelled")

    def test_5_hostile_names_stay_in_the_receive_folder_and_the_next_phone_links(self):
        self.start_pc()
        before = set(os.listdir(self.pc.data))
        self.phone("--pc", PC_IP, "--settle", "2", "hostile", "names")
        received = os.path.realpath(self.received())
        # Nothing new beside the receive folder; nothing under it leads out.
        self.assertEqual(set(os.listdir(self.pc.data)) - before - {"received", "temp"}, set())
        self.assertEqual(set(os.listdir(self.work)), {"pc"})
        for folder in (received, os.path.realpath(os.path.join(self.pc.data, "temp"))):
            for root, dirs, files in os.walk(folder):
                for n in dirs + files:
                    self.assertTrue(os.path.realpath(os.path.join(root, n)).startswith(folder + os.sep), n)
        self.phone("--pc", PC_IP, "hold", "--duration", "0.5")

    def test_5b_hostile_links_are_closed_and_the_next_phone_links(self):
        # Each scenario checks what the PC must do, then links again
        # ("recheck"). Silence and mute wait for the PC's deadlines (10 s and
        # more) and are left to the in-process tests.
        self.start_pc()
        for scenario in ("garbage", "not-presence", "presence-false", "oversized", "oversized-first", "overrun"):
            with self.subTest(scenario=scenario):
                self.phone("--pc", PC_IP, "--settle", "1", "hostile", scenario)
        # A phone that links while another link is being identified, or is
        # up, is parked (one phone at a time) and closed as soon as the PC is
        # idle again: after these two the next phone links once the PC is
        # done with the hostile one.
        failures = lambda: self.pc.log_tail(1 << 20).count("exchange idenfity failure")
        before = failures()
        self.phone("--pc", PC_IP, "hostile", "--no-recheck", "early-close")
        self.assertTrue(wait_for(lambda: failures() > before, 10), self.pc.log_tail())
        self.phone("--pc", PC_IP, "hold", "--duration", "0.3")
        ended = self.pc.count("LINK ended")
        self.phone("--pc", PC_IP, "--settle", "1", "hostile", "--no-recheck", "garbage-after")
        self.assertTrue(wait_for(lambda: self.pc.count("LINK ended") > ended, 10), self.pc.lines[-10:])
        self.phone("--pc", PC_IP, "hold", "--duration", "0.3")

    def test_6_a_phone_killed_mid_transfer(self):
        src = os.path.join(self.work, "phone")
        big = os.path.join(src, "slow.bin")
        write(big, os.urandom(4 << 20))
        self.start_pc()
        failures = []
        for trial in range(KILL_TRIALS):
            problem = self.kill_trial(trial, big)
            if problem:
                failures.append("trial %d: %s" % (trial + 1, problem))
        print("kill trials: %d of %d passed" % (KILL_TRIALS - len(failures), KILL_TRIALS), flush=True)
        self.assertEqual(failures, [], "\n".join(failures[:10]) + "\nPC: %s" % self.pc.lines[-20:])
        # The next phone links and its file arrives.
        write(os.path.join(src, "after.txt"), b"after the kills")
        self.phone("--pc", PC_IP, "send", os.path.join(src, "after.txt"))
        self.assertTrue(wait_for(lambda: os.path.isfile(self.received("after.txt")), 10))

    def kill_trial(self, trial, big):
        """One phone killed mid-pull; gives what went wrong, or None."""
        cmd = ["ip", "netns", "exec", self.phone_ns, PHONE_SIM, "--timeout", "30", "--pc", PC_IP,
               "send", "--rate", "512k", big]
        started = self.pc.count("STARTED")
        ended = self.pc.count("LINK ended")
        phone = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Killed as soon as the pull has started, or (every other trial)
            # once its first bytes have arrived.
            if not wait_for(lambda: self.pc.count("STARTED") > started, 20):
                return "the pull never started"
            if trial % 2:
                rid = self.pc.records("STARTED")[-1]
                if not self.pc.wait_line(lambda l: l.startswith("PROGRESS " + rid + " "), 20):
                    return "no bytes arrived"
        finally:
            phone.kill()
            phone.wait(10)
        if not wait_for(lambda: self.pc.count("LINK ended") > ended, 20):
            return "the link did not end"
        # The record ends (failed), never stays "transfering".
        if not wait_for(lambda: all(r[2] != "transfering" for r in self.pc.history()), 20):
            return "a row stays transfering: %s" % self.pc.history()
        if os.path.exists(self.received("slow.bin")):
            return "a partial file under the final name"
        return None

    def test_7_goodbye_order(self):
        self.start_pc(close_after=300)
        _, details = self.phone("--pc", PC_IP, "hold")
        self.assertEqual(details["ended"], "goodbye", details)
        self.assertEqual(details["pc_goodbye_order"], ["user_ack", "presence false"], details)
        # The pause between the goodbye presence and the close (500 ms).
        self.assertGreaterEqual(details.get("pc_close_after_goodbye_ms", 0), 400, details)
        # The next phone links.
        self.phone("--pc", PC_IP, "hold")
        self.assertEqual(self.pc.count("LINK connected"), 2)


if __name__ == "__main__":
    unittest.main()
