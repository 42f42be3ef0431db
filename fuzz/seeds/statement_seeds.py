#!/usr/bin/env python3
"""Writes the statement reader's seed inputs: the program's statements as the engine receives
them (lines joined by line breaks), the text statement of each text table, and variants."""
import pathlib
import sys

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)

MAIL = ["SELECT DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead", "FROM DataTBL ",
        "WHERE FolderNo=:folderno "]
statements = {
    "folders": "\n".join(["SELECT FolderNo,FolderName FROM FolderTBL", "WHERE CabinetNo=294",
                          "ORDER BY FolderName"]),
    "mail": "\n".join(MAIL + ["ORDER BY DataTime DESC"]),
    "unread": "\n".join(MAIL + ["AND IsRead=0", "ORDER BY DataTime DESC"]),
    "mail-crlf": "\r\n".join(MAIL + ["ORDER BY DataTime DESC"]),
    "initial-text": "select TextData from EmRcvTextTBL",
    "version": "select Version from DBInfoTBL",
    "star": "SELECT * FROM [DataTBL];",
    "brackets": "select [Text Data],[日付] from [受信 箱] where [Folder No]=-12 order by [日付] asc",
    "japanese-plain": "SELECT 件名 FROM 受信箱 WHERE 番号=1",
    "literals": "SELECT a FROM t WHERE s='it''s' AND d=-1.5 AND e=+.25 AND b=True AND c=false AND i=9223372036854775807",
    "overflow": "SELECT a FROM t WHERE i=9223372036854775808 AND j=-9223372036854775809",
    "params": "SELECT a FROM t WHERE x=:P1 AND y=:p1 AND z=:_q",
    "keyword-as-name": "SELECT [select] FROM [from] WHERE [and]=1 ORDER BY [desc] DESC",
    "tabs": "SELECT\ta\f,\vb\rFROM\nt",
    "exponent": "SELECT a FROM t WHERE x=1e5",
    "not-equal": "SELECT a FROM t WHERE x<>1",
    "unclosed-string": "SELECT a FROM t WHERE x='abc",
    "unclosed-bracket": "SELECT [a FROM t",
    "empty-bracket": "SELECT [] FROM t",
    "lone-colon": "SELECT a FROM t WHERE x=:",
    "trailing": "SELECT a FROM t ORDER BY a DESC extra",
    "empty": "",
    "nul-in-string": "SELECT a FROM t WHERE x='a\0b'",
}
TEXT_TABLES = ["EmRcvTextTBL", "EmRcvAbTBL", "EmRepTBL", "EmSMailTBL", "EmCenterlTBL",
               "EmSendTextTBL", "EmShopTBL"]
for t in TEXT_TABLES:
    statements[f"text-{t}"] = f"select TextData from {t} where DataNo=12"
for name, sql in statements.items():
    (out / f"{name}.sql").write_bytes(sql.encode("utf-8"))
