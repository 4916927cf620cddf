"""Prints the sheets of a workbook, in order, as JSON for the report tests.

Usage: dump_workbook.py FILE
Output: [{"name": sheet name, "rows": [[[data type, value] or null, ...], ...]}, ...]

Usage: dump_workbook.py --sizes FILE
Output: [{"name": sheet name, "rows": number of rows, "first": A1, "last": A of the last
row}, ...], read in a streaming mode fit for sheets of a million rows.
Each row is cut after its last value and each sheet after its last row with a value,
so an empty sheet has no rows. Texts are decoded from the format's "_xHHHH_" escapes
the way spreadsheet programs decode them; openpyxl 3.0 leaves them as written.
"""

import json
import re
import sys

import openpyxl

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def decode(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def cell(c):
    if c.value is None:
        return None
    value = decode(c.value) if isinstance(c.value, str) else c.value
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


def main():
    if sys.argv[1] == "--sizes":
        sizes(sys.argv[2])
        return
    book = openpyxl.load_workbook(sys.argv[1])
    sheets = []
    for sheet in book.worksheets:
        rows = [trimmed(cell(c) for c in row) for row in sheet.iter_rows()]
        sheets.append({"name": sheet.title, "rows": trimmed(rows)})
    json.dump(sheets, sys.stdout, ensure_ascii=True)


main()
