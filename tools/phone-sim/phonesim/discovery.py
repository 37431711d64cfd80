"""The UDP presence probe: find the PCs that answer."""

import json
import socket
import struct
import time

from . import wire


class Answer:
    def __init__(self, msg, source):
        self.msg = msg
        self.source = source

    @property
    def ip(self):
        return self.msg.get("ip") or self.source[0]

    def describe(self):
        msg = self.msg
        return "PC %r ip=%s port=%s id=%s status=%s (from %s:%d)" % (
            msg.get("user_name"), msg.get("ip"), msg.get("port"), msg.get("from"),
            msg.get("status"), self.source[0], self.source[1])


BROADCAST = "255.255.255.255"


def interface_addresses():
    """The IPv4 addresses of the machine's interfaces other than loopback (Linux)."""
    addresses = []
    try:
        import fcntl
        names = [name for _, name in socket.if_nameindex()]
    except (ImportError, OSError):
        return addresses
    query = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        for name in names:
            try:
                answer = fcntl.ioctl(query.fileno(), 0x8915,  # SIOCGIFADDR
                                     struct.pack("256s", name.encode()[:15]))
            except OSError:
                continue  # no IPv4 address
            address = socket.inet_ntoa(answer[20:24])
            if not address.startswith("127."):
                addresses.append(address)
    finally:
        query.close()
    return addresses


def route_address(target):
    """Our address on the route towards target (no packet is sent); for a broadcast, the
    address of the default route, else of the first interface; 127.0.0.1 at worst."""
    for candidate in ([target] if target != BROADCAST else []) + ["192.0.2.1"]:
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.connect((candidate, 9))
            return probe.getsockname()[0]
        except OSError:
            continue
        finally:
            probe.close()
    addresses = interface_addresses()
    return addresses[0] if addresses else "127.0.0.1"


def discover(phone, targets, probe_port, answer_port, wait, log, stop_after=None):
    """Sends the probe to every target and lists the answers that arrive within `wait` s
    (or until `stop_after` PCs have answered)."""
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listen.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    # The PC answers to the announced address, so bind exactly that one: a PC on
    # the same machine keeps its own wildcard socket on the same port.
    listen.bind((phone.ip, answer_port))
    listen.settimeout(0.2)
    probe = wire.presence(phone, to="", force_response=True, status="IDLE")
    data = wire.dumps(probe).encode("utf-8")
    answers = []
    try:
        for target in targets:
            log.info("probe %s:%d as %s (%s)" % (target, probe_port, phone.ip, phone.device_id))
            try:
                listen.sendto(data, (target, probe_port))
            except OSError as error:
                log.info("probe to %s failed: %s" % (target, error))
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and not (stop_after and len(answers) >= stop_after):
            try:
                datagram, source = listen.recvfrom(65536)
            except socket.timeout:
                continue
            try:
                msg = json.loads(datagram.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                log.info("ignored a datagram that is not JSON from %s" % (source,))
                continue
            if not isinstance(msg, dict) or msg.get("msg_type") != "user_presence":
                continue
            if msg.get("from") == phone.device_id:
                continue  # our own probe, looped back by a broadcast
            answer = Answer(msg, source)
            if any(a.msg.get("from") == msg.get("from") and a.ip == answer.ip for a in answers):
                continue
            answers.append(answer)
            log.info(answer.describe())
    finally:
        listen.close()
    return answers
