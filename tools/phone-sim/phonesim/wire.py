"""Control-link frames and the JSON messages a phone sends.

A frame is one version byte (1), one type byte (0 = heartbeat, 1 = JSON
body), a four-byte little-endian body length and the UTF-8 JSON body.
"""

import json
import struct
import uuid

HEADER = struct.Struct("<BBI")
HEARTBEAT = bytes([1, 0, 0, 0, 0, 0])
DEFAULT_MAX_BODY = 16 * 1024 * 1024

MEDIA_TYPES = ("app", "contact", "file", "music", "photo", "video")
SHARE_SEND = 0
SHARE_RECEIVE = 1


class FrameError(Exception):
    """The peer sent something that is not a frame we accept."""


def new_id():
    """A protocol id: a time-based UUID in upper case."""
    return str(uuid.uuid1()).upper()


def new_device_id():
    return "u." + str(uuid.uuid4())


def dumps(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


def frame(obj=None, message_as_text=True):
    """The bytes of one frame; no object gives a heartbeat.

    Like the PC, a "message" value that is neither text nor null travels as
    a string holding its JSON, unless message_as_text is false.
    """
    if obj is None:
        return HEARTBEAT
    if message_as_text and "message" in obj and obj["message"] is not None \
            and not isinstance(obj["message"], str):
        obj = dict(obj)
        obj["message"] = dumps(obj["message"])
    body = dumps(obj).encode("utf-8")
    return HEADER.pack(1, 1, len(body)) + body


def raw_frame(body, frame_type=1, version=1, length=None):
    """A frame with any body and header fields, for hostile peers."""
    return HEADER.pack(version, frame_type, len(body) if length is None else length) + body


class FrameReader:
    """Cuts a byte stream back into (type, body) frames.

    The announced length is checked against max_body before any body byte
    is buffered, so a hostile length never makes us wait for or hold more.
    """

    def __init__(self, max_body=DEFAULT_MAX_BODY):
        self._buffer = bytearray()
        self._max_body = max_body

    def feed(self, data):
        self._buffer += data
        frames = []
        while len(self._buffer) >= HEADER.size:
            _version, frame_type, length = HEADER.unpack_from(self._buffer)
            if length > self._max_body:
                raise FrameError("frame announces %d bytes, more than %d" % (length, self._max_body))
            if len(self._buffer) < HEADER.size + length:
                break
            body = bytes(self._buffer[HEADER.size:HEADER.size + length])
            del self._buffer[:HEADER.size + length]
            frames.append((frame_type, body))
        return frames


def decode_body(body):
    """The JSON object of a frame body, or None when it is not one."""
    if not body:
        return None
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    return value if isinstance(value, dict) else None


def payload(msg, key="message"):
    """A message payload, given either as JSON text or as the value itself."""
    value = msg.get(key)
    if isinstance(value, str):
        try:
            return json.loads(value)
        except ValueError:
            return None
    return value


# ---------------------------------------------------------------- messages

def header(msg_type, sender, to):
    msg_id = new_id()
    return {"msg_ver": 1, "version": "1", "msg_type": msg_type, "msg_id": msg_id,
            "packet_id": msg_id, "from": sender, "to": to}


def presence(phone, to="", presence_flag=True, force_response=True, status="SEND"):
    """The phone's presence. `phone` is a PhoneIdentity."""
    msg = header("user_presence", phone.device_id, to)
    msg.update({
        "packet_type": "user_presence",
        "ip": phone.ip,
        "os_type": "android",
        "status": status,
        "presence": presence_flag,
        "screen_height": 2400,
        "nickname": phone.name,
        "user_icon": 0,
        "app_id": "com.pellandor.app",
        "force_response": force_response,
        "screen_width": 1080,
        "os_ver": 13,
        "release_channel": "release",
        "port": str(phone.http_port),
        "device_category": "phone",
        "device_model": "phone-sim",
        "app_ver": 1,
        "features": {"tidewell": {}, "collection": {}},
        "user_name": phone.name,
        "extra_info": dict(phone.extra_info),
    })
    return msg


def contents_session(sender, to, sid, count):
    msg_id = new_id()
    return {"packet_id": msg_id, "version": "1", "from": sender, "to": to,
            "msg_type": "contents_session", "msg_ver": 1, "msg_id": msg_id,
            "nickname": None, "message": {"sid": sid, "count": count, "portal": "tidewell"}}


def content_items(sender, to, items):
    msg = header("content_items", sender, to)
    msg.update({"packet_type": "message", "subject": "notify", "message": list(items)})
    return msg


def contents_notify(sender, to, folders, nickname=None):
    msg_id = new_id()
    return {"packet_id": msg_id, "version": "1", "from": sender, "to": to,
            "msg_type": "contents_notify", "msg_ver": 1, "msg_id": msg_id,
            "nickname": nickname, "contents": list(folders)}


def cancel_shared_records(sender, to, record_ids, share_type):
    msg = header("cancel_shared_records", sender, to)
    msg.update({"packet_type": "message", "subject": "cancel_shared_records",
                "message": {"record_ids": list(record_ids), "share_type": share_type,
                            "start": 0, "end": 0}})
    return msg


def cancel_shared_item(sender, to, record_id, share_type):
    msg = header("cancel_shared_item", sender, to)
    msg.update({"packet_type": "message", "subject": "cancel_item",
                "message": {"record_id": record_id, "share_type": share_type}})
    return msg


def content_item_exist(sender, to, record_id, item_id, item_type=None, is_collection=False):
    msg = header("content_item_exist", sender, to)
    body = {"is_collection": is_collection, "item_id": item_id, "record_id": record_id}
    if not is_collection:
        body["item_type"] = item_type
    msg.update({"packet_type": "message", "subject": "item_exists", "message": body})
    return msg


def custom_msg(sender, to, tag, script):
    msg = header("custom_msg", sender, to)
    msg.update({"tag": tag, "script": script})
    return msg
