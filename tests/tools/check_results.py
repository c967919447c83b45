#!/usr/bin/env python3
"""Checks of tolvane's data files with Python's standard parsers, for the
whole-process tests. Prints one line and exits 0 when the check holds, 1
otherwise."""
import csv
import json
import struct
import sys
import zlib


def fail(message):
    print(message)
    sys.exit(1)


def read_json_lines(path):
    rows = []
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\n"):
        fail(f"{path} does not end after a whole line")
    for number, line in enumerate(data.decode("utf-8").splitlines(), 1):
        try:
            rows.append(json.loads(line))
        except json.JSONDecodeError as e:
            fail(f"{path}:{number}: {e}")
    return rows


def log_matches_export(log_path, jsonl_path, csv_path):
    """The log's improvements, the JSON Lines export and the CSV export hold
    the same entries, one to one and in order."""
    log = read_json_lines(log_path)
    kinds = [row["record"] for row in log]
    if kinds[0] != "run_start" or kinds[-1] != "run_end":
        fail(f"the log runs from {kinds[0]} to {kinds[-1]}")
    if log[-1]["status"] != "complete":
        fail(f"run-end status {log[-1]['status']}")
    improvements = [(r["stage"], r["attempt"], r["score"], r["score_text"], r["listing"])
                    for r in log if r["record"] == "improvement"]
    for r in log:
        if r["record"] == "improvement" and r["instruction_count"] != len(r["instructions"]):
            fail("an improvement whose instruction count is not its instructions'")
    exported = [(r["stage"], r["attempt"], r["score"], r["score_text"], r["listing"])
                for r in read_json_lines(jsonl_path)]
    with open(csv_path, newline="", encoding="utf-8") as f:
        table = list(csv.DictReader(f))
    from_csv = [(int(r["stage"]), int(r["attempt"]), float(r["score"]), r["score_text"],
                 r["listing"]) for r in table]
    if not improvements:
        fail("no improvements in the log")
    if exported != improvements:
        fail(f"{len(exported)} exported rows, {len(improvements)} improvements: not the same")
    if from_csv != improvements:
        fail(f"{len(from_csv)} CSV rows, {len(improvements)} improvements: not the same")
    print(f"{len(improvements)} entries alike")


def stage_seeds(log_path):
    """The seeds of the log's stages, comma-separated."""
    seeds = [str(r["seed"]) for r in read_json_lines(log_path) if r["record"] == "stage_start"]
    print(",".join(seeds))


def whole_lines(log_path):
    rows = read_json_lines(log_path)
    print(f"{len(rows)} whole lines")


def png_pixels(path):
    """The RGBA pixels of an 8-bit non-interlaced PNG as (width, height, rows)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace != 0 or colour not in (2, 6):
        fail(f"unexpected PNG kind: depth {depth} colour {colour} interlace {interlace}")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def png_lines(path, colours_text, least, left_of):
    """Every colour of the list covers at least `least` pixels of the image
    left of column `left_of`, where the legend is not."""
    width, height, channels, rows = png_pixels(path)
    wanted = {bytes.fromhex(c.lstrip("#")): 0 for c in colours_text.split(",")}
    for row in rows:
        for x in range(min(width, int(left_of))):
            pixel = row[x * channels:x * channels + 3]
            if pixel in wanted:
                wanted[pixel] += 1
    thin = {c.hex(): n for c, n in wanted.items() if n < int(least)}
    if thin:
        fail(f"colours with fewer than {least} pixels: {thin}")
    print(f"{len(wanted)} lines drawn")


def markup_valid(*paths):
    """Every file is UTF-8 that a strict parser takes: XML for .svg, HTML
    (html5lib, which rejects controls and noncharacters) for .html."""
    import xml.etree.ElementTree as ElementTree
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8", errors="strict")
        except UnicodeDecodeError as e:
            fail(f"{path}: not UTF-8: {e}")
        try:
            if path.endswith(".html"):
                import html5lib
                html5lib.HTMLParser(strict=True).parse(text)
            else:
                ElementTree.fromstring(data)
        except Exception as e:  # each parser has errors of its own
            fail(f"{path}: {type(e).__name__}: {e}")
    print(f"{len(paths)} files well formed")


if __name__ == "__main__":
    checks = {"log-matches-export": log_matches_export, "stage-seeds": stage_seeds,
              "whole-lines": whole_lines, "png-lines": png_lines,
              "markup-valid": markup_valid}
    checks[sys.argv[1]](*sys.argv[2:])
