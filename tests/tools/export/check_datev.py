#!/usr/bin/env python3
"""Checks the shape of a DATEV booking batch: Windows-1252, CR LF, a
31-field header starting EXTF;700;21, 125 column names, 125 fields per
booking, Belegdatum TTMM within the header's period. Exit status 1 on a
mismatch."""
import csv, io, re, sys

data = open(sys.argv[1], "rb").read()
if data.startswith(b"\xef\xbb\xbf"):
    sys.exit("byte order mark")
text = data.decode("cp1252")
if "\n" in text.replace("\r\n", "") or not text.endswith("\r\n"):
    sys.exit("line ends")
rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=";"))
head, names, bookings = rows[0], rows[1], rows[2:]
if len(head) != 31 or head[:5] != ["EXTF", "700", "21", "Buchungsstapel", "13"]:
    sys.exit("header %r" % head)
if len(names) != 125 or names[0] != "Umsatz (ohne Soll/Haben-Kz)" or names[-1] != "Abw. Skontokonto":
    sys.exit("column names: %d" % len(names))
if len(set(names)) != 125:
    sys.exit("duplicate column names")
year_from, year_to = head[14], head[15]
for b in bookings:
    if len(b) != 125:
        sys.exit("booking with %d fields" % len(b))
    if not re.match(r"^\d+,\d\d$", b[0]) or b[1] not in ("S", "H") or not re.match(r"^\d{4}$", b[9]):
        sys.exit("bad booking %r" % b[:14])
    if not (year_from[4:] <= b[9][2:] + b[9][:2] <= year_to[4:]) and year_from[:4] == year_to[:4]:
        sys.exit("Belegdatum %s outside %s..%s" % (b[9], year_from, year_to))
print("%d bookings ok" % len(bookings))
