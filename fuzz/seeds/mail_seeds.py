#!/usr/bin/env python3
"""Writes the mail layer's seed inputs: stored texts as mailers wrote them, good and bad."""
import base64
import pathlib
import quopri
import sys

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)


def word(text, charset):
    return "=?%s?B?%s?=" % (charset, base64.b64encode(text.encode(charset)).decode())


def jis(text):
    return text.encode("iso-2022-jp").decode("ascii")


def b64(data):
    return base64.encodebytes(data).decode().replace("\n", "\r\n")


MIME = "MIME-Version: 1.0\r\n"
PDF = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"

texts = {
    "iso-2022-jp": "Subject: " + word("会議の", "iso-2022-jp") + "\r\n " + word("お知らせ", "iso-2022-jp")
    + "\r\nFrom: " + word("山田", "iso-2022-jp") + " <y@example.jp>\r\n" + MIME
    + "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + jis("お世話になっております。")
    + "\x1b$B-!-j-7!A\x1b(B\r\n",
    "shift_jis-qp": "Subject: =?Shift_JIS?Q?=8C=A9=90=CF?=\r\n" + MIME
    + "Content-Type: text/plain; charset=Shift_JIS\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    + quopri.encodestring("見積書を送ります。".encode("cp932")).decode() + "\r\n",
    "utf-8-base64": "Subject: " + word("ご注文", "utf-8") + "\r\n" + MIME
    + "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    + b64("発送しました。\r\n".encode()),
    "alternative": "Subject: alt\r\n" + MIME + "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
    + "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n--a\r\nContent-Type: text/html\r\n\r\n"
    + "<html><head><style>x</style></head><body><p>A &amp; B<br>&#x3042;</p></body></html>\r\n--a--\r\n",
    "html-only": "Subject: html\r\n" + MIME + "Content-Type: text/html\r\n\r\n"
    + "<meta charset=\"iso-2022-jp\"><h1>" + jis("見出し") + "</h1><ul><li>one<li>two</ul>\r\n",
    "mixed-pdf-rfc2231": "Subject: pdf\r\n" + MIME + "Content-Type: multipart/mixed; boundary=\"==m\"\r\n\r\n"
    + "--==m\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + jis("添付します。")
    + "\r\n--==m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment;\r\n"
    + " filename*=UTF-8''%E8%A6%8B%E7%A9%8D.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    + b64(PDF) + "--==m\r\nContent-Type: application/octet-stream; name=\"" + word("資料.bin", "iso-2022-jp")
    + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC/w==\r\n--==m--\r\n",
    "rfc2231-continued": "Subject: x\r\n" + MIME + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
    + "--b\r\nContent-Type: application/octet-stream;\r\n name*0*=shift_jis''%8C%A9;\r\n name*1=\"../x.txt\"\r\n\r\nabc\r\n--b--\r\n",
    "forwarded": "Subject: Fwd\r\n" + MIME + "Content-Type: multipart/mixed; boundary=f\r\n\r\n"
    + "--f\r\nContent-Type: text/plain\r\n\r\nsee below\r\n--f\r\nContent-Type: message/rfc822\r\n\r\n"
    + "From: " + word("鈴木", "iso-2022-jp") + " <s@example.jp>\r\nSubject: inner\r\n\r\ninner body\r\n--f--\r\n",
    "already-decoded": "Subject: 会議\r\n" + MIME + "Content-Type: text/plain;\r\n\tcharset=\"ISO-2022-JP\"\r\n"
    + "Content-Transfer-Encoding: 7bit\r\n\r\n山田 様\r\n①㈱Ⅲ\r\n",
    "euc-jp-8bit": "Subject: x\r\n" + MIME + "Content-Type: text/plain; charset=EUC-JP\r\n\r\n"
    + "ご確認ください。".encode("euc_jp").decode("cp932") + "\r\n",
    "missing-boundary": "Subject: x\r\n" + MIME + "Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\ntext\r\n",
    "truncated-base64": "Subject: x\r\n" + MIME + "Content-Transfer-Encoding: base64\r\n\r\n44GC44GE44G",
    "unending-boundary": "Subject: x\r\n" + MIME + "Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\n"
    + "Content-Type: text/plain\r\n\r\nno end\r\n",
    "nested": "Subject: x\r\n" + MIME + "".join(
        "Content-Type: multipart/mixed; boundary=b%d\r\n\r\n--b%d\r\n" % (i, i) for i in range(40))
    + "Content-Type: text/plain\r\n\r\ninner\r\n",
    "words-bad": "Subject: =?x-unknown?B?5Lya?= =?UTF-8?B?/w==?= =?UTF-8?Q?a_b?= =?ISO-8859-1?Q?Caf=E9?=\r\n\r\nb\r\n",
    "no-header": "本文だけ\r\n",
}

for name, text in texts.items():
    (out / name).write_bytes(text.encode("utf-8"))
