#!/usr/bin/env python3
"""Reads an export back with software we did not write and compares it with what the viewer
shows: Python's mailbox and email packages (policy default) for every message of every format,
notmuch and Dovecot's doveadm over a Maildir.

  readback.py FORMAT OUT EXPECT.json [--notmuch] [--doveadm]

EXPECT.json (written by the test): {"total": N, "unread": N, "notmuchSubject": [TERM, COUNT],
"folders": [{"store": NAME, "mbox": NAME, "maildir": NAME, "messages": [{"dataNo", "read",
"date", "subject", "sender", "body", "bodyMatch": "equal"|"contains"}]}]}.
Prints each problem found and exits 1 when there is any."""
import base64
import email
import email.policy
import json
import mailbox
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

problems = []


def problem(text):
    problems.append(text)


def mutf7_decode(name):
    """IMAP modified UTF-7 (RFC 3501 5.1.3) to text."""
    def run(m):
        body = m.group(1)
        if body == "":
            return "&"
        b = body.replace(",", "/")
        b += "=" * (-len(b) % 4)
        return base64.b64decode(b).decode("utf-16-be")
    return re.sub(r"&([^-]*)-", run, name)


def local_epoch(date):
    return int(time.mktime(time.strptime(date, "%Y-%m-%d %H:%M:%S")))


def jis_as_cp932(data):
    """ISO-2022-JP bytes as Windows mailers write them (with the NEC and IBM extensions that
    Python's iso2022_jp codec refuses): each JIS X 0208 pair mapped to its Shift_JIS pair and
    read as CP932."""
    out = bytearray()
    mode = "ascii"
    i = 0
    while i < len(data):
        if data[i:i + 3] in (b"\x1b$B", b"\x1b$@"):
            mode, i = "jis", i + 3
        elif data[i:i + 3] in (b"\x1b(B", b"\x1b(J"):
            mode, i = "ascii", i + 3
        elif data[i:i + 3] == b"\x1b(I":
            mode, i = "kana", i + 3
        elif mode == "jis" and data[i] >= 0x21 and i + 1 < len(data):
            j1, j2 = data[i], data[i + 1]
            s1 = ((j1 + 1) >> 1) + (0x70 if j1 <= 0x5E else 0xB0)
            if j1 % 2:
                s2 = j2 + 0x1F + (1 if j2 >= 0x60 else 0)
            else:
                s2 = j2 + 0x7E
            out += bytes([s1, s2])
            i += 2
        elif mode == "kana" and 0x21 <= data[i] <= 0x5F:
            out.append(data[i] + 0x80)
            i += 1
        else:
            out.append(data[i])
            i += 1
    return out.decode("cp932", errors="replace")


def squeeze(text):
    # Folding white space between two encoded words is not part of the text (RFC 2047 6.2);
    # Python's address parser keeps it, so runs of spaces compare as one.
    return re.sub(r"[ \t]+", " ", text)


def norm(text):
    return (text or "").replace("\r\n", "\n").rstrip("\n")


def check_message(raw, exp, where):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    defects = []
    for part in msg.walk():
        defects += [f"{type(d).__name__}" for d in part.defects]
        for name, value in part.items():
            defects += [f"{name}: {type(d).__name__}" for d in getattr(value, "defects", [])]
    if defects:
        problem(f"{where}: defects {defects}")
    subject = str(msg["subject"]) if msg["subject"] is not None else ""
    if squeeze(subject) != squeeze(exp["subject"]):
        problem(f"{where}: subject {subject!r}, the viewer shows {exp['subject']!r}")
    sender = str(msg["from"]) if msg["from"] is not None else ""
    if squeeze(sender) != squeeze(exp["sender"]):
        problem(f"{where}: sender {sender!r}, the viewer shows {exp['sender']!r}")
    if msg["date"] is None:
        problem(f"{where}: no Date")
    part = msg.get_body(preferencelist=("plain",))
    body = ""
    charset = part.get_content_charset() if part is not None else None
    if charset == "iso-2022-jp":
        body = norm(jis_as_cp932(part.get_payload(decode=True)))
    elif charset in ("shift_jis", "shift-jis", "sjis", "x-sjis"):
        # Windows mailers label code page 932 so; Python's shift_jis lacks its extensions.
        body = norm(part.get_payload(decode=True).decode("cp932", errors="replace"))
    elif part is not None:
        body = norm(part.get_content())
    want = norm(exp["body"])
    if exp.get("bodyMatch", "equal") == "equal":
        if body != want:
            problem(f"{where}: body {body[:120]!r}, the viewer shows {want[:120]!r}")
    elif body not in want:
        problem(f"{where}: body {body[:120]!r} is not in what the viewer shows {want[:120]!r}")


def check_mbox(out, expect):
    for folder in expect["folders"]:
        path = os.path.join(out, folder["mbox"] + ".mbox")
        if not os.path.isfile(path):
            problem(f"{path}: missing")
            continue
        box = mailbox.mbox(path, create=False)
        keys = sorted(box.keys())
        if len(keys) != len(folder["messages"]):
            problem(f"{path}: {len(keys)} messages, the folder has {len(folder['messages'])}")
            continue
        for key, exp in zip(keys, folder["messages"]):
            where = f"{path} #{key} (DataNo {exp['dataNo']})"
            flags = box.get_message(key).get_flags()
            if ("R" in flags) != exp["read"]:
                problem(f"{where}: flags {flags!r}, read is {exp['read']}")
            raw = box.get_bytes(key)
            # mboxrd: one ">" less on every line of ">"s before "From ".
            raw = re.sub(rb"(?m)^>(>*From )", rb"\1", raw)
            check_message(raw, exp, where)
    leftovers = [n for n in os.listdir(out) if ".tmp-" in n]
    if leftovers:
        problem(f"{out}: temporary files left: {leftovers}")


def maildir_files(folder_dir):
    """DataNo -> [(subdir, file name)] of the message files."""
    found = {}
    for sub in ("cur", "new"):
        for name in os.listdir(os.path.join(folder_dir, sub)):
            m = re.match(r"^\d+\.D(-?\d+)\.orvane", name)
            if not m:
                problem(f"{folder_dir}/{sub}/{name}: a file the export did not name")
                continue
            found.setdefault(int(m.group(1)), []).append((sub, name))
    return found


def check_maildir(out, expect):
    root = mailbox.Maildir(out, factory=None, create=False)
    names = {mutf7_decode(n): n for n in root.list_folders()}
    want = {f["maildir"] for f in expect["folders"]}
    if set(names) != want:
        problem(f"{out}: folders {sorted(names)}, expected {sorted(want)}")
    for folder in expect["folders"]:
        if folder["maildir"] not in names:
            continue
        box = root.get_folder(names[folder["maildir"]])
        folder_dir = os.path.join(out, "." + names[folder["maildir"]])
        files = maildir_files(folder_dir)
        by_no = {exp["dataNo"]: exp for exp in folder["messages"]}
        if sorted(files) != sorted(by_no) or any(len(v) != 1 for v in files.values()):
            problem(f"{folder_dir}: DataNos {sorted((k, len(v)) for k, v in files.items())}, "
                    f"expected each of {sorted(by_no)} once")
        if len(box) != len(folder["messages"]):
            problem(f"{folder_dir}: mailbox reads {len(box)} messages")
        for key in box.keys():
            msg = box.get_message(key)
            no = int(re.match(r"^\d+\.D(-?\d+)\.orvane", key).group(1))
            exp = by_no.get(no)
            if exp is None:
                continue
            where = f"{folder_dir} {key}"
            if msg.get_subdir() != ("cur" if exp["read"] else "new"):
                problem(f"{where}: in {msg.get_subdir()}/, read is {exp['read']}")
            if ("S" in msg.get_flags()) != exp["read"]:
                problem(f"{where}: flags {msg.get_flags()!r}, read is {exp['read']}")
            check_message(box.get_bytes(key), exp, where)
        for no, places in files.items():
            exp = by_no.get(no)
            for sub, name in places:
                mtime = int(os.stat(os.path.join(folder_dir, sub, name)).st_mtime)
                if exp and mtime != local_epoch(exp["date"]):
                    problem(f"{folder_dir}/{sub}/{name}: mtime {mtime}, DataTime {exp['date']}")
        leftovers = os.listdir(os.path.join(folder_dir, "tmp"))
        if leftovers:
            problem(f"{folder_dir}/tmp: left {leftovers}")


def check_eml(out, expect):
    for folder in expect["folders"]:
        folder_dir = os.path.join(out, folder["mbox"])
        names = sorted(n for n in os.listdir(folder_dir)) if os.path.isdir(folder_dir) else []
        want = sorted(f"{exp['dataNo']}.eml" for exp in folder["messages"])
        if names != want:
            problem(f"{folder_dir}: files {names[:10]}, expected {want[:10]}")
        for exp in folder["messages"]:
            path = os.path.join(folder_dir, f"{exp['dataNo']}.eml")
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    check_message(f.read(), exp, path)


def run(cmd, env=None):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if r.returncode != 0:
        problem(f"{' '.join(cmd)}: exit {r.returncode}: {r.stderr.strip()}")
    return r.stdout


def check_notmuch(out, expect, scratch):
    config = os.path.join(scratch, "notmuch-config")
    os.mkdir(os.path.join(scratch, "notmuch-db"))
    with open(config, "w") as f:
        f.write(f"[database]\npath={scratch}/notmuch-db\nmail_root={out}\n"
                "[maildir]\nsynchronize_flags=true\n[new]\ntags=unread;inbox;\n"
                "[search]\nexclude_tags=\n")
    env = dict(os.environ, NOTMUCH_CONFIG=config)
    run(["notmuch", "new", "--quiet"], env)

    def count(query):
        text = run(["notmuch", "count", query], env).strip()
        return int(text) if text.isdigit() else -1
    if count("*") != expect["total"]:
        problem(f"notmuch counts {count('*')} messages, the store {expect['total']}")
    if count("tag:unread") != expect["unread"]:
        problem(f"notmuch counts {count('tag:unread')} unread, the store {expect['unread']}")
    term, n = expect["notmuchSubject"]
    if count(f'subject:"{term}"') != n:
        problem(f"notmuch finds {count(f'subject:{term}')} messages of subject {term}, not {n}")


def check_doveadm(out, expect, scratch):
    # Dovecot refuses mail access as root: it runs as nobody over a copy that nobody owns.
    mail = os.path.join(scratch, "Maildir")
    shutil.copytree(out, mail)
    uid, gid = os.getuid(), os.getgid()
    if uid == 0:
        import pwd
        nobody = pwd.getpwnam("nobody")
        uid, gid = nobody.pw_uid, nobody.pw_gid
        for d, dirs, files in os.walk(scratch):
            os.chown(d, uid, gid)
            for n in files:
                os.chown(os.path.join(d, n), uid, gid)
    config = os.path.join(scratch, "dovecot.conf")
    with open(config, "w") as f:
        f.write(f"base_dir = {scratch}/run\nstate_dir = {scratch}/state\n"
                f"log_path = {scratch}/dovecot.log\nssl = no\n"
                f"mail_location = maildir:{mail}:INDEX={scratch}/index:CONTROL={scratch}/control\n"
                f"mail_uid = {uid}\nmail_gid = {gid}\nfirst_valid_uid = {uid}\n"
                f"first_valid_gid = {gid}\n"
                "namespace inbox {\n  inbox = yes\n  separator = /\n}\n")
    env = dict(os.environ, USER="tester", HOME=scratch)
    doveadm = ["doveadm", "-c", config]
    listed = set(run(doveadm + ["mailbox", "list"], env).split("\n")) - {""}
    want = {f["maildir"] for f in expect["folders"]} | {"INBOX"}
    if listed != want:
        problem(f"doveadm lists {sorted(listed)}, expected {sorted(want)}")
    status = run(doveadm + ["-f", "tab", "mailbox", "status", "messages unseen", "*"], env)
    counts = {}
    for line in status.split("\n")[1:]:
        if line:
            name, messages, unseen = line.split("\t")
            counts[name] = (int(messages), int(unseen))
    for folder in expect["folders"]:
        msgs = folder["messages"]
        want_counts = (len(msgs), sum(1 for m in msgs if not m["read"]))
        if counts.get(folder["maildir"]) != want_counts:
            problem(f"doveadm: {folder['maildir']} has (messages, unseen) "
                    f"{counts.get(folder['maildir'])}, expected {want_counts}")
    seen = run(doveadm + ["search", "mailbox", "*", "SEEN"], env).strip().split("\n")
    seen = [s for s in seen if s]
    read = sum(1 for f in expect["folders"] for m in f["messages"] if m["read"])
    if len(seen) != read:
        problem(f"doveadm finds {len(seen)} \\Seen messages, the store has {read} read")


def main():
    args = sys.argv[1:]
    fmt, out, expect_path = args[:3]
    with open(expect_path, encoding="utf-8") as f:
        expect = json.load(f)
    {"mbox": check_mbox, "maildir": check_maildir, "eml": check_eml}[fmt](out, expect)
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o755)
        if "--notmuch" in args:
            os.mkdir(os.path.join(scratch, "nm"))
            check_notmuch(out, expect, os.path.join(scratch, "nm"))
        if "--doveadm" in args:
            os.mkdir(os.path.join(scratch, "dv"))
            check_doveadm(out, expect, os.path.join(scratch, "dv"))
    for p in problems[:40]:
        print(p)
    if len(problems) > 40:
        print(f"... and {len(problems) - 40} more")
    print(f"readback {fmt}: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
