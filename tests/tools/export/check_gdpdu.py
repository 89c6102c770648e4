#!/usr/bin/env python3
"""Checks an auditor's folder: every table index.xml describes exists, its
column-name line is exactly SkipNumBytes long and names the described
columns, and every record has as many fields as columns, each in its
declared form (Numeric with its Accuracy and decimal comma, Date as
DD.MM.YYYY, AlphaNumeric within MaxLength). Exit status 1 on a mismatch."""
import csv, io, os, re, sys
import xml.etree.ElementTree as ET

folder = sys.argv[1]
root = ET.parse(os.path.join(folder, "index.xml")).getroot()
tables = root.findall("./Media/Table")
if not tables:
    sys.exit("no tables")
for t in tables:
    url = t.findtext("URL")
    data = open(os.path.join(folder, url), "rb").read()
    skip = int(t.findtext("SkipNumBytes"))
    vl = t.find("VariableLength")
    cols = [c for c in vl if c.tag in ("VariablePrimaryKey", "VariableColumn")]
    names = [c.findtext("Name") for c in cols]
    header = data[:skip].decode("utf-8")
    if header != ";".join(names) + "\r\n":
        sys.exit("%s: header %r does not match %r" % (url, header, names))
    body = data[skip:].decode("utf-8")
    if body and not body.endswith("\r\n"):
        sys.exit("%s: last record without CR LF" % url)
    for rec in csv.reader(io.StringIO(body, newline=""), delimiter=";", quotechar='"'):
        if len(rec) != len(cols):
            sys.exit("%s: record with %d fields, %d columns: %r" % (url, len(rec), len(cols), rec))
        for c, v in zip(cols, rec):
            if v == "":
                continue
            if c.find("Numeric") is not None:
                acc = c.findtext("Numeric/Accuracy")
                pat = r"^-?\d+,\d{%s}$" % acc if acc else r"^-?\d+$"
                if not re.match(pat, v):
                    sys.exit("%s: %s=%r is not Numeric(%s)" % (url, c.findtext("Name"), v, acc))
            elif c.find("Date") is not None:
                if not re.match(r"^\d\d\.\d\d\.\d{4}$", v):
                    sys.exit("%s: %s=%r is not a date" % (url, c.findtext("Name"), v))
            else:
                ml = c.findtext("MaxLength")
                if ml and len(v) > int(ml):
                    sys.exit("%s: %s=%r longer than %s" % (url, c.findtext("Name"), v, ml))
    print("%s: %d columns ok" % (url, len(cols)))
