#!/usr/bin/env python3
"""Writes the file driver's seed inputs: tiny mail stores written by `cabgen store` in Jet4 and
Jet3 (all tables, only some, empty, nulls, long texts, a column of the wrong type) and the first
pages of a real Access file (the repository's tests/data/nwind.mdb).

    fuzz/seeds/mdb_file_seeds.py build/bin/cabgen tests/data/nwind.mdb fuzz/corpus/mdb_file"""
import json
import pathlib
import subprocess
import sys
import tempfile

cabgen, nwind, out = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
out.mkdir(parents=True, exist_ok=True)
# Damages the driver does not refuse yet go to a folder of their own (fourth argument), not the
# corpus, so that they do not slow every run.
findings = pathlib.Path(sys.argv[4]) if len(sys.argv) > 4 else None
FINDINGS = set()  # none open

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


def full(fmt, version):
    body = MAIL
    return {"format": fmt, "tables": [info(version), folders(FOLDERS), data(MESSAGES)] +
            [text(t, [[1, body], [2, MAIL], [3, None]] if i == 0 else [[i + 1, MAIL]])
             for i, t in enumerate(TEXT_TABLES)]}


stores = {
    "full-jet3": full("jet3", 4.8),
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
(out / "nwind-first-8-pages.mdb").write_bytes(real[:2048 * 8])

# Damaged stores: one structure of a small store broken the way a crafted file would break it.
# Layout as the writer makes it: page 1 holds the usage maps, table definitions follow, then the
# data and long-value pages.


class Jet:
    def __init__(self, data, jet3):
        self.b = bytearray(data)
        self.jet3 = jet3
        self.ps = 2048 if jet3 else 4096
        self.count_at = 0x08 if jet3 else 0x0C

    def u16(self, at, v=None):
        if v is None:
            return int.from_bytes(self.b[at:at + 2], "little")
        self.b[at:at + 2] = (v & 0xFFFF).to_bytes(2, "little")

    def u32(self, at, v=None):
        if v is None:
            return int.from_bytes(self.b[at:at + 4], "little")
        self.b[at:at + 4] = (v & 0xFFFFFFFF).to_bytes(4, "little")

    def pages(self, kind):
        return [p for p in range(len(self.b) // self.ps) if self.b[p * self.ps] == kind]

    def lval_pages(self):
        return [p for p in self.pages(1) if self.b[p * self.ps + 4:p * self.ps + 8] == b"LVAL"]

    def row_offset_at(self, page, row):
        return page * self.ps + self.count_at + 2 + 2 * row

    def row_start(self, page, row):
        return page * self.ps + (self.u16(self.row_offset_at(page, row)) & 0x1FFF)

    def definition(self, name_bytes):
        for p in self.pages(2):
            if name_bytes in self.b[p * self.ps:(p + 1) * self.ps]:
                return p
        raise LookupError(name_bytes)

    def map_at(self, definition):
        return definition * self.ps + (35 if self.jet3 else 55)

    def columns_at(self, definition):
        return definition * self.ps + (21 if self.jet3 else 41)


def damaged(base, jet3, name, change):
    jet = Jet(base, jet3)
    change(jet)
    folder = findings if name in FINDINGS else out
    if folder is None:
        return
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"damaged-{name}-{'jet3' if jet3 else 'jet4'}.mdb").write_bytes(bytes(jet.b))


def text_definition(jet):
    # The page whose definition names TextData, the memo column (in this store only EmRcvTextTBL).
    return jet.definition("TextData".encode("utf-16-le") if not jet.jet3 else b"TextData")


def memo_header(jet):
    # The 12-byte header in the text table's data row that points at a long-value row.
    lvals = jet.lval_pages()
    for p in jet.pages(1):
        if p in lvals:
            continue
        for first in lvals:
            at = jet.b.find((first << 8).to_bytes(4, "little"), p * jet.ps, (p + 1) * jet.ps)
            if at >= p * jet.ps + 4:
                return at - 4
    raise LookupError("memo header")


def chain(jet):
    # The long-value pages of the memo in chain order (each holds one row of it).
    header = memo_header(jet)
    pages = [jet.u32(header + 4) >> 8]
    if jet.u32(header) & 0x40000000:
        return pages  # one long-value row, no chain
    while (nxt := jet.u32(jet.row_start(pages[-1], 0)) >> 8) != 0:
        pages.append(nxt)
    return pages


def text_map_row(jet):
    # The row of page 1 that holds the text table's usage map.
    return jet.u32(jet.map_at(text_definition(jet))) & 0xFF


def last_lval_row(jet):
    return jet.row_start(chain(jet)[-1], 0)


changes = {
    # A usage map of size 0 (libmdb 1.0 dereferences a null pointer on it).
    "empty-usage-map": lambda j: j.u16(j.row_offset_at(1, text_map_row(j)),
                                       j.u16(j.row_offset_at(1, text_map_row(j) - 1))),
    "usage-map-missing-row": lambda j: j.u32(j.map_at(text_definition(j)), (1 << 8) | 200),
    "usage-map-past-end": lambda j: j.u32(j.map_at(text_definition(j)), (0xFFFFFF << 8)),
    "usage-map-type-5": lambda j: j.b.__setitem__(j.row_start(1, text_map_row(j)), 5),
    "usage-map-type-1-bad-page": lambda j: j.b.__setitem__(slice(j.row_start(1, text_map_row(j)),
                                                                 j.row_start(1, text_map_row(j)) + 5),
                                                           b"\x01\xff\xff\xff\x00"),
    "no-columns": lambda j: [j.u16(j.columns_at(text_definition(j)) + k, 0) for k in (0, 2, 4)],
    "many-columns": lambda j: [j.u16(j.columns_at(text_definition(j)) + k, 0xFFFF) for k in (0, 2, 4)],
    "definition-type-data": lambda j: j.b.__setitem__(text_definition(j) * j.ps, 1),
    "row-offset-past-page": lambda j: j.u16(j.row_offset_at(j.lval_pages()[0] - 1, 0), 0x1FFF),
    "row-count-huge": lambda j: j.u16(j.lval_pages()[0] * j.ps - j.ps + j.count_at, 0xFFFF),
    "memo-length-huge": lambda j: j.u32(memo_header(j), 0x00FFFFFF),
    "memo-inline-too-long": lambda j: j.u32(memo_header(j), 0x80000000 | 0x7FFF),
    "memo-single-row-too-long": lambda j: j.u32(memo_header(j), 0x40000000 | 0xFFFF),
    "memo-pointer-past-end": lambda j: j.u32(memo_header(j) + 4, 0xFFFF00),
    "memo-pointer-not-lval": lambda j: j.u32(memo_header(j) + 4, (1 << 8)),
    "memo-chain-loop": lambda j: j.u32(last_lval_row(j), chain(j)[0] << 8),
    "memo-chain-loop-long": lambda j: (j.u32(last_lval_row(j), chain(j)[0] << 8),
                                       j.u32(memo_header(j), 0x00FFFFFF)),
    "memo-chain-past-end": lambda j: j.u32(last_lval_row(j), 0xFFFF00),
    "lval-row-deleted": lambda j: j.u16(j.row_offset_at(chain(j)[1], 0),
                                        j.u16(j.row_offset_at(chain(j)[1], 0)) | 0x4000),
    "catalog-page-type": lambda j: j.b.__setitem__(2 * j.ps, 1),
    "version-byte": lambda j: j.b.__setitem__(0x14, 3),
    "not-whole-pages": lambda j: j.b.__delitem__(slice(len(j.b) - 100, len(j.b))),
    "two-pages-only": lambda j: j.b.__delitem__(slice(2 * j.ps, len(j.b))),
}

# Jet3 gets every damage; Jet4 those whose structures differ between the formats.
JET4_DAMAGES = {"empty-usage-map", "no-columns", "memo-length-huge", "memo-inline-too-long",
                "memo-single-row-too-long", "memo-pointer-not-lval", "memo-chain-loop-long", "version-byte"}
SMALL = {"tables": [data(MESSAGES[:2]), text("EmRcvTextTBL", [[1, MAIL + "本文" * 1500], [2, MAIL]])]}
with tempfile.TemporaryDirectory() as tmp:
    for fmt in ("jet3", "jet4"):
        desc = pathlib.Path(tmp) / f"small-{fmt}.json"
        desc.write_text(json.dumps({"format": fmt, **SMALL}, ensure_ascii=False), encoding="utf-8")
        path = pathlib.Path(tmp) / f"small-{fmt}.mdb"
        subprocess.run([cabgen, "store", str(desc), str(path)], check=True)
        base = path.read_bytes()
        (out / f"small-{fmt}.mdb").write_bytes(base)
        for name, change in changes.items():
            if fmt == "jet3" or name in JET4_DAMAGES:
                damaged(base, fmt == "jet3", name, change)
