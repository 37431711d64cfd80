"""What a phone announces: items, folder trees and apps, and their bytes."""

import os
import time

from . import wire

EXTENSION_TYPES = {
    "photo": {"jpg", "jpeg", "png", "gif", "heic", "webp", "bmp"},
    "video": {"mp4", "mov", "mkv", "avi", "3gp", "webm"},
    "music": {"mp3", "m4a", "aac", "flac", "wav", "ogg"},
    "contact": {"vcf"},
    "app": {"apk"},
}
PLACEHOLDER_URL = "http://phone-sim.invalid/thumbnail"


def media_type_of(name):
    ext = os.path.splitext(name)[1].lstrip(".").lower()
    for media, extensions in EXTENSION_TYPES.items():
        if ext in extensions:
            return media
    return "file"


def now_ms():
    return int(time.time() * 1000)


class Source:
    """The bytes of one served file: a local file or bytes held here."""

    def __init__(self, path=None, data=None):
        self.path = path
        self.data = data

    @property
    def size(self):
        return len(self.data) if self.data is not None else os.path.getsize(self.path)

    def chunks(self, chunk_size=65536):
        if self.data is not None:
            for offset in range(0, len(self.data), chunk_size):
                yield self.data[offset:offset + chunk_size]
            return
        with open(self.path, "rb") as handle:
            while True:
                chunk = handle.read(chunk_size)
                if not chunk:
                    return
                yield chunk


class Entry:
    """One "/download" answer: a whole item, one folder entry or one app part."""

    def __init__(self, kind, record_id, key, name, source, expected_query, path=None):
        self.kind = kind                # "item", "entry" or "part"
        self.record_id = record_id
        self.key = key                  # metadataid (item, entry) or split_name (part)
        self.name = name                # the file name the answer carries
        self.path = path or name        # a folder entry: its path inside the folder
        self.source = source
        self.size = source.size
        self.expected_query = expected_query   # ordered (key, value) pairs; None = any value
        self.completed = False
        self.requests = 0


class Record:
    """One announced record with the entries the PC must pull for it."""

    def __init__(self, record_id, kind, announcement):
        self.record_id = record_id
        self.kind = kind                # "item", "folder" or "app"
        self.announcement = announcement
        self.entries = []
        self.cancelled = False
        self.served_bytes = 0           # body bytes written for this record, counted before each write

    @property
    def done(self):
        return self.cancelled or all(entry.completed for entry in self.entries)

    @property
    def size(self):
        return sum(entry.size for entry in self.entries)


class Offer:
    """A phone's send session: its records, items, folders and served entries."""

    def __init__(self, device_id, sender_name):
        self.device_id = device_id
        self.sender = sender_name
        self.sid = wire.new_id()
        self.records = []
        self.items = []
        self.folders = []

    # -------------------------------------------------------------- items
    def add_file(self, path, name=None, media=None, source=None):
        name = name if name is not None else os.path.basename(os.path.normpath(path))
        source = source or Source(path=path)
        media = media or media_type_of(name)
        record_id = wire.new_id()
        ext = os.path.splitext(name)[1].lstrip(".")
        phone_path = "/storage/emulated/0/phone-sim/" + name
        item_id = "%s_%d" % (media, len(self.records) + 1)
        stamp = now_ms()
        item = self._item(record_id, media, item_id, name, ext, name, phone_path, source.size, stamp)
        # The PC asks a file by the path it was announced with, every other kind by its id.
        metadataid = phone_path if media == "file" else item_id
        record = Record(record_id, "item", item)
        record.entries.append(Entry("item", record_id, metadataid, name, source, [
            ("recordid", record_id), ("metadatatype", media), ("metadataid", metadataid),
            ("filetype", "raw"), ("msgid", record_id)]))
        self.records.append(record)
        self.items.append(item)
        return record

    def add_app(self, base_path, split_paths=(), app_name=None, package=None):
        record_id = wire.new_id()
        base_name = os.path.basename(base_path)
        app_name = app_name or os.path.splitext(base_name)[0]
        if not package:
            package = "com.phonesim." + ("".join(c for c in app_name.lower() if c.isalnum()) or "app")
        splits = [(os.path.splitext(os.path.basename(p))[0], p) for p in split_paths]
        sizes = os.path.getsize(base_path) + sum(os.path.getsize(p) for _, p in splits)
        phone_path = "/data/app/%s-1/base.apk" % package
        item = self._item(record_id, "app", package, app_name, "apk", "base.apk", phone_path, sizes, now_ms(),
                          has_thumbnail=True, portal=None, ver="1")
        item["parts"] = None
        if splits:
            item["split_names"] = [name for name, _ in splits]
        item.update({"appname": app_name, "packagename": package, "versionname": "1.0", "versioncode": 1})
        record = Record(record_id, "app", item)
        common = [("recordid", record_id), ("metadatatype", "app"), ("metadataid", package),
                  ("filetype", "raw"), ("msgid", record_id)]
        if not splits:
            record.entries.append(Entry("item", record_id, package, base_name, Source(path=base_path), common))
        else:
            for split_name, path in [("", base_path)] + splits:
                record.entries.append(Entry("part", record_id, split_name, split_name + ".apk", Source(path=path),
                                            common + [("split_name", split_name), ("position", None)]))
        self.records.append(record)
        self.items.append(item)
        return record

    def _item(self, record_id, media, item_id, name, ext, rawfilename, phone_path, size, stamp,
              has_thumbnail=False, portal="default", ver=""):
        return {
            "record_id": record_id, "rid": None, "record_type": 0, "timestamp": stamp,
            "mimetype": None, "autoopen": False, "sid": self.sid, "portal": portal, "deviceId": None,
            "has_item": True, "subtype": "thumbnail", "url": PLACEHOLDER_URL, "rawfile_ext": ext,
            "rawfilename": rawfilename, "sender": self.sender, "time": stamp, "datemodified": stamp,
            "last_time": stamp, "type": media, "id": item_id, "ver": ver, "name": name,
            "has_thumbnail": has_thumbnail, "filepath": phone_path, "filesize": size, "parts": [],
            "format": ext,
        }

    # -------------------------------------------------------------- folders
    def add_folder(self, path, name=None, tree=None):
        """A folder record; `tree` (name, children-or-Source) replaces the walk of `path`."""
        record_id = wire.new_id()
        folder_name = name if name is not None else os.path.basename(os.path.normpath(path))
        record = Record(record_id, "folder", None)
        counter = [0]
        stamp = now_ms()

        def node_for(node_name, content, rel):
            if isinstance(content, Source):
                counter[0] += 1
                node_id = "%s#%d" % (record_id[:8], counter[0])
                record.entries.append(Entry("entry", record_id, node_id, node_name, content, [
                    ("recordid", record_id), ("metadatatype", "file"), ("metadataid", node_id),
                    ("filetype", "raw"), ("collection_share_id", record_id), ("msgid", record_id),
                    ("position", None)], path=rel))
                return {"is_collection": False, "id": node_id, "name": node_name,
                        "last_modified": stamp, "children": None}
            children = [node_for(child_name, child, rel + "/" + child_name) for child_name, child in content]
            return {"is_collection": True, "id": "", "name": node_name, "last_modified": stamp,
                    "children": children}

        content = tree if tree is not None else _walk(path)
        root = node_for(folder_name, content, "")
        root["id"] = record_id
        folder = {
            "record_id": record_id, "record_type": 1, "sid": self.sid, "timestamp": stamp,
            "autoopen": False,
            "collection": {"type": "file", "id": "folder_%d" % (len(self.records) + 1), "version": "1",
                           "name": folder_name, "size": record.size, "item_count": len(record.entries),
                           "has_thumbnail": False, "tree": root},
        }
        record.announcement = folder
        self.records.append(record)
        self.folders.append(folder)
        return record

    # -------------------------------------------------------------- lookup
    def record(self, record_id):
        for record in self.records:
            if record.record_id == record_id:
                return record
        return None


def _walk(path):
    """(name, Source) pairs for files and (name, list) pairs for folders, sorted by name."""
    content = []
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        if os.path.islink(full):
            continue
        if os.path.isdir(full):
            content.append((name, _walk(full)))
        elif os.path.isfile(full):
            content.append((name, Source(path=full)))
    return content
