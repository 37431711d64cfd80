"""Pulls of what the PC offers, from the PC's own "/download"."""

import http.client
import os
import time
import urllib.parse


def safe_name(name, fallback="item"):
    """A plain file name for something the PC named: no folders, no control characters."""
    name = str(name).replace("\\", "/").split("/")[-1]
    name = "".join(c for c in name if c >= " " and c not in '<>:"|?*\u202e\u202d\u200e\u200f')
    name = name.strip(" .")
    return name[:200] or fallback


def free_path(folder, name):
    stem, ext = os.path.splitext(name)
    candidate = os.path.join(folder, name)
    number = 1
    while os.path.exists(candidate) or os.path.exists(candidate + ".part"):
        candidate = os.path.join(folder, "%s(%d)%s" % (stem, number, ext))
        number += 1
    return candidate


def query_for(item, extra=()):
    """The "/download" query of an announced item, keys in the order the PC uses."""
    record_id = item.get("record_id", "")
    pairs = [("recordid", record_id), ("metadatatype", item.get("type") or "file"),
             ("metadataid", item.get("id") or ""), ("filetype", "raw"), ("msgid", record_id)]
    pairs += list(extra)
    return urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote_plus, safe="-._~")


def pull_item(host, port, item, folder, log, timeout, rate=0, stop=None, on_progress=None, source=None):
    """One announced item; an app in several parts arrives part by part into a folder of its own."""
    splits = item.get("split_names")
    if not isinstance(splits, list) or not splits:
        return pull(host, port, item, folder, log, timeout, rate, stop, on_progress, source=source)
    app_folder = free_path(folder, safe_name(item.get("name") or "", "app"))
    total = PullResult(item)
    for split in [""] + [str(s) for s in splits]:
        part = pull(host, port, item, app_folder, log, timeout, rate, stop, on_progress,
                    extra=[("split_name", split), ("position", str(total.received))],
                    name=(safe_name(split, "base") if split else "base") + ".apk", check_size=False,
                    source=source)
        total.received += part.received
        total.status = part.status
        if not part.ok:
            total.error = "part %r: %s" % (split, part.error)
            return total
    expected = item.get("filesize")
    if isinstance(expected, int) and total.received != expected:
        total.error = "parts of %d bytes, announced %d" % (total.received, expected)
        return total
    total.ok = True
    total.path = app_folder
    return total


class PullResult:
    def __init__(self, item):
        self.item = item
        self.path = None
        self.received = 0
        self.status = None
        self.ok = False
        self.error = None
        self.content_length = None
        self.disposition = None


def pull(host, port, item, folder, log, timeout, rate=0, stop=None, on_progress=None,
         extra=(), name=None, check_size=True, source=None):
    """GETs one item into the folder; `stop()` true ends the body early (a cancel).
    `source` is the local address to pull from (another address than the link's gets 404)."""
    result = PullResult(item)
    target = "/download?" + query_for(item, extra)
    log.info("GET http://%s:%d%s" % (host, port, target[:300]))
    connection = http.client.HTTPConnection(host, port, timeout=timeout,
                                            source_address=(source, 0) if source else None)
    part = None
    try:
        connection.request("GET", target, headers={"Accept-Encoding": "identity"})
        response = connection.getresponse()
        result.status = response.status
        result.disposition = response.getheader("Content-Disposition")
        length = response.getheader("Content-Length")
        result.content_length = int(length) if length and length.isdigit() else None
        if response.status != 200:
            result.error = "status %d" % response.status
            response.read(65536)
            return result
        os.makedirs(folder, exist_ok=True)
        final = free_path(folder, name or safe_name(item.get("name") or ""))
        part = final + ".part"
        began = time.monotonic()
        with open(part, "wb") as out:
            while True:
                if stop is not None and stop():
                    result.error = "stopped"
                    return result
                chunk = response.read(min(65536, rate) if rate else 65536)
                if not chunk:
                    break
                out.write(chunk)
                result.received += len(chunk)
                if on_progress:
                    on_progress(result)
                if rate:
                    delay = began + result.received / rate - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
        expected = item.get("filesize")
        if result.content_length is not None and result.received != result.content_length:
            result.error = "body of %d bytes, Content-Length %d" % (result.received, result.content_length)
            return result
        if check_size and isinstance(expected, int) and result.received != expected:
            result.error = "body of %d bytes, announced %d" % (result.received, expected)
            return result
        os.replace(part, final)
        part = None
        result.path = final
        result.ok = True
        return result
    except (OSError, http.client.HTTPException) as error:
        result.error = "%s: %s" % (type(error).__name__, error)
        return result
    finally:
        connection.close()
        if part and os.path.exists(part):
            os.remove(part)
