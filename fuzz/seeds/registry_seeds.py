#!/usr/bin/env python3
"""Writes the registry reader's seed inputs: user.reg texts written by `cabgen prefix` (for each
value type, without the value, without the key, with a non-ASCII directory) and hand-made
variants of the value line. A text followed by a NUL and "key|value" reads that value instead."""
import pathlib
import subprocess
import sys
import tempfile

cabgen, out = sys.argv[1], pathlib.Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)

runs = {
    "sz": ["--database-dir", r"C:\ORVANE\Data"],
    "expand_sz": ["--database-dir", r"%SystemDrive%\ORVANE\Data", "--value-type", "expand_sz"],
    "dword": ["--database-dir", r"C:\ORVANE\Data", "--value-type", "dword"],
    "binary": ["--database-dir", r"C:\ORVANE\Data", "--value-type", "binary"],
    "multi_sz": ["--database-dir", r"C:\ORVANE\Data", "--value-type", "multi_sz"],
    "no-value": ["--no-value"],
    "no-key": ["--no-key"],
    "non-ascii": ["--database-dir", 'D:\\オルバン\\データ "x"\\ 𠮷'],
}
with tempfile.TemporaryDirectory() as tmp:
    for name, args in runs.items():
        prefix = pathlib.Path(tmp) / name
        subprocess.run([cabgen, "prefix", str(prefix), *args], check=True)
        (out / f"cabgen-{name}.reg").write_bytes((prefix / "user.reg").read_bytes())

HEAD = "WINE REGISTRY Version 2\n\n[Software\\\\ORVANE\\\\ORVANE MANAGER\\\\Directory] 1700000000\n"
values = {
    "str-prefix": '"DatabaseDir"=str:"C:\\\\Data"\n',
    "hex2-utf16": '"DatabaseDir"=hex(2):43,00,3a,00,5c,00,44,00,00,00\n',
    "hex1-odd-length": '"DatabaseDir"=hex(1):43,00,3a\n',
    "hex-continued": '"DatabaseDir"=hex(1):43,00,3a,00,\\\n  5c,00,44,00,\\\n  00,00\n',
    "hex-bad-continuation": '"DatabaseDir"=hex(1):43,00,\\\n',
    "escapes": '"DatabaseDir"="\\x43\\x3a\\\\\\101\\t\\n\\e\\"q\\"\\x"\n',
    "embedded-nul": '"DatabaseDir"="C:\\\\a\\0b"\n',
    "empty": '"DatabaseDir"=""\n',
    "unterminated": '"DatabaseDir"="C:\\\\Data\n',
    "case-and-spaces": '  "databasedir"  =  "C:\\\\x"\r\n',
    "set-twice": '"DatabaseDir"="first"\n"DatabaseDir"=dword:00000001\n"DatabaseDir"="last"\n',
    "default-value": '@="default"\n"DatabaseDir"=hex(2):\n',
    "dword-short": '"DatabaseDir"=dword:12\n',
    "hex-type-big": '"DatabaseDir"=hex(ffffffff):00\n',
}
for name, line in values.items():
    (out / f"{name}.reg").write_bytes(HEAD.encode() + line.encode())
(out / "bad-utf8.reg").write_bytes(HEAD.encode() + b'"DatabaseDir"="C:\\\\\xff\xfe\xc3"\n')
(out / "key-escapes.reg").write_bytes(b'[Software\\\\ORVANE\\\\ORVANE MANAGER\\\\\\x44irectory]\n"DatabaseDir"="x"\n')
(out / "other-key.named").write_bytes(
    b'[Control Panel\\\\International]\n"sLanguage"="JPN"\n\x00\\Control Panel\\International|slanguage')
(out / "default-value.named").write_bytes(b'[A\\\\B]\n@="d"\n\x00A\\B|')
