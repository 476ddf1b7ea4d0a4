#!/usr/bin/env python3
"""Turns what scripts/demo collected into a report a person can read."""
import os
import sys

demo, port, digest = sys.argv[1], sys.argv[2], sys.argv[3]


def read(name, mode="r"):
    path = os.path.join(demo, name)
    if not os.path.exists(path):
        return "" if mode == "r" else b""
    with open(path, mode) as f:
        return f.read()


def requests(run):
    """nginx's access log of the run: the request line, the status, the body bytes."""
    return [line for line in read(run + ".requests.log").splitlines() if line]


def report_lines(run):
    return read(run + ".report.txt").splitlines()


def fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def wide(hex_text):
    """A text the host read back through the wide API (UTF-16LE), as the screen shows it."""
    return bytes.fromhex(hex_text).decode("utf-16-le")


def describe(run, title):
    print(title)
    reqs = requests(run)
    for r in reqs:
        print("  update server got: " + r)
    if not reqs:
        print("  update server got: nothing (it is not running)")
    for line in read(run + ".received.txt").splitlines():
        # The example module's own line: the handoff and the payload text, escaped.
        print("  the example module's doHandle wrote: " + line)
    for line in report_lines(run):
        if line.startswith("start "):
            print("  host: ANSI code page %s" % fields(line).get("acp", "?"))
        elif line.startswith("box "):
            f = fields(line)
            print("  message box, as the screen shows it (read back through the wide API): %s / %s"
                  % (wide(f["caption-w"]), wide(f["text-w"]).replace("\r\n", " | ")))
            print("    (icon %s, owner %s, splash visible: %s)"
                  % (f["icon"], f["owner"], "yes" if f.get("splash-visible") == "1" else "no"))
        elif line.startswith("load "):
            f = fields(line)
            print("  host: load returned; splash window afterwards: %s"
                  % ("hidden" if f.get("splash-visible") == "0" else "visible"))
    code = read(run + ".exit").strip()
    print("  host exit code: %s" % code)


print("qStave demo: update server http://127.0.0.1:%s/l2/stave/ (nginx serving the tree qstave"
      " published in %s), module digest %s" % (port, os.path.join(demo, "site"), digest))
print("game folder: %s" % os.path.join(demo, "game"))
probe = read("probe.txt").splitlines()
print("qstave probe (exit code %s): %s" % (read("probe.exit").strip(), probe[-1] if probe else "no output"))
probe = read("probe-windows.txt").splitlines()
print("qstave.exe probe under Wine (exit code %s): %s"
      % (read("probe-windows.exit").strip(), probe[-1] if probe else "no output"))
describe("first", "start 1 (Brimstave\\qStave.des missing: expect the manifest, a download, doHandle)")
describe("second", "start 2 (module up to date: expect the manifest only, doHandle)")
describe("third", "start 3 (update server down: expect message 3 and exit code 1)")
shot = os.path.join(demo, "splash.png")
print("splash screenshot taken while doHandle ran: %s" % (shot if os.path.exists(shot) else "missing"))
box = os.path.join(demo, "box.png")
print("message box screenshot of start 3: %s" % (box if os.path.exists(box) else "missing"))
