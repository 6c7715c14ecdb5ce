#!/usr/bin/env python3
"""Opens CSV files in LibreOffice Calc as a person in Portuguese settings would, and prints the
cells it made as JSON: {file name: [[[type, value, text], ...] per row]}. The type is LibreOffice's
own ("float", "date", "string", or null for an empty cell).

Usage: sheet_cells.py [--special-numbers] file.csv ...

The import options are the ones LibreOffice's text import dialog starts with: ",", ";" and tab
as separators, '"' around text, formulas not evaluated, quoted cells not forced to text, special
numbers (dates, times) not detected unless asked; the language is Portuguese (Portugal)."""
import fcntl
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

NS = {
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
}
PT_PT = 2070


def cells(ods):
    root = ET.fromstring(zipfile.ZipFile(ods).read("content.xml"))
    rows = []
    for row in root.iter("{%s}table-row" % NS["table"]):
        out = []
        for c in row.findall("table:table-cell", NS):
            kind = c.get("{%s}value-type" % NS["office"])
            value = c.get("{%s}value" % NS["office"]) or c.get("{%s}date-value" % NS["office"])
            text = "\n".join("".join(p.itertext()) for p in c.findall("text:p", NS))
            repeat = int(c.get("{%s}number-columns-repeated" % NS["table"], "1"))
            out += [[kind, value, text]] * min(repeat, 64)
        while out and out[-1][0] is None and out[-1][2] == "":
            out.pop()
        if out:
            rows.append(out)
    return rows


def main():
    args = sys.argv[1:]
    special = "--special-numbers" in args
    files = [a for a in args if a != "--special-numbers"]
    work = tempfile.mkdtemp(prefix="sheet-")
    # One profile for every run: LibreOffice's first start in a new profile is the slow part.
    profile = os.path.join(tempfile.gettempdir(), "sheet-cells-profile-%d" % os.getuid())
    options = "44/59/9,34,76,1,,%d,false,%s,false,false,false,false,false" % (PT_PT, "true" if special else "false")
    env = dict(os.environ, LC_ALL="pt_PT.UTF-8", LANG="pt_PT.UTF-8", HOME=work)
    # One LibreOffice at a time in that profile: a second would hand its files to the first.
    lock = open(profile + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
         "--infilter=CSV:" + options, "--convert-to", "ods", "--outdir", work + "/out"] + files,
        check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
    result = {}
    for f in files:
        name = os.path.basename(f)
        result[name] = cells(os.path.join(work, "out", os.path.splitext(name)[0] + ".ods"))
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main()
