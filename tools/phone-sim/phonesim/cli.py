"""Command line of the phone simulator."""

import argparse
import json
import sys
import time

from . import commands
from .link import LinkClosed

DESCRIPTION = """\
Plays a phone against the PC application: finds it by UDP, opens the control
link (TCP, framed JSON, heartbeat), announces files and folders that it serves
from its own HTTP server, pulls what the PC offers, cancels, and misbehaves on
request. Progress goes to standard output, followed by exactly one line

    RESULT OK <command> {json details}     or     RESULT FAIL <command> {json details}

and the exit status is 0 on success, 1 on failure, 2 on a usage error.
"""

EPILOG = """\
commands:
  discover         send the presence probe (UDP) and list every PC that answers
  send PATHS       serve files and folders (folders go out as folder trees) and
                   announce them as one session; --app/--split add an app in
                   several parts; ends when the PC has pulled everything
  receive          pull every file the PC offers into --out
  cancel PATHS     serve files slowly and cancel them once the PC pulls
                   (--receive: pull the PC's first offer and cancel that)
  hold             link and heartbeat only, until --duration or the PC's goodbye
  backup           link as a phone in backup mode: back up PATHS, ask for the
                   history (--history), restore a stored session (--restore),
                   or cancel a backup session (--cancel-session)
  hostile SCENARIO misbehave: names, oversized, oversized-first, garbage,
                   garbage-after, not-presence, presence-false, silence, mute,
                   early-close, vanish, overrun (see "hostile --help")

examples:
  phone-sim discover
  phone-sim --pc 192.168.1.20 send photo.jpg notes.txt ~/Music
  phone-sim --pc 192.168.1.20 receive --out /tmp/from-pc
  phone-sim --pc 192.168.1.20 backup --history
  phone-sim --pc 127.0.0.1 --link-port 40001 hostile oversized
"""


def _size(text):
    units = {"k": 1024, "m": 1024 ** 2, "g": 1024 ** 3}
    text = text.strip().lower().rstrip("ib")
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


def _common(top_level):
    """The options every command takes. They may come before or after the command;
    below the command their defaults are suppressed so they never undo the top level's."""
    common = argparse.ArgumentParser(add_help=False)
    g = common.add_argument_group("PC, ports and identity")
    g.add_argument("--pc", metavar="ADDRESS", help="the PC's address (default: the first PC that answers the probe)")
    g.add_argument("--link-port", type=int, default=55283, help="TCP port of the PC's control link (55283)")
    g.add_argument("--discovery-port", type=int, default=55526, help="UDP port the probe goes to (55526)")
    g.add_argument("--answer-port", type=int, default=55526,
                   help="UDP port this phone waits for answers on (55526; the PC answers there)")
    g.add_argument("--phone-ip", metavar="ADDRESS",
                   help="the address this phone announces (default: its end of the control link)")
    g.add_argument("--http-bind", default="0.0.0.0", metavar="ADDRESS", help="address of the phone's HTTP server")
    g.add_argument("--http-port", type=int, default=0, help="port of the phone's HTTP server (0: any free port)")
    g.add_argument("--pull-from", metavar="ADDRESS",
                   help="local address the pulls from the PC come from (default: any; the PC serves only "
                        "the phone's own address)")
    g.add_argument("--name", default="phone-sim", help="the phone's user name")
    g.add_argument("--device-id", help="the phone's device id (default: a new u.<uuid>)")
    t = common.add_argument_group("timings and limits")
    t.add_argument("--timeout", type=float, default=120, help="seconds the whole command may take (120)")
    t.add_argument("--connect-timeout", type=float, default=5, help="seconds to open the link (5)")
    t.add_argument("--reply-timeout", type=float, default=10,
                   help="seconds to wait for one answer of the PC, and for one HTTP read (10)")
    t.add_argument("--heartbeat", type=float, default=5, help="seconds between heartbeat frames (5)")
    t.add_argument("--goodbye-timeout", type=float, default=3,
                   help="seconds to wait for the PC to close after our goodbye (3)")
    t.add_argument("--discover-wait", type=float, default=2, help="seconds to collect probe answers (2)")
    t.add_argument("--max-frame", type=_size, default=16 * 1024 * 1024,
                   help="largest frame body accepted from the PC (16M)")
    t.add_argument("--linger", type=float, default=0.5,
                   help="seconds to stay linked after the last transfer, before the goodbye (0.5)")
    t.add_argument("--settle", type=float, default=2,
                   help="seconds without pulls after which a hostile offer counts as settled (2)")
    o = common.add_argument_group("output and wire")
    o.add_argument("-v", "--verbose", action="store_true", help="print every frame and HTTP request")
    o.add_argument("--message-object", action="store_true",
                   help='send "message" payloads as JSON values instead of JSON text')
    o.add_argument("--no-goodbye", action="store_true", help="close the link without the goodbye presence")
    o.add_argument("--pull-log", metavar="FILE",
                   help="write every pull the PC made of this phone (record, entry, position, query keys, "
                        "start and end in seconds, bytes) to FILE as JSON")
    if not top_level:
        for action in common._actions:
            action.default = argparse.SUPPRESS
    return common


def parser():
    top = argparse.ArgumentParser(prog="phone-sim", description=DESCRIPTION, epilog=EPILOG,
                                  formatter_class=argparse.RawDescriptionHelpFormatter, parents=[_common(True)])
    sub = top.add_subparsers(dest="command", metavar="COMMAND")
    sub.required = True

    below = _common(False)

    def command(name, text, positional=""):
        return sub.add_parser(name, help=text, description=text, parents=[below],
                              usage="%(prog)s [options] " + positional,
                              formatter_class=argparse.RawDescriptionHelpFormatter)

    p = command("discover", "send the presence probe by UDP and list the PCs that answer")
    p.add_argument("--wait", type=float, default=2, help="seconds to collect answers (2)")
    p.add_argument("--count", type=int, metavar="N", help="stop as soon as N PCs have answered")
    p.add_argument("--to", action="append", metavar="ADDRESS",
                   help="where the probe goes; repeatable (default: --pc, else the broadcast address)")

    p = command("send", "serve files and folders and announce them; ends when the PC has pulled them all",
                "PATH...")
    p.add_argument("paths", nargs="*", metavar="PATH", help="files and folders to send")
    p.add_argument("--app", action="append", metavar="BASE_APK", help="also send an app whose base package is this")
    p.add_argument("--split", action="append", metavar="SPLIT_APK",
                   help="a split part of the --app (its name is the file name without .apk); repeatable")
    p.add_argument("--rate", type=_size, default=0, help="serve at most this many bytes per second (0: no limit)")

    p = command("receive", "pull every file the PC offers")
    p.add_argument("--out", default=".", help="folder for the received files (.)")
    p.add_argument("--expect", type=int, help="items to pull (default: what the PC's session announces)")
    p.add_argument("--parallel", type=int, default=2, help="pulls at once (2)")
    p.add_argument("--rate", type=_size, default=0, help="read at most this many bytes per second")
    p.add_argument("--skip-existing", action="store_true",
                   help="answer content_item_exist for items already in --out (same name and size)")

    p = command("cancel", "serve files and cancel them mid-pull (or, with --receive, cancel a pull from the PC)",
                "[PATH...]")
    p.add_argument("paths", nargs="*", metavar="PATH")
    p.add_argument("--receive", action="store_true", help="pull the PC's first offered item and cancel it")
    p.add_argument("--after-bytes", type=_size, default=65536, help="cancel once this many bytes moved (64k)")
    p.add_argument("--single", action="store_true", help="cancel with cancel_shared_item, one per record")
    p.add_argument("--rate", type=_size, default=0, help="bytes per second while serving or pulling (256k)")
    p.add_argument("--out", default=".", help="folder for what arrives before the cancel (.)")

    p = command("hold", "link and heartbeat only")
    p.add_argument("--duration", type=float, help="seconds to hold (default: until the PC ends the link)")
    p.add_argument("--backup", action="store_true", help='link in backup mode ("extra_action_type": "backup")')

    p = command("backup", 'link in backup mode ("extra_action_type": "backup") and use the backup messages',
                "[PATH...]")
    p.add_argument("paths", nargs="*", metavar="PATH", help="files and folders to back up")
    p.add_argument("--app", action="append", metavar="BASE_APK", help="also back up an app")
    p.add_argument("--split", action="append", metavar="SPLIT_APK", help="a split part of the --app")
    p.add_argument("--rate", type=_size, default=0)
    p.add_argument("--history", action="store_true", help="ask for the stored backups (get_backup_history)")
    p.add_argument("--restore", metavar="SESSION_ID", help="restore this stored session (restore_down_list)")
    p.add_argument("--categories", default="photo,video,music,contact,file,app",
                   help="kinds to restore, comma-separated")
    p.add_argument("--cancel-session", metavar="SESSION_ID", help="send cancel_backup_session")
    p.add_argument("--cancel-after-bytes", type=_size, metavar="N",
                   help="while backing up PATHS, cancel the backup session after N bytes (cancel_backup_session)")
    p.add_argument("--skip-existing", action="store_true", help="as for receive, during a restore")
    p.add_argument("--out", default=".", help="folder for restored files (.)")
    p.add_argument("--expect", type=int)
    p.add_argument("--parallel", type=int, default=1)

    lines = "\n".join("  %-16s %s" % (k, v) for k, v in commands.HOSTILE_SCENARIOS.items())
    p = command("hostile", "misbehave on purpose; each scenario says what the PC must do", "SCENARIO [PATH...]")
    p.epilog = "scenarios:\n" + lines
    p.add_argument("scenario", choices=sorted(commands.HOSTILE_SCENARIOS), metavar="SCENARIO")
    p.add_argument("paths", nargs="*", metavar="PATH", help="files to serve (vanish, overrun)")
    p.add_argument("--after-bytes", type=_size, default=256 * 1024, help="vanish after this many bytes (256k)")
    p.add_argument("--rate", type=_size, default=0)
    p.add_argument("--overrun", type=int, default=200, help="extra bytes beyond the announced size (200)")
    p.add_argument("--abort", action="store_true", help="early-close with a reset")
    p.add_argument("--no-recheck", action="store_true",
                   help="do not check afterwards that the PC takes the next phone")
    return top


class Log:
    def __init__(self, verbose):
        self.verbose = verbose
        self._start = time.monotonic()

    def info(self, text):
        print("phone-sim %7.3f %s" % (time.monotonic() - self._start, text), flush=True)


RUNNERS = {
    "discover": commands.cmd_discover,
    "send": commands.cmd_send,
    "receive": commands.cmd_receive,
    "cancel": commands.cmd_cancel,
    "hold": lambda args, log: commands.cmd_hold(args, log, commands.BACKUP if args.backup else None),
    "backup": commands.cmd_backup,
    "hostile": commands.cmd_hostile,
}


def main(argv=None):
    for stream in (sys.stdout, sys.stderr):
        try:  # names from a PC or of hostile files must never stop the output
            stream.reconfigure(errors="backslashreplace")
        except (AttributeError, ValueError):
            pass
    args = parser().parse_args(argv)
    for name in ("app", "split"):
        if not hasattr(args, name):
            setattr(args, name, None)
    log = Log(args.verbose)
    try:
        ok, details = RUNNERS[args.command](args, log)
    except commands.Failure as failure:
        ok, details = False, {"reason": str(failure)}
    except (OSError, LinkClosed) as error:
        ok, details = False, {"reason": "%s: %s" % (type(error).__name__, error)}
    except KeyboardInterrupt:
        ok, details = False, {"reason": "interrupted"}
    print("RESULT %s %s %s" % ("OK" if ok else "FAIL", args.command,
                               json.dumps(details, ensure_ascii=True)), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
