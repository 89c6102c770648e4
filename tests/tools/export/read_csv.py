#!/usr/bin/env python3
"""Reads a tavo3-export csv file back with Python's csv module and checks
the declared columns and the form of every value. Prints the rows as
'|'-joined lines for the caller to compare; exit status 1 on a mismatch."""
import csv, io, re, sys

COLUMNS = ["Datum", "Quelle", "Quellenname", "Art", "Text", "Brutto", "Netto",
           "MwSt-Betrag", "MwSt-Satz", "Intern", "Satz", "Buchungsnummer", "Erfasst"]
data = open(sys.argv[1], "rb").read()
if not data.startswith(b"\xef\xbb\xbf"):
    sys.exit("no byte order mark")
if b"\n" in data.replace(b"\r\n", b""):
    sys.exit("a line end other than CR LF")
rows = list(csv.reader(io.StringIO(data[3:].decode("utf-8"), newline=""), delimiter=";"))
# With --mit-geloeschten a last column says which bookings are deleted.
if rows[0] == COLUMNS + ["Geloescht"]:
    COLUMNS = rows[0]
if rows[0] != COLUMNS:
    sys.exit("header %r" % rows[0])
amount = re.compile(r"^-?\d+,\d\d$")
for r in rows[1:]:
    if len(r) != len(COLUMNS):
        sys.exit("row with %d fields: %r" % (len(r), r))
    d = dict(zip(COLUMNS, r))
    ok = (re.match(r"^(\d\d\.\d\d\.\d{4})?$", d["Datum"]) and d["Quelle"].isdigit()
          and d["Art"] in ("Einnahme", "Ausgabe") and d["Intern"] in ("ja", "nein")
          and all(amount.match(d[c]) for c in ("Brutto", "Netto", "MwSt-Betrag"))
          and re.match(r"^(\d+,\d)?$", d["MwSt-Satz"]) and d["Satz"].isdigit()
          and re.match(r"^\d*$", d["Buchungsnummer"])
          and (d["Erfasst"] == "") == (d["Buchungsnummer"] == "")
          and re.match(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d)?$", d["Erfasst"])
          and (d["Art"] == "Ausgabe") == d["Brutto"].startswith("-")
          and d.get("Geloescht", "nein") in ("ja", "nein"))
    if not ok:
        sys.exit("bad row %r" % r)
    print("|".join(r))
