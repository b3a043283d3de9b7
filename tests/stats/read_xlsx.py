#!/usr/bin/env python3
"""Prints every sheet of a workbook as 'sheet<TAB>row<TAB>cell|cell|...' lines.

Exit 3 when openpyxl is not installed (the caller skips)."""
import sys

try:
    import openpyxl
except ImportError:
    sys.exit(3)

book = openpyxl.load_workbook(sys.argv[1], read_only=True)
for ws in book.worksheets:
    for i, row in enumerate(ws.iter_rows(values_only=True)):
        cells = ["" if v is None else str(v) for v in row]
        print(ws.title + "\t" + str(i) + "\t" + "|".join(cells))
