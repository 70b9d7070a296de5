#!/usr/bin/python3
"""Prints a workbook as JSON, read by openpyxl, an implementation independent of
the one that wrote it: {"sheets": [{"name": ..., "rows": [[cell, ...], ...]}]}.
Cells: text as is, whole numbers as digits, dates "D:yyyy-mm-dd", times
"T:hh:mm:ss", durations "DUR:hh:mm:ss" (hours may pass 24), empty cells "".
The number format of each date or time cell is kept in "formats" for the
first data row of each sheet, the column widths in "widths"."""
import datetime
import json
import sys

import openpyxl


def cell_text(value):
    if value is None:
        return ""
    if isinstance(value, datetime.timedelta):
        seconds = round(value.total_seconds())
        return "DUR:%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
    if isinstance(value, datetime.datetime):
        if value.time() == datetime.time(0, 0):
            return "D:" + value.strftime("%Y-%m-%d")
        return "DT:" + value.strftime("%Y-%m-%d %H:%M:%S")
    if isinstance(value, datetime.time):
        return "T:" + value.strftime("%H:%M:%S")
    if isinstance(value, datetime.date):
        return "D:" + value.strftime("%Y-%m-%d")
    if isinstance(value, (int, float)):
        return str(int(value)) if float(value).is_integer() else repr(value)
    return str(value)


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheets = []
    for sheet in book.worksheets:
        rows = [[cell_text(v) for v in row] for row in sheet.iter_rows(values_only=True)]
        # Trailing empty cells are no data; the writer need not pad its rows.
        rows = [row[:max([i + 1 for i, v in enumerate(row) if v] or [0])] for row in rows]
        formats = []
        if sheet.max_row >= 2:
            for cell in sheet[2]:
                if cell.is_date:
                    formats.append(cell.number_format)
        widths = [sheet.column_dimensions[openpyxl.utils.get_column_letter(c)].width
                  for c in range(1, sheet.max_column + 1)]
        sheets.append({"name": sheet.title, "rows": rows, "formats": formats, "widths": widths})
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


main()
