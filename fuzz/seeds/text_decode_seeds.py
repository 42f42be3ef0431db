#!/usr/bin/env python3
"""Writes the text decoders' seed inputs: a first byte (even: Jet4, odd: code page 932), then the
text's bytes, of mail-like texts in each form: plain UTF-16LE, Jet4's compressed form (FF FE,
runs of one-byte characters and of two-byte units switched by a 00 byte), code page 932."""
import pathlib
import sys

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

texts = {
    "header": "Return-Path: <aya.kimura@example.jp>\r\nSubject: Re: 見積もりの件\r\n\r\n",
    "body": "お世話になっております。\r\n木村です。\r\n\r\n--\r\n木村 綾\r\naya@example.jp\r\n",
    "pair": "絵文字 \U0001F600 と 𠮷野家\r\n",
    "latin": "Café: 12€ × 3\r\n",
}


def compressed(text):
    b = bytearray(b"\xff\xfe")
    one = True
    for u in text.encode("utf-16-le").hex(" ", 2).split():
        unit = int(u[2:4] + u[0:2], 16)
        is_one = 1 <= unit <= 0xFF
        if is_one != one:
            b.append(0)
            one = is_one
        b += bytes([unit & 0xFF]) if is_one else bytes([unit & 0xFF, unit >> 8])
    return bytes(b)


for name, text in texts.items():
    (out / f"plain-{name}").write_bytes(b"\x00" + text.encode("utf-16-le"))
    (out / f"compressed-{name}").write_bytes(b"\x00" + compressed(text))
    try:
        (out / f"cp932-{name}").write_bytes(b"\x01" + text.encode("cp932"))
    except UnicodeEncodeError:
        pass
