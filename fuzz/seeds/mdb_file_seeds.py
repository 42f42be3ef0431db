#!/usr/bin/env python3
"""Writes the file driver's seed inputs: tiny mail stores written by `cabgen store` in Jet4 and
Jet3 (all tables, only some, empty, nulls, long texts, a column of the wrong type) and the first
pages of a real Access file."""
import json
import pathlib
import subprocess
import sys
import tempfile

cabgen, nwind, out = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
out.mkdir(parents=True, exist_ok=True)

TEXT_TABLES = ["EmRcvTextTBL", "EmRcvAbTBL", "EmRepTBL", "EmSMailTBL", "EmCenterlTBL",
               "EmSendTextTBL", "EmShopTBL"]


def col(name, type_, size=None):
    c = {"name": name, "type": type_}
    if size:
        c["size"] = size
    return c


def info(version):
    return {"name": "DBInfoTBL", "columns": [col("Version", "double")], "rows": [[version]]}


def folders(rows):
    return {"name": "FolderTBL",
            "columns": [col("FolderNo", "long"), col("FolderName", "text", 50), col("CabinetNo", "long")],
            "rows": rows}


def data(rows):
    return {"name": "DataTBL",
            "columns": [col("DataNo", "long"), col("DataType", "long"), col("DataTitle", "text", 255),
                        col("UserID", "text", 50), col("UserName", "text", 50),
                        col("DataTime", "datetime"), col("IsRead", "boolean"), col("FolderNo", "long")],
            "rows": rows}


def text(name, rows):
    return {"name": name, "columns": [col("DataNo", "long"), col("TextData", "memo")], "rows": rows}


MAIL = "From: tanaka@example.co.jp\r\nTo: suzuki@example.jp\r\nSubject: 見積\r\nX-Mailer: x\r\n\r\n鈴木様\r\n"
FOLDERS = [[1, "受信箱", 294], [2, "送信箱", 294], [3, "other cabinet", 7]]
MESSAGES = [[1, 0, "見積の件", "tanaka", "田中", "2023-03-14 09:12:40", False, 1],
            [2, 1, "Re: 見積の件", "suzuki", "鈴木", "2023-03-15 10:00:00", True, 1],
            [3, 3, None, None, None, None, False, 2]]


def full(fmt, version, long_text=False):
    body = MAIL + ("本文" * 3000 if long_text else "")
    return {"format": fmt, "tables": [info(version), folders(FOLDERS), data(MESSAGES)] +
            [text(t, [[1, body], [2, MAIL], [3, None]] if i == 0 else [[i + 1, MAIL]])
             for i, t in enumerate(TEXT_TABLES)]}


stores = {
    "full-jet4": full("jet4", 4.9),
    "full-jet3": full("jet3", 4.8),
    "long-text-jet4": full("jet4", 5.0, long_text=True),
    "long-text-jet3": full("jet3", 4.0, long_text=True),
    "mail-only-jet4": {"format": "jet4", "tables": [folders(FOLDERS[:1]), data(MESSAGES[:1]),
                                                    text("EmRcvTextTBL", [[1, MAIL]])]},
    "empty-tables-jet3": {"format": "jet3", "tables": [info(None), folders([]), data([])] +
                          [text(t, []) for t in TEXT_TABLES[:2]]},
    "nulls-jet4": {"format": "jet4", "tables": [info(None), folders([[None, None, 294]]),
                                                data([[None] * 7 + [None]]),
                                                text("EmRcvTextTBL", [[None, None], [1, ""]])]},
    "wrong-types-jet3": {"format": "jet3", "tables": [
        {"name": "DBInfoTBL", "columns": [col("Version", "text", 10)], "rows": [["4.9"]]},
        {"name": "FolderTBL", "columns": [col("FolderNo", "text", 10), col("FolderName", "long"),
                                          col("CabinetNo", "double")], "rows": [["1", 5, 294.0]]},
        {"name": "DataTBL", "columns": [col("DataNo", "byte"), col("FolderNo", "integer")],
         "rows": [[1, 1]]}]},
    "one-table-jet4": {"format": "jet4", "tables": [info(4.9)]},
}
with tempfile.TemporaryDirectory() as tmp:
    for name, description in stores.items():
        desc = pathlib.Path(tmp) / f"{name}.json"
        desc.write_text(json.dumps(description, ensure_ascii=False), encoding="utf-8")
        subprocess.run([cabgen, "store", str(desc), str(out / f"{name}.mdb")], check=True)

# The first pages of a real Access 97 file: page 0, the catalog and the first tables, cut off.
real = nwind.read_bytes()
(out / "nwind-first-64-pages.mdb").write_bytes(real[:2048 * 64])
(out / "nwind-first-8-pages.mdb").write_bytes(real[:2048 * 8])
