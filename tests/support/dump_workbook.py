"""Prints the sheets of a workbook, in order, as JSON for the report tests.

Usage: dump_workbook.py FILE
Output: [{"name": sheet name, "rows": [[[data type, value] or null, ...], ...]}, ...]
Each row is cut after its last value and each sheet after its last row with a value,
so an empty sheet has no rows. Texts are decoded from the format's "_xHHHH_" escapes
the way spreadsheet programs decode them; openpyxl 3.0 leaves them as written. A
number in a date format comes as ["d", ISO 8601 text], the date-time a spreadsheet
program shows, without a zone.

Usage: dump_workbook.py --sizes FILE
Output: [{"name": sheet name, "rows": number of rows, "first": A1, "last": A of the last
row}, ...], read in a streaming mode fit for sheets of a million rows.

Usage: dump_workbook.py --charts FILE
Output: [{"sheet": name of the sheet it is drawn on, "from": [row, column] of its top
left corner (zero-based), "part": its file in the package, "type": the plot's element
("barChart", ...) and its "barDir" when it has one ("barChart col"), "title": its text,
"series": [{"name": formula, "categories": formula, "values": formula}, ...]}, ...],
read from the package's XML itself: openpyxl keeps charts only in part.

Usage: dump_workbook.py --parts FILE
Output: {part name: its bytes as text, each byte one code point (Latin-1)}, every part
of the package unpacked, for a search of the raw bytes.
"""

import datetime
import json
import posixpath
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import openpyxl

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def decode(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def cell(c):
    if c.value is None:
        return None
    value = c.value
    if isinstance(value, str):
        value = decode(value)
    elif isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        value = value.isoformat()
    return [c.data_type, value]


def trimmed(items):
    items = list(items)
    while items and not items[-1]:
        items.pop()
    return items


def sizes(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheets = []
    for sheet in book.worksheets:
        count, first, last = 0, None, None
        for (value,) in sheet.iter_rows(max_col=1, values_only=True):
            count += 1
            first = value if count == 1 else first
            last = value
        sheets.append({"name": sheet.title, "rows": count, "first": first, "last": last})
    json.dump(sheets, sys.stdout, ensure_ascii=True)


NS = {
    "main": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
    "xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
}
R_ID = "{%s}id" % NS["r"]


def relationships(package, part):
    """The targets of `part`'s relationships by id, as paths in the package."""
    folder, name = posixpath.split(part)
    rels = posixpath.join(folder, "_rels", name + ".rels")
    if rels not in package.namelist():
        return {}
    root = ElementTree.fromstring(package.read(rels))
    return {r.get("Id"): posixpath.normpath(posixpath.join(folder, r.get("Target")))
            for r in root.findall("rel:Relationship", NS)}


def formula(element, path):
    found = element.find(path, NS)
    return None if found is None else found.text


def chart(package, part):
    root = ElementTree.fromstring(package.read(part))
    plot = root.find("c:chart/c:plotArea", NS)
    kinds = [child for child in plot if child.tag.endswith("Chart")]
    kind = kinds[0].tag.split("}")[1]
    direction = kinds[0].find("c:barDir", NS)
    if direction is not None:
        kind += " " + direction.get("val")
    title = "".join(t.text or "" for t in root.findall("c:chart/c:title//a:t", NS))
    series = [{"name": formula(s, "c:tx/c:strRef/c:f"),
               "categories": formula(s, "c:cat/*/c:f"),
               "values": formula(s, "c:val/*/c:f")}
              for s in kinds[0].findall("c:ser", NS)]
    return {"part": part, "type": kind, "title": title, "series": series}


def charts(path):
    found = []
    with zipfile.ZipFile(path) as package:
        book = ElementTree.fromstring(package.read("xl/workbook.xml"))
        book_rels = relationships(package, "xl/workbook.xml")
        for sheet in book.findall("main:sheets/main:sheet", NS):
            sheet_part = book_rels[sheet.get(R_ID)]
            sheet_root = ElementTree.fromstring(package.read(sheet_part))
            sheet_rels = relationships(package, sheet_part)
            for drawing in sheet_root.findall("main:drawing", NS):
                drawing_part = sheet_rels[drawing.get(R_ID)]
                drawing_rels = relationships(package, drawing_part)
                drawing_root = ElementTree.fromstring(package.read(drawing_part))
                for anchor in drawing_root:
                    reference = anchor.find(".//c:chart", NS)
                    if reference is None:
                        continue
                    corner = anchor.find("xdr:from", NS)
                    entry = {"sheet": sheet.get("name"),
                             "from": [int(corner.find("xdr:row", NS).text), int(corner.find("xdr:col", NS).text)]}
                    entry.update(chart(package, drawing_rels[reference.get(R_ID)]))
                    found.append(entry)
    json.dump(found, sys.stdout, ensure_ascii=True)


def parts(path):
    with zipfile.ZipFile(path) as package:
        found = {name: package.read(name).decode("latin-1") for name in package.namelist()}
    json.dump(found, sys.stdout, ensure_ascii=True)


def main():
    if sys.argv[1] == "--parts":
        parts(sys.argv[2])
        return
    if sys.argv[1] == "--sizes":
        sizes(sys.argv[2])
        return
    if sys.argv[1] == "--charts":
        charts(sys.argv[2])
        return
    book = openpyxl.load_workbook(sys.argv[1])
    sheets = []
    for sheet in book.worksheets:
        rows = [trimmed(cell(c) for c in row) for row in sheet.iter_rows()]
        sheets.append({"name": sheet.title, "rows": trimmed(rows)})
    json.dump(sheets, sys.stdout, ensure_ascii=True)


main()
