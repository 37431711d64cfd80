"""The phone simulator against a small stand-in PC written here.

The stand-in speaks the PC's side: it answers the probe and the first
presence, reads the phone's announcements, pulls every announced file from
the phone's HTTP server with the query the PC uses, offers a file of its own,
says goodbye, and closes links that break the rules. Everything runs on
loopback with ports taken by the test; every wait has a deadline.
"""

import http.client
import http.server
import json
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

SIM = os.environ.get("PHONE_SIM") or os.path.join(
    os.path.dirname(__file__), "..", "..", "tools", "phone-sim", "phone-sim")
DEADLINE = 30
MAX_BODY = 16 * 1024 * 1024
HOSTILE = ["..", "../x", "..\\x", "a/../../b", "C:x", "NUL.txt", "con", "n" * 300 + ".txt",
           "nul\0byte.txt", "gnp.\u202etxt"]


# ------------------------------------------------------------------ the stand-in PC

def frame(obj=None):
    if obj is None:
        return bytes([1, 0, 0, 0, 0, 0])
    body = json.dumps(obj).encode("utf-8")
    return struct.pack("<BBI", 1, 1, len(body)) + body


def text_message(obj):
    """As the PC sends it: "message" as JSON text."""
    obj = dict(obj)
    obj["message"] = json.dumps(obj["message"])
    return obj


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.sock.settimeout(0.2)
        self.buffer = b""
        self.heartbeats = 0

    def _read(self, n, deadline):
        while len(self.buffer) < n:
            if time.monotonic() > deadline:
                raise TimeoutError("no %d bytes in time" % n)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise EOFError("phone closed")
            self.buffer += data
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def frame(self, deadline):
        version, kind, length = struct.unpack("<BBI", self._read(6, deadline))
        if length > MAX_BODY:
            raise ValueError("frame of %d bytes" % length)
        return version, kind, self._read(length, deadline)

    def message(self, deadline, skip_heartbeats=True):
        while True:
            version, kind, body = self.frame(deadline)
            if kind == 0:
                self.heartbeats += 1
                if skip_heartbeats:
                    continue
                return None
            assert version == 1
            return json.loads(body.decode("utf-8"))

    def send(self, obj=None):
        self.sock.sendall(frame(obj))

    def close(self):
        self.sock.close()


def pc_presence(to, port, status="SEND", presence=True):
    return {"msg_ver": 1, "version": "1", "msg_type": "user_presence", "msg_id": "M1", "packet_id": "M1",
            "from": "u.standin-pc", "to": to, "packet_type": "user_presence", "ip": "127.0.0.1",
            "os_type": "windows", "status": status, "presence": presence, "screen_height": 1080,
            "nickname": "STANDIN", "user_icon": 0, "app_id": "com.pellandor.app.pc", "force_response": True,
            "screen_width": 1920, "os_ver": 10, "release_channel": "release", "port": str(port),
            "device_category": "pc", "device_model": "pc", "app_ver": 1,
            "features": {"tidewell": {}, "collection": {}, "dynamic_app": {}, "pc_support_app": {}},
            "user_name": "STANDIN", "extra_info": {}}


class StandInPC:
    """The PC's control-link listener, one phone at a time."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.server.settimeout(0.2)
        self.port = self.server.getsockname()[1]

    def accept(self, deadline):
        while time.monotonic() < deadline:
            try:
                sock, _ = self.server.accept()
                return Conn(sock)
            except socket.timeout:
                continue
        raise TimeoutError("no phone connected")

    def identify(self, deadline, port=0):
        """Accepts a phone and checks its first presence as the PC's exchange does."""
        conn = self.accept(deadline)
        first = conn.message(deadline)
        assert first["msg_type"] == "user_presence" and first["presence"] is True, first
        assert isinstance(first["port"], str) and first["from"].startswith("u."), first
        conn.send(pc_presence("", port))
        return conn, first

    def goodbye(self, conn, phone_id, deadline):
        """Waits for the phone's goodbye presence, then answers as the PC's close does."""
        while True:
            msg = conn.message(deadline)
            if msg["msg_type"] == "user_presence" and msg["presence"] is False:
                break
        conn.send({"msg_ver": 1, "version": "1", "msg_type": "user_ack", "msg_id": "A", "packet_id": "A",
                   "from": "u.standin-pc", "to": phone_id, "ack_type": "offline"})
        conn.send(pc_presence(phone_id, 0, status="IDLE", presence=False))
        conn.close()

    def close(self):
        self.server.close()


def payload(msg, key="message"):
    value = msg[key]
    return json.loads(value) if isinstance(value, str) else value


def pull_query(pairs):
    return urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote_plus, safe="-._~")


def fetch(port, pairs):
    url = "http://127.0.0.1:%d/download?%s" % (port, pull_query(pairs))
    with urllib.request.urlopen(url, timeout=10) as response:
        return response.status, response.headers, response.read()


def folder_files(node, path=""):
    """The file entries of a folder tree, depth first: (relative path, node id)."""
    if node is None:
        return []
    if not node["is_collection"]:
        return [(path, node["id"])]
    out = []
    for child in node.get("children") or []:
        out += folder_files(child, path + "/" + child["name"])
    return out


def pulls_of(msgs):
    """Every pull the PC makes for the phone's announcements, as (expected name, query pairs)."""
    pulls = []
    for item in msgs["items"]:
        rid = item["record_id"]
        meta = item["filepath"] if item["type"] == "file" else item["id"]
        base = [("recordid", rid), ("metadatatype", item["type"]), ("metadataid", meta), ("filetype", "raw"),
                ("msgid", rid)]
        if item.get("split_names"):
            pulls.append(("app", rid, [(item["name"] + "/" + s, base + [("split_name", s)])
                                       for s in [""] + item["split_names"]]))
        else:
            pulls.append(("item", rid, [(item["name"], base)]))
    for folder in msgs["folders"]:
        rid = folder["record_id"]
        entries = []
        for rel, node_id in folder_files(folder["collection"]["tree"]):
            entries.append((folder["collection"]["name"] + rel,
                            [("recordid", rid), ("metadatatype", folder["collection"]["type"]),
                             ("metadataid", node_id), ("filetype", "raw"), ("collection_share_id", rid),
                             ("msgid", rid)]))
        pulls.append(("folder", rid, entries))
    return pulls


def read_announcements(conn, deadline):
    msgs = {"session": None, "items": [], "folders": [], "raw": []}
    while True:
        msg = conn.message(deadline)
        msgs["raw"].append(msg)
        if msg["msg_type"] == "contents_session":
            msgs["session"] = payload(msg)
        elif msg["msg_type"] == "content_items":
            msgs["items"] += payload(msg)
        elif msg["msg_type"] == "contents_notify":
            msgs["folders"] += msg["contents"]
        if msgs["session"] and len(msgs["items"]) + len(msgs["folders"]) >= msgs["session"]["count"]:
            return msgs


# ------------------------------------------------------------------ running the simulator

class Sim:
    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, SIM] + [str(a) for a in args],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def result(self, timeout=DEADLINE):
        out, _ = self.proc.communicate(timeout=timeout)
        lines = [line for line in out.splitlines() if line.startswith("RESULT ")]
        assert len(lines) == 1, out
        _, status, command, details = lines[0].split(" ", 3)
        return self.proc.returncode, status, json.loads(details), out

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def fast(pc_port):
    return ["--pc", "127.0.0.1", "--link-port", pc_port, "--heartbeat", "0.1", "--timeout", "25",
            "--reply-timeout", "5", "--linger", "0", "--goodbye-timeout", "2"]


class PhoneSimTest(unittest.TestCase):
    def setUp(self):
        self.pc = StandInPC()
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.sims = []

    def tearDown(self):
        for sim in self.sims:
            sim.kill()
        self.pc.close()
        self.tmp.cleanup()

    def sim(self, *args):
        sim = Sim(*args)
        self.sims.append(sim)
        return sim

    def write(self, rel, data):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def deadline(self):
        return time.monotonic() + DEADLINE

    # -------------------------------------------------------------- help and failures
    def test_help_names_every_command(self):
        out = subprocess.run([sys.executable, SIM, "--help"], capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(out.returncode, 0)
        for command in ("discover", "send", "receive", "cancel", "hold", "backup", "hostile"):
            self.assertIn(command, out.stdout)

    def test_no_pc_fails_with_a_result_line(self):
        self.pc.close()
        code, status, details, _ = self.sim(*fast(self.pc.port), "hold").result()
        self.assertEqual((code, status), (1, "FAIL"))
        self.assertIn("control link", details["reason"])

    # -------------------------------------------------------------- discovery
    def test_discover_lists_the_pc_that_answers(self):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        udp.settimeout(DEADLINE)
        answer_port = free_udp_port()
        sim = self.sim("--pc", "127.0.0.1", "--discovery-port", udp.getsockname()[1], "--answer-port",
                       answer_port, "--phone-ip", "127.0.0.1", "discover", "--wait", "10", "--count", "1")
        data, _source = udp.recvfrom(65536)
        probe = json.loads(data.decode("utf-8"))
        self.assertEqual(probe["msg_type"], "user_presence")
        self.assertIs(probe["force_response"], True)
        self.assertEqual(probe["ip"], "127.0.0.1")
        answer = pc_presence(probe["from"], 4321, status="RECEIVE")
        answer["force_response"] = False
        udp.sendto(json.dumps(answer).encode("utf-8"), (probe["ip"], answer_port))
        code, status, details, out = sim.result()
        udp.close()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["pcs"][0]["port"], "4321")
        self.assertEqual(details["pcs"][0]["to"], probe["from"])

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root for network namespaces")
    def test_discover_by_broadcast_on_the_fixed_ports_between_namespaces(self):
        # The PC and the phone each in a namespace of their own, joined by a veth pair; the
        # probe goes to the broadcast address and the answer to UDP 55526 of the phone.
        tag = "%d" % (os.getpid() % 100000)
        subnet = "10.77.%d" % (os.getpid() % 250 + 1)
        ns_pc, ns_phone = "psim%s-pc" % tag, "psim%s-ph" % tag
        run = lambda *cmd: subprocess.run(cmd, check=True, capture_output=True, timeout=DEADLINE)
        run("ip", "netns", "add", ns_pc)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", ns_pc], capture_output=True)
        run("ip", "netns", "add", ns_phone)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", ns_phone], capture_output=True)
        run("ip", "link", "add", "vpc" + tag, "netns", ns_pc, "type", "veth", "peer", "name", "vph" + tag,
            "netns", ns_phone)
        for ns, dev, host in ((ns_pc, "vpc" + tag, 1), (ns_phone, "vph" + tag, 2)):
            run("ip", "-n", ns, "addr", "add", "%s.%d/24" % (subnet, host), "dev", dev)
            run("ip", "-n", ns, "link", "set", dev, "up")
            run("ip", "-n", ns, "link", "set", "lo", "up")
        responder = (
            "import json, socket, sys\n"
            "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
            "s.bind(('0.0.0.0', 55526)); s.settimeout(%d)\n"
            "print('ready', flush=True)\n"
            "probe = json.loads(s.recvfrom(65536)[0])\n"
            "answer = json.loads(sys.argv[1]); answer['to'] = probe['from']\n"
            "s.sendto(json.dumps(answer).encode(), (probe['ip'], 55526))\n"
            "print(json.dumps(probe), flush=True)\n" % DEADLINE)
        answer = pc_presence("", 5555, status="RECEIVE")
        answer.update({"ip": subnet + ".1", "force_response": False})
        pc = subprocess.Popen(["ip", "netns", "exec", ns_pc, sys.executable, "-c", responder, json.dumps(answer)],
                              stdout=subprocess.PIPE, text=True)
        self.addCleanup(pc.communicate)
        self.addCleanup(lambda: pc.poll() is None and pc.kill())
        self.assertEqual(pc.stdout.readline().strip(), "ready")
        phone = subprocess.run(["ip", "netns", "exec", ns_phone, sys.executable, SIM, "discover", "--wait", "10", "--count", "1"],
                               capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(phone.returncode, 0, phone.stdout + phone.stderr)
        probe = json.loads(pc.stdout.readline())
        self.assertEqual(probe["ip"], subnet + ".2")  # the phone found its own address
        result = json.loads(phone.stdout.splitlines()[-1].split(" ", 3)[3])
        self.assertEqual([(p["ip"], p["port"]) for p in result["pcs"]], [(subnet + ".1", "5555")])

    # -------------------------------------------------------------- phone to PC
    def make_tree(self):
        rnd = random.Random(7)
        files = {
            "a.txt": b"hello from the phone\n",
            "photo.jpg": bytes(rnd.getrandbits(8) for _ in range(200_000)),
            "card.vcf": b"BEGIN:VCARD\nFN:Sim\nEND:VCARD\n",
            "top/x.bin": bytes(rnd.getrandbits(8) for _ in range(3000)),
            "top/sub/y.bin": b"y" * 70_000,
            "top/sub/deeper/z.bin": b"z" * 10,
        }
        for rel, data in files.items():
            self.write(rel, data)
        os.makedirs(os.path.join(self.dir, "top", "empty"))
        apk = {"base.apk": b"PK-base" * 100, "config.arm64.apk": b"PK-split" * 50}
        for rel, data in apk.items():
            self.write(rel, data)
        paths = [os.path.join(self.dir, p) for p in ("a.txt", "photo.jpg", "card.vcf", "top")]
        return files, apk, paths

    def test_send_serves_every_announced_file_with_the_pulls_query(self):
        files, apk, paths = self.make_tree()
        log = os.path.join(self.dir, "pulls.json")
        sim = self.sim(*fast(self.pc.port), "--pull-log", log, "send", *paths,
                       "--app", os.path.join(self.dir, "base.apk"),
                       "--split", os.path.join(self.dir, "config.arm64.apk"))
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        msgs = read_announcements(conn, deadline)
        self.assertEqual(msgs["session"]["count"], 5)
        self.assertEqual([m["msg_type"] for m in msgs["raw"]], ["contents_session", "content_items", "contents_notify"])
        self.assertIsInstance(msgs["raw"][1]["message"], str, "message travels as JSON text")
        self.assertTrue(all(i["sid"] == msgs["session"]["sid"] for i in msgs["items"]))
        tree = msgs["folders"][0]["collection"]["tree"]
        self.assertIn({"is_collection": True, "id": "", "name": "empty", "last_modified": tree["last_modified"],
                       "children": []}, tree["children"])
        while conn.heartbeats == 0:  # the heartbeat runs while the PC pulls
            conn.message(deadline, skip_heartbeats=False)
        port = int(first["port"])
        for kind, _rid, entries in pulls_of(msgs):
            position = 0
            for name, query in entries:
                if kind != "item":
                    query = query + [("position", str(position))]
                status, headers, body = fetch(port, query)
                self.assertEqual(status, 200)
                self.assertEqual(int(headers["Content-Length"]), len(body))
                self.assertTrue(headers["Content-Disposition"].startswith("attachment; filename*=UTF-8''"))
                if kind in ("item", "folder"):
                    self.assertEqual(body, files[name], name)
                else:
                    split = name.split("/", 1)[1]
                    self.assertEqual(body, apk[(split or "base") + ".apk"])
                position += len(body)
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["pulled"], 5)
        self.assertEqual(details["violations"], [])
        self.assertTrue(details["pc_ack"] and details["pc_goodbye"])
        with open(log, encoding="utf-8") as handle:
            pulls = json.load(handle)["pulls"]
        self.assertEqual(len(pulls), 3 + 3 + 2)  # three items, three folder entries, two app parts
        self.assertTrue(all(p["completed"] for p in pulls))
        entries = [p for p in pulls if p["kind"] == "entry"]
        self.assertEqual([(p["name"], p["position"]) for p in entries],
                         [("/sub/deeper/z.bin", 0), ("/sub/y.bin", 10), ("/x.bin", 70_010)])

    def test_send_counts_the_pulls_at_once(self):
        paths = [self.write("many/f%d.bin" % i, bytes([i]) * 1024 * 1024) for i in range(6)]
        sim = self.sim(*fast(self.pc.port), "send", *paths, "--rate", "256k")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        msgs = read_announcements(conn, deadline)
        opened = threading.Barrier(6, timeout=DEADLINE)
        bodies = {}

        def pull(name, query):
            url = "http://127.0.0.1:%s/download?%s" % (first["port"], pull_query(query))
            with urllib.request.urlopen(url, timeout=DEADLINE) as response:
                opened.wait()  # six answers under way at once
                bodies[name] = response.read()

        threads = [threading.Thread(target=pull, args=(name, query))
                   for _kind, _rid, [(name, query)] in pulls_of(msgs)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(DEADLINE)
        self.assertEqual(sorted(bodies), ["f%d.bin" % i for i in range(6)])
        self.assertTrue(all(body == bytes([int(name[1])]) * 1024 * 1024 for name, body in bodies.items()))
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["max_concurrent"], 6)

    def test_send_reports_a_pull_that_breaks_the_protocol(self):
        cases = {
            "wrong position": lambda q: q + [("position", "7")],
            "missing msgid": lambda q: [p for p in q if p[0] != "msgid"] + [("position", "0")],
        }
        for label, spoil in cases.items():
            with self.subTest(label):
                folder = os.path.join(self.dir, label.replace(" ", "_"))
                self.write(os.path.join(folder, "f.txt"), b"entry")
                sim = self.sim(*fast(self.pc.port), "send", folder)
                deadline = self.deadline()
                conn, first = self.pc.identify(deadline)
                msgs = read_announcements(conn, deadline)
                (_kind, _rid, [(_name, query)]), = pulls_of(msgs)
                fetch(int(first["port"]), spoil(query))
                self.pc.goodbye(conn, first["from"], deadline)
                code, status, details, out = sim.result()
                self.assertEqual((code, status), (1, "FAIL"), out)
                self.assertTrue(details["violations"], out)

    def test_cancel_tells_the_pc_while_it_pulls(self):
        path = self.write("big.bin", os.urandom(1024 * 1024))
        sim = self.sim(*fast(self.pc.port), "cancel", path, "--rate", "256k", "--after-bytes", "32k",
                       "--settle", "0.2")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        msgs = read_announcements(conn, deadline)
        item = msgs["items"][0]
        (_kind, rid, [(_name, query)]), = pulls_of(msgs)
        url = "http://127.0.0.1:%s/download?%s" % (first["port"], pull_query(query))
        response = urllib.request.urlopen(url, timeout=10)
        got = response.read(16 * 1024)
        cancel = conn.message(deadline)
        self.assertEqual(cancel["msg_type"], "cancel_shared_records")
        body = payload(cancel)
        self.assertEqual(body, {"record_ids": [rid], "share_type": 0, "start": 0, "end": 0})
        response.close()  # the PC drops the pull
        self.assertGreater(len(got), 0)
        self.assertEqual(item["record_id"], rid)
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["late_requests"], 0)

    def test_hostile_names_are_announced_exactly(self):
        sim = self.sim(*fast(self.pc.port), "--settle", "0.3", "hostile", "names")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        msgs = read_announcements(conn, deadline)
        names = [i["name"] for i in msgs["items"]]
        for name in HOSTILE:
            self.assertIn(name, names)
        entry_names = {c["name"] for c in msgs["folders"][0]["collection"]["tree"]["children"]}
        self.assertTrue(set(HOSTILE) <= entry_names)
        kind, _rid, [(name, query)] = pulls_of(msgs)[0]
        status, _headers, body = fetch(int(first["port"]), query)
        self.assertEqual((status, body), (200, b"hostile item 0\n"))
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["pulled"], 0 if kind != "item" else 1)

    # -------------------------------------------------------------- PC to phone
    def offer_server(self, files):
        """The PC's file server for the stand-in: record id -> bytes; records every query."""
        seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                pairs = urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
                seen.append((self.client_address[0], pairs))
                data = files.get(dict(pairs).get("recordid"))
                if data is None or self.client_address[0] != "127.0.0.1":  # serves the linked phone only
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Disposition", "attachment; filename*=UTF-8''x")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return server, seen

    def test_receive_pulls_what_the_pc_offers(self):
        report = os.urandom(150_000)
        files = {"R1": report, "R2": b"evil"}
        server, seen = self.offer_server(files)
        out_dir = os.path.join(self.dir, "in")
        sim = self.sim(*fast(self.pc.port), "receive", "--out", out_dir)
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline, port=server.server_address[1])
        phone = first["from"]
        conn.send(text_message({"packet_id": "P", "version": "1", "from": "u.standin-pc", "to": phone,
                                "msg_type": "contents_session", "msg_ver": 1, "msg_id": "P", "nickname": None,
                                "message": {"sid": "S1", "count": 2, "portal": "tidewell"}}))
        items = [{"record_id": "R1", "sid": "S1", "time": 1, "type": "file", "id": "C:\\Users\\me\\report 1.pdf",
                  "ver": "", "name": "report 1.pdf", "filesize": len(report)},
                 {"record_id": "R2", "sid": "S1", "time": 1, "type": "file", "id": "C:\\e", "ver": "",
                  "name": "../evil.txt", "filesize": 4}]
        conn.send(text_message({"msg_ver": 1, "version": "1", "msg_type": "content_items", "msg_id": "I",
                                "packet_id": "I", "from": "u.standin-pc", "to": phone, "packet_type": "message",
                                "subject": "notify", "message": items}))
        self.pc.goodbye(conn, phone, deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["received"], 2)
        with open(os.path.join(out_dir, "report 1.pdf"), "rb") as handle:
            self.assertEqual(handle.read(), report)
        self.assertEqual(sorted(os.listdir(out_dir)), ["evil.txt", "report 1.pdf"])
        by_id = {dict(q)["recordid"]: q for _address, q in seen}
        self.assertEqual(by_id["R1"], [("recordid", "R1"), ("metadatatype", "file"),
                                       ("metadataid", "C:\\Users\\me\\report 1.pdf"), ("filetype", "raw"),
                                       ("msgid", "R1")])

    def offer_one(self, conn, phone, data):
        conn.send(text_message({"packet_id": "P", "version": "1", "from": "u.standin-pc", "to": phone,
                                "msg_type": "contents_session", "msg_ver": 1, "msg_id": "P", "nickname": None,
                                "message": {"sid": "S1", "count": 1, "portal": "tidewell"}}))
        conn.send(text_message({"msg_ver": 1, "version": "1", "msg_type": "content_items", "msg_id": "I",
                                "packet_id": "I", "from": "u.standin-pc", "to": phone, "packet_type": "message",
                                "subject": "notify",
                                "message": [{"record_id": "R1", "sid": "S1", "time": 1, "type": "file",
                                             "id": "C:\\f.bin", "ver": "", "name": "f.bin",
                                             "filesize": len(data)}]}))

    def test_pull_from_another_address_is_refused(self):
        server, seen = self.offer_server({"R1": b"data"})
        sim = self.sim(*fast(self.pc.port), "receive", "--out", os.path.join(self.dir, "in"),
                       "--pull-from", "127.0.0.2")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline, port=server.server_address[1])
        self.offer_one(conn, first["from"], b"data")
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (1, "FAIL"), out)
        self.assertEqual(details["failed"], [{"name": "f.bin", "error": "status 404"}])
        self.assertEqual([address for address, _q in seen], ["127.0.0.2"])

    # -------------------------------------------------------------- link rules
    def test_hold_heartbeats_until_the_pc_says_goodbye(self):
        sim = self.sim(*fast(self.pc.port), "hold")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        while conn.heartbeats < 3:
            conn.message(deadline, skip_heartbeats=False)
        conn.send({"msg_ver": 1, "version": "1", "msg_type": "user_ack", "msg_id": "A", "packet_id": "A",
                   "from": "u.standin-pc", "to": first["from"], "ack_type": "offline"})
        conn.send(pc_presence(first["from"], 0, status="IDLE", presence=False))
        closed_at = time.monotonic() + 0.3
        while time.monotonic() < closed_at:  # the PC keeps the link a moment after its goodbye
            conn.message(closed_at + 1, skip_heartbeats=False)
        conn.close()
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["ended"], "goodbye")
        self.assertEqual(details["pc_goodbye_order"], ["user_ack", "presence false"])
        self.assertGreaterEqual(details["pc_close_after_goodbye_ms"], 0)  # measured; the e2e tests judge it

    def test_backup_mode_asks_for_the_history(self):
        sim = self.sim(*fast(self.pc.port), "backup", "--history")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        self.assertEqual(first["extra_info"], {"extra_action_type": "backup"})
        ask = conn.message(deadline)
        self.assertEqual((ask["msg_type"], ask["tag"], ask["script"]), ("custom_msg", "get_backup_history", ""))
        history = {"history": [{"session_id": "B1", "timestamp": 5, "device_id": first["from"],
                                "categories": [{"type": "photo", "size": 10, "total_count": 1}]}]}
        conn.send({"msg_ver": 1, "version": "1", "msg_type": "custom_msg", "msg_id": "H", "packet_id": "H",
                   "from": "u.standin-pc", "to": first["from"], "tag": "backup_history_list", "script": history})
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["history"], history["history"])

    def test_hostile_links_are_closed_and_the_next_phone_is_taken(self):
        # scenario -> whether the phone identifies itself before it misbehaves
        scenarios = {"oversized-first": False, "garbage": False, "not-presence": False,
                     "presence-false": False, "silence": False, "oversized": True, "mute": True}
        for scenario, identified in scenarios.items():
            with self.subTest(scenario):
                sim = self.sim(*fast(self.pc.port), "hostile", scenario)
                deadline = self.deadline()
                if identified:
                    conn, _first = self.pc.identify(deadline)
                else:
                    conn = self.pc.accept(deadline)
                # The stand-in's rules: a presence with presence true first, frames of at most
                # 16 MiB, and some byte (a heartbeat at least) every second.
                try:
                    msg = conn.message(time.monotonic() + 1, skip_heartbeats=False)
                    refused = not identified and not (
                        msg and msg.get("msg_type") == "user_presence" and msg.get("presence") is True)
                except (ValueError, TimeoutError, UnicodeDecodeError, json.JSONDecodeError):
                    refused = True
                self.assertTrue(refused)
                conn.close()
                conn, first = self.pc.identify(deadline)  # the recheck
                self.pc.goodbye(conn, first["from"], deadline)
                code, status, details, out = sim.result()
                self.assertEqual((code, status), (0, "OK"), out)
                self.assertTrue(details["pc_closed"])
                self.assertEqual(details["recheck"], "linked")

    def test_early_close_leaves_half_a_frame(self):
        for abort in (False, True):
            with self.subTest(abort=abort):
                sim = self.sim(*fast(self.pc.port), "hostile", "early-close", *(["--abort"] if abort else []))
                deadline = self.deadline()
                conn = self.pc.accept(deadline)
                with self.assertRaises((EOFError, ConnectionResetError)):
                    conn.message(deadline)
                self.assertGreater(len(conn.buffer), 6)  # a header and part of its body, never a whole frame
                conn.close()
                conn, first = self.pc.identify(deadline)
                self.pc.goodbye(conn, first["from"], deadline)
                code, status, details, out = sim.result()
                self.assertEqual((code, status), (0, "OK"), out)
                self.assertEqual(details["recheck"], "linked")

    def test_bad_frames_after_the_presence_keep_the_link(self):
        sim = self.sim(*fast(self.pc.port), "--settle", "0.5", "hostile", "garbage-after")
        deadline = self.deadline()
        conn, _first = self.pc.identify(deadline)
        bodies = []
        with self.assertRaises(EOFError):  # the phone ends the link itself after --settle
            while True:
                _version, kind, body = conn.frame(deadline)
                if kind == 1:
                    bodies.append(body)
        self.assertEqual(bodies, [b"\xff\xfe not json", b"[1,2,3]"])
        conn.close()
        conn, first = self.pc.identify(deadline)
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertFalse(details["pc_closed"])

    def test_vanishing_phone_resets_link_and_pull(self):
        sim = self.sim(*fast(self.pc.port), "hostile", "vanish", "--after-bytes", "64k", "--rate", "1m")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        msgs = read_announcements(conn, deadline)
        (_kind, _rid, [(_name, query)]), = pulls_of(msgs)
        with self.assertRaises((OSError, http.client.HTTPException)):
            fetch(int(first["port"]), query)
        with self.assertRaises((EOFError, ConnectionResetError)):
            while True:
                conn.message(deadline)
        conn.close()
        conn, first = self.pc.identify(deadline)
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertGreaterEqual(details["bytes"], 64 * 1024)

    def test_overrun_sends_more_than_announced(self):
        sim = self.sim(*fast(self.pc.port), "--settle", "0.5", "hostile", "overrun", "--overrun", "200")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        msgs = read_announcements(conn, deadline)
        (_kind, _rid, [(_name, query)]), = pulls_of(msgs)
        self.assertEqual(msgs["items"][0]["filesize"], 1000)
        raw = socket.create_connection(("127.0.0.1", int(first["port"])), timeout=10)
        raw.sendall(("GET /download?%s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                     % pull_query(query)).encode())
        data = b""
        while True:
            chunk = raw.recv(65536)
            if not chunk:
                break
            data += chunk
        raw.close()
        head, body = data.split(b"\r\n\r\n", 1)
        self.assertIn(b"Content-Length: 1200", head)
        self.assertEqual(len(body), 1200)
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, _details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)

    # -------------------------------------------------------------- cancels from the PC, backup
    def test_pc_cancel_stops_the_phones_body(self):
        path = self.write("big.bin", os.urandom(2 * 1024 * 1024))
        sim = self.sim(*fast(self.pc.port), "send", path, "--rate", "256k")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        msgs = read_announcements(conn, deadline)
        (_kind, rid, [(_name, query)]), = pulls_of(msgs)
        url = "http://127.0.0.1:%s/download?%s" % (first["port"], pull_query(query))
        response = urllib.request.urlopen(url, timeout=10)
        got = len(response.read(8192))
        conn.send(text_message({"msg_ver": 1, "version": "1", "msg_type": "cancel_shared_records", "msg_id": "C",
                                "packet_id": "C", "from": "u.standin-pc", "to": first["from"],
                                "packet_type": "message", "subject": "cancel_shared_records",
                                "message": {"record_ids": [rid], "share_type": 1, "start": 0, "end": 0}}))
        try:
            while True:
                chunk = response.read(65536)
                if not chunk:
                    break
                got += len(chunk)
        except http.client.IncompleteRead as short:
            got += len(short.partial)
        response.close()
        self.assertLess(got, 2 * 1024 * 1024)  # the body ended short of its Content-Length
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual((details["cancelled"], details["pulled"]), (1, 0))
        self.assertEqual(details["pc_cancels"], [{"msg_type": "cancel_shared_records", "record_ids": [rid],
                                                  "share_type": 1}])

    def test_backup_cancels_its_session_midway(self):
        path = self.write("big.bin", os.urandom(1024 * 1024))
        sim = self.sim(*fast(self.pc.port), "backup", path, "--cancel-after-bytes", "32k", "--rate", "256k")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline)
        self.assertEqual(first["extra_info"], {"extra_action_type": "backup"})
        msgs = read_announcements(conn, deadline)
        (_kind, _rid, [(_name, query)]), = pulls_of(msgs)
        url = "http://127.0.0.1:%s/download?%s" % (first["port"], pull_query(query))
        response = urllib.request.urlopen(url, timeout=10)
        response.read(8192)
        cancel = conn.message(deadline)
        self.assertEqual((cancel["msg_type"], cancel["tag"], cancel["script"]),
                         ("custom_msg", "cancel_backup_session", {"session_id": msgs["session"]["sid"]}))
        response.close()
        self.pc.goodbye(conn, first["from"], deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertEqual(details["cancelled"], 1)

    def test_restore_pulls_an_app_part_by_part(self):
        base, split, photo = b"B" * 5000, b"S" * 700, os.urandom(3000)
        parts = {"": base, "config.en": split}

        seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                pairs = urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
                seen.append(pairs)
                values = dict(pairs)
                data = photo if values["recordid"] == "P1" else parts[values["split_name"]]
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        out_dir = os.path.join(self.dir, "restored")
        sim = self.sim(*fast(self.pc.port), "backup", "--restore", "B1", "--categories", "app,photo",
                       "--out", out_dir)
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline, port=server.server_address[1])
        ask = conn.message(deadline)
        self.assertEqual((ask["msg_type"], ask["tag"]), ("custom_msg", "restore_down_list"))
        self.assertEqual(ask["script"]["session_id"], "B1")
        self.assertEqual([c["type"] for c in ask["script"]["categories"]], ["app", "photo"])
        phone = first["from"]
        conn.send(text_message({"packet_id": "P", "version": "1", "from": "u.standin-pc", "to": phone,
                                "msg_type": "contents_session", "msg_ver": 1, "msg_id": "P", "nickname": None,
                                "message": {"sid": "S2", "count": 2, "portal": "tidewell"}}))
        items = [{"record_id": "A1", "sid": "S2", "time": 1, "type": "app", "id": "com.example.app", "ver": "1",
                  "name": "Example", "filesize": len(base) + len(split), "split_names": ["config.en"]},
                 {"record_id": "P1", "sid": "S2", "time": 1, "type": "photo", "id": "photo_9", "ver": "",
                  "name": "IMG_9.jpg", "filesize": len(photo)}]
        conn.send(text_message({"msg_ver": 1, "version": "1", "msg_type": "content_items", "msg_id": "I",
                                "packet_id": "I", "from": "u.standin-pc", "to": phone, "packet_type": "message",
                                "subject": "notify", "message": items}))
        self.pc.goodbye(conn, phone, deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        app_queries = [q for q in seen if dict(q)["recordid"] == "A1"]
        self.assertEqual([(dict(q)["split_name"], dict(q)["position"]) for q in app_queries],
                         [("", "0"), ("config.en", "5000")])
        self.assertEqual([k for k, _ in app_queries[0]],
                         ["recordid", "metadatatype", "metadataid", "filetype", "msgid", "split_name", "position"])
        with open(os.path.join(out_dir, "Example", "config.en.apk"), "rb") as handle:
            self.assertEqual(handle.read(), split)
        with open(os.path.join(out_dir, "IMG_9.jpg"), "rb") as handle:
            self.assertEqual(handle.read(), photo)

    def test_cancel_of_a_pull_from_the_pc(self):
        cancelled = threading.Event()
        written = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):  # the PC's file server: stops the body once the phone cancelled
                self.send_response(200)
                self.send_header("Content-Length", str(8 * 1024 * 1024))
                self.end_headers()
                try:
                    while not cancelled.is_set() and sum(written) < 8 * 1024 * 1024:
                        self.wfile.write(b"x" * 16384)
                        written.append(16384)
                except OSError:
                    pass
                self.close_connection = True

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        sim = self.sim(*fast(self.pc.port), "cancel", "--receive", "--after-bytes", "64k", "--rate", "512k",
                       "--out", os.path.join(self.dir, "in"))
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline, port=server.server_address[1])
        phone = first["from"]
        conn.send(text_message({"packet_id": "P", "version": "1", "from": "u.standin-pc", "to": phone,
                                "msg_type": "contents_session", "msg_ver": 1, "msg_id": "P", "nickname": None,
                                "message": {"sid": "S1", "count": 1, "portal": "tidewell"}}))
        conn.send(text_message({"msg_ver": 1, "version": "1", "msg_type": "content_items", "msg_id": "I",
                                "packet_id": "I", "from": "u.standin-pc", "to": phone, "packet_type": "message",
                                "subject": "notify",
                                "message": [{"record_id": "R1", "sid": "S1", "time": 1, "type": "video",
                                             "id": "/v.mp4", "ver": "", "name": "v.mp4",
                                             "filesize": 8 * 1024 * 1024}]}))
        cancel = conn.message(deadline)
        self.assertEqual(cancel["msg_type"], "cancel_shared_records")
        self.assertEqual(payload(cancel), {"record_ids": ["R1"], "share_type": 1, "start": 0, "end": 0})
        cancelled.set()
        self.pc.goodbye(conn, phone, deadline)
        code, status, details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)
        self.assertTrue(details["body_cut"])
        self.assertEqual(os.listdir(os.path.join(self.dir, "in")), [])  # no partial file kept

    def test_receive_tells_the_pc_what_it_already_has(self):
        out_dir = os.path.join(self.dir, "in")
        self.write(os.path.join(out_dir, "have.txt"), b"1234")
        sim = self.sim(*fast(self.pc.port), "receive", "--out", out_dir, "--skip-existing")
        deadline = self.deadline()
        conn, first = self.pc.identify(deadline, port=9)
        phone = first["from"]
        conn.send(text_message({"packet_id": "P", "version": "1", "from": "u.standin-pc", "to": phone,
                                "msg_type": "contents_session", "msg_ver": 1, "msg_id": "P", "nickname": None,
                                "message": {"sid": "S1", "count": 1, "portal": "tidewell"}}))
        conn.send(text_message({"msg_ver": 1, "version": "1", "msg_type": "content_items", "msg_id": "I",
                                "packet_id": "I", "from": "u.standin-pc", "to": phone, "packet_type": "message",
                                "subject": "notify",
                                "message": [{"record_id": "R1", "sid": "S1", "time": 1, "type": "file",
                                             "id": "C:\\have.txt", "ver": "", "name": "have.txt", "filesize": 4}]}))
        exist = conn.message(deadline)
        self.assertEqual(exist["msg_type"], "content_item_exist")
        self.assertEqual(payload(exist), {"is_collection": False, "item_id": "C:\\have.txt", "record_id": "R1",
                                          "item_type": "file"})
        self.pc.goodbye(conn, phone, deadline)
        code, status, _details, out = sim.result()
        self.assertEqual((code, status), (0, "OK"), out)

if __name__ == "__main__":
    unittest.main()
