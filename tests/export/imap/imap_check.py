#!/usr/bin/env python3
"""Reads an upload back from the IMAP server with Python's imaplib and compares it with the
Maildir export of the same store: every folder a mailbox under its name, every message there
once, byte for byte as the Maildir export wrote it (line ends aside, which IMAP makes CR LF),
with \\Seen exactly when it was read and the INTERNALDATE of its DataTime.

  imap_check.py PORT CAFILE USER PASSWORD_FILE EXPECT.json MAILDIR PREFIX [--imaps]

EXPECT.json is the export tests' expectation (folders with "mbox" and "maildir" names, their
messages' dataNo, read and date). Prints each problem found and exits 1 when there is any."""
import base64
import datetime
import imaplib
import json
import os
import re
import ssl
import sys
import time

problems = []


def mutf7_encode(text):
    out, run = [], []

    def flush():
        if run:
            b = base64.b64encode("".join(run).encode("utf-16-be")).decode().rstrip("=")
            out.append("&" + b.replace("/", ",") + "-")
            run.clear()
    for ch in text:
        if 0x20 <= ord(ch) <= 0x7E:
            flush()
            out.append("&-" if ch == "&" else ch)
        else:
            run.append(ch)
    flush()
    return "".join(out)


def local_epoch(date):
    return int(time.mktime(time.strptime(date, "%Y-%m-%d %H:%M:%S")))


def maildir_messages(path):
    """DataNo of each message file of a Maildir folder, by its bytes."""
    found = {}
    for sub in ("cur", "new"):
        for name in os.listdir(os.path.join(path, sub)):
            m = re.search(r"\.D(\d+)\.orvane", name)
            with open(os.path.join(path, sub, name), "rb") as f:
                found.setdefault(f.read(), []).append(int(m.group(1)))
    return found


def main():
    port, cafile, user, pwfile, expect_file, maildir, prefix = sys.argv[1:8]
    use_ssl = "--imaps" in sys.argv[8:]
    expect = json.load(open(expect_file, encoding="utf-8"))
    password = open(pwfile, encoding="utf-8").read().strip()
    context = ssl.create_default_context(cafile=cafile)
    if use_ssl:
        imap = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=context)
    else:
        imap = imaplib.IMAP4("127.0.0.1", int(port))
        imap.starttls(ssl_context=context)
    imap.login(user, password)
    typ, listed = imap.list('""', "*")
    names = set()
    for line in listed:
        m = re.match(rb'\(.*?\) (?:"."|NIL) (.*)$', line)
        names.add(m.group(1).decode().strip('"'))
    for folder in expect["folders"]:
        wire = mutf7_encode(prefix + folder["mbox"])
        if wire not in names:
            problems.append(f"no mailbox {prefix + folder['mbox']!r} ({wire}) on the server")
            continue
        by_no = {m["dataNo"]: m for m in folder["messages"]}
        local = maildir_messages(os.path.join(maildir, "." + mutf7_encode(folder["maildir"])))
        typ, data = imap.select('"' + wire + '"', readonly=True)
        count = int(data[0])
        if count != len(folder["messages"]):
            problems.append(f"{folder['store']}: {count} messages, the store has "
                            f"{len(folder['messages'])}")
        if count == 0:
            continue
        typ, data = imap.fetch("1:*", "(FLAGS INTERNALDATE BODY.PEEK[])")
        for item in data:
            if not isinstance(item, tuple):
                continue
            head, body = item
            body = body.replace(b"\r\n", b"\n")
            where = f"{folder['store']}: {head[:40]!r}"
            if body not in local or not local[body]:
                problems.append(f"{where}: bytes not as the Maildir export wrote them, or a "
                                f"second copy: {body[:200]!r}")
                continue
            no = local[body].pop()
            exp = by_no[no]
            flags = re.search(rb"FLAGS \(([^)]*)\)", head).group(1).split()
            if (b"\\Seen" in flags) != exp["read"]:
                problems.append(f"{where}: message {no} flags {flags}, read {exp['read']}")
            date = re.search(rb'INTERNALDATE "([^"]+)"', head).group(1).decode()
            when = datetime.datetime.strptime(date.strip(), "%d-%b-%Y %H:%M:%S %z").timestamp()
            if int(when) != local_epoch(exp["date"]):
                problems.append(f"{where}: message {no} INTERNALDATE {date}, DataTime "
                                f"{exp['date']}")
        missing = [n for left in local.values() for n in left]
        if missing:
            problems.append(f"{folder['store']}: messages {missing} not on the server")
    imap.logout()
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
