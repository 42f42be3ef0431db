#!/usr/bin/env python3
"""Writes the header filter's seed inputs: a level byte followed by a mail text in UTF-8."""
import pathlib
import sys

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

HEADERS = [
    "Return-Path: <tanaka@example.co.jp>",
    "Received: from mx.example.co.jp (mx.example.co.jp [192.0.2.10])",
    "\tby mail.example.jp (Postfix) with ESMTP id 4F2A1B3C",
    "\tfor <suzuki@example.jp>; Tue, 14 Mar 2023 09:12:44 +0900 (JST)",
    "Message-ID: <20230314091244.4F2A1B3C@mx.example.co.jp>",
    "Date: Tue, 14 Mar 2023 09:12:40 +0900",
    "From: =?ISO-2022-JP?B?GyRCQ2Y7M0JATzobKEI=?= <tanaka@example.co.jp>",
    "To: suzuki@example.jp",
    "Cc: sato@example.jp,",
    " yamada@example.jp",
    "Subject: =?ISO-2022-JP?B?GyRCOTk/NzBGRmIbKEI=?=",
    "Reply-To: tanaka@example.co.jp",
    "Sender: list-owner@example.co.jp",
    "Precedence: bulk",
    "X-Mailer: ORVANE MANAGER 2.2",
    "X-Priority: 3",
    "MIME-Version: 1.0",
    "Content-Type: text/plain; charset=ISO-2022-JP",
    "Content-Transfer-Encoding: 7bit",
    "Organization: Example Trading Co.",
    "References: <a@example.jp> <b@example.jp>",
    "In-Reply-To: <a@example.jp>",
    "Lines: 12",
]
BODY = ["鈴木様", "", "いつもお世話になっております。", "見積書を添付いたします。", "", "-- ", "田中 太郎"]


def mail(headers, body, eol):
    return eol.join(headers) + eol + eol + eol.join(body) + eol


texts = {
    "full-crlf": mail(HEADERS, BODY, "\r\n"),
    "full-lf": mail(HEADERS, BODY, "\n"),
    "full-cr": mail(HEADERS, BODY, "\r"),
    "short": mail(["From: a@example.jp", "To: b@example.jp", "Subject: hello"], ["hi"], "\r\n"),
    "no-body": "\r\n".join(HEADERS[:8]),
    "last-header-hidden-no-break": "From: a@example.jp\r\nX-Mailer: test",
    "body-only": "本文だけのメールです。\r\nFrom: is not a header here\r\n",
    "upper-case-names": mail(["RECEIVED: from x", "X-MAILER: y", "FROM: z", "MESSAGE-ID: <1@x>"], ["b"], "\r\n"),
    "no-space-after-colon": mail(["From:a@example.jp", "Received:from x", "X-A:1", "Subject: ok"], ["b"], "\n"),
    "colon-in-value": mail(["Subject: re: re: fwd: ", "Received: from a: b", "X-Note: a: b: c"], ["b"], "\r\n"),
    "continuations-of-hidden": mail(["Received: from a", " by b", "\twith c", "To: x", " y"], ["b"], "\r\n"),
    "leading-continuation": mail([" continued first line", "\tanother", "X-A: 1"], ["b"], "\n"),
    "long-x-name": mail(["X-" + "Very-Long-Header-Name" * 4 + ": v", "Subject: s"], ["b"], "\r\n"),
    "long-name": mail(["Content-Transfer-Encodingx: v", "Return-Receipt-To: a", "Subject: s"], ["b"], "\r\n"),
    "mixed-breaks": "From: a\r\nReceived: b\nX-A: c\rSubject: d\r\n\r\nbody\r",
    "section-ends-above-z": "From: a\r\n{not a header: x\r\nReceived: y\r\n",
    "section-ends-tilde": "X-A: 1\n~Received: 2\nX-B: 3\n",
    "japanese-header-line": "From: a\r\n件名: テスト\r\nX-A: b\r\n\r\n本文",
    "surrogates": mail(["Subject: 𠮷野家", "X-Emoji: 😀"], ["𠮷"], "\r\n"),
    "empty": "",
    "only-breaks": "\r\n\r\n\n\r",
    "digits-and-symbols": mail(["1: one", "-: dash", "_X: u", "X-: empty x"], ["b"], "\n"),
    "header-then-blank-cr": "A\rX-A: 1\n\nX-B: 2",
}

for name, text in texts.items():
    data = text.encode("utf-8")
    for level in (1, 2):
        (out / f"{name}.{level}").write_bytes(bytes([level]) + data)
(out / "full-crlf.3").write_bytes(bytes([3]) + texts["full-crlf"].encode())
(out / "full-crlf.0").write_bytes(bytes([0]) + texts["full-crlf"].encode())
(out / "invalid-utf8.2").write_bytes(b"\x02From: \xff\xfe\r\nReceived: \x82\xa0\r\n\r\n\x93\xfa")
