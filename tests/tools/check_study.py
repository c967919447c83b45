#!/usr/bin/env python3
"""Checks of a sweep-summary's figures against pandas and NumPy, computed
from the sweep's records alone, for the whole-process tests. Prints one line
and exits 0 when every figure agrees, 1 otherwise.

    check_study.py summary-matches RESULTS.jsonl SUMMARY.csv TARGETS BUDGETS
    check_study.py page-valid PAGE.html FOLDER   (its pictures go to FOLDER/picture-K.svg)
    check_study.py screenshot-shows SCREENSHOT.png
    check_study.py runtime-axis RUNTIME.svg RESULTS.jsonl TARGET BUDGET
    check_study.py printed-whole PAGE.html PAGE.txt   (the page printed, as pdftotext gives it)
"""
import math
import re
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np
import pandas as pd

INITIAL_BEST_SCORE = 999999.0
Z = 1.959963984540054  # the 0.975 quantile of the normal law


def fail(message):
    print(message)
    sys.exit(1)


def stage_records(path):
    records = pd.read_json(path, lines=True, precise_float=True)
    if "record" in records:
        records = records[records["record"] == "stage"]
    return records.reset_index(drop=True)


def score_at(trajectory, budget):
    """The best score after `budget` attempts: the last improvement by then."""
    best = INITIAL_BEST_SCORE
    for attempt, score in trajectory:
        if attempt > budget:
            break
        best = float(np.float32(score))
    return best


def first_success(trajectory, target):
    for attempt, score in trajectory:
        if float(np.float32(score)) <= target:
            return attempt
    return np.nan


def wilson(k, n):
    p = k / n
    centre = (p + Z * Z / (2 * n)) / (1 + Z * Z / n)
    half = Z / (1 + Z * Z / n) * np.sqrt(p * (1 - p) / n + Z * Z / (4 * n * n))
    return max(0.0, centre - half), min(1.0, centre + half)


def effort(firsts, n):
    """Koza's computational effort: min over t of t * ceil(ln 0.01 / ln(1 - P(t)))."""
    best = None
    for t in np.unique(firsts):
        p = np.count_nonzero(firsts <= t) / n
        runs = 1 if p >= 1 else math.ceil(math.log(1 - 0.99) / math.log(1 - p))
        value = t * runs
        if best is None or value < best[0]:
            best = (value, int(t), runs)
    return best


def expected(records, stage, target, budget):
    rows = records[records["stage"] == stage]
    n = len(rows)
    firsts = rows["trajectory"].apply(lambda t: first_success(t, target)).to_numpy(dtype=float)
    success = ~np.isnan(firsts) & (firsts <= budget)
    k = int(success.sum())
    scores = pd.Series([score_at(t, budget) for t in rows["trajectory"]])
    figures = {
        "seeds": n, "min": scores.min(), "lower_quartile": scores.quantile(0.25),
        "median": scores.median(), "upper_quartile": scores.quantile(0.75),
        "mean": scores.mean(), "max": scores.max(), "exact_share": (scores == 0).mean(),
        "successes": k, "success_seeds": n, "success_rate": k / n,
        "mean_attempts": rows["attempts"].clip(upper=budget).mean(),
    }
    figures["success_low"], figures["success_high"] = wilson(k, n)
    # A stage that stopped early (--stop-at) spent only its attempts.
    spent = np.where(success, firsts, np.minimum(rows["attempts"].to_numpy(), budget)).sum()
    figures["expected_running_time"] = spent / k if k else math.inf
    if k:
        won = firsts[success]
        quartiles = np.quantile(won, [0.25, 0.5, 0.75])
        figures["first_success_lower_quartile"] = quartiles[0]
        figures["first_success_median"] = quartiles[1]
        figures["first_success_upper_quartile"] = quartiles[2]
        value, attempt, runs = effort(won, n)
        figures["effort"], figures["effort_attempt"], figures["effort_runs"] = value, attempt, runs
    return figures


def summary_matches(results_path, summary_path, targets_text, budgets_text):
    records = stage_records(results_path)
    summary = pd.read_csv(summary_path, keep_default_na=False, na_values=[""])
    targets = [float(t) for t in targets_text.split(",")]
    budgets = [int(b) for b in budgets_text.split(",")]
    stages = sorted(records["stage"].unique())
    wanted_rows = len(targets) * len(budgets) * len(stages)
    if len(summary) != wanted_rows:
        fail(f"{len(summary)} summary rows, {wanted_rows} wanted")
    checked = 0
    successes = 0
    for target in targets:
        for budget in budgets:
            for stage in stages:
                row = summary[(summary["target"] == target) & (summary["budget"] == budget) &
                              (summary["stage"] == stage)]
                if len(row) != 1:
                    fail(f"target {target} budget {budget} stage {stage}: {len(row)} rows")
                row = row.iloc[0]
                for name, want in expected(records, stage, target, budget).items():
                    got = row[name]
                    where = f"target {target} budget {budget} stage {stage}: {name}"
                    if isinstance(want, (int, np.integer)) and not isinstance(want, bool):
                        if pd.isna(got) or int(got) != int(want):
                            fail(f"{where} is {got}, pandas gives {want}")
                    elif math.isinf(want):
                        if not (isinstance(got, str) and got == "inf") and not \
                                (isinstance(got, float) and math.isinf(got)):
                            fail(f"{where} is {got}, pandas gives inf")
                    elif pd.isna(got) or not math.isclose(float(got), float(want),
                                                          rel_tol=1e-12, abs_tol=1e-15):
                        fail(f"{where} is {got}, pandas gives {want}")
                    checked += 1
                successes += int(row["successes"])
                # No running times without a success.
                if int(row["successes"]) == 0 and not pd.isna(row["effort"]):
                    fail(f"target {target} budget {budget} stage {stage}: an effort without success")
    print(f"{checked} figures of {wanted_rows} rows agree ({successes} successes)")


def outer_svgs(text):
    """The page's pictures: each outermost <svg> element with the pictures
    placed inside it (panels)."""
    pictures, depth, start = [], 0, 0
    for tag in re.finditer(r"<svg[ >]|</svg>", text):
        if tag.group().startswith("</"):
            depth -= 1
            if depth == 0:
                pictures.append(text[start:tag.end()] + "\n")
        else:
            if depth == 0:
                start = tag.start()
            depth += 1
    return pictures


def page_valid(page_path, folder):
    """The page parses as HTML without a single parse error, stands alone (no
    script, style sheet, font or picture from elsewhere), and holds tables
    and inline SVG pictures that are well-formed XML."""
    import html5lib

    with open(page_path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        document = parser.parse(data)
    except html5lib.html5parser.ParseError as e:
        fail(f"{page_path}: not valid HTML: {e}")
    text = data.decode("utf-8")
    if not text.startswith("<!DOCTYPE html>"):
        fail(f"{page_path}: no HTML5 doctype")
    if document.get("lang") is None or document.find("head/title") is None or \
            document.find("head/meta[@charset]") is None:
        fail(f"{page_path}: lang, title or charset missing")
    for outside in ("<script", "<link", "<img", "<iframe", " src=", "href=", "url(", "@import"):
        if outside in text:
            fail(f"{page_path}: refers to something outside the page ({outside.strip()})")
    ids = re.findall(r' id="([^"]*)"', text)
    if len(ids) != len(set(ids)):
        fail(f"{page_path}: an id appears twice")
    tables = document.findall(".//table")
    pictures = outer_svgs(text)
    if not tables or not pictures:
        fail(f"{page_path}: {len(tables)} tables, {len(pictures)} pictures")
    for k, picture in enumerate(pictures):
        try:
            ElementTree.fromstring(picture)
        except ElementTree.ParseError as e:
            fail(f"{page_path}: picture {k + 1} is not well-formed XML: {e}")
        with open(f"{folder}/picture-{k + 1}.svg", "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + picture)
    print(f"{len(tables)} tables, {len(pictures)} pictures")


def screenshot_shows(path):
    """A screenshot of the page is not blank and shows its tables (the header
    cells' grey, dark text) and its pictures (the palette's first colours)."""
    from PIL import Image

    pixels = np.asarray(Image.open(path).convert("RGB")).reshape(-1, 3)
    def count(hex_colour):
        colour = np.array([int(hex_colour[i:i + 2], 16) for i in (1, 3, 5)])
        return int(np.count_nonzero(np.all(pixels == colour, axis=1)))
    drawn = np.count_nonzero(np.any(pixels < 245, axis=1)) / len(pixels)
    dark = int(np.count_nonzero(np.all(pixels < 90, axis=1)))
    seen = {"drawn share": drawn, "dark text": dark, "table headers #eeeeee": count("#eeeeee"),
            "lines #0072B2": count("#0072B2"), "lines #D55E00": count("#D55E00")}
    least = {"drawn share": 0.05, "dark text": 5000, "table headers #eeeeee": 2000,
             "lines #0072B2": 300, "lines #D55E00": 300}
    short = {k: v for k, v in seen.items() if v < least[k]}
    if short:
        fail(f"{path}: too little of {short} (saw {seen})")
    print(f"the screenshot shows {', '.join(f'{k} {v:.3g}' for k, v in seen.items())}")


def runtime_axis(svg_path, results_path, target_text, budget_text):
    """Every panel of a run-time chart starts its attempt axis a decade below
    the earliest first success of the sweep (at its power of ten), ends it at
    the power of ten at or above the budget, and marks the budget; its share
    axis reaches the top of the 95% band at the panel's final share (k/n in
    its title), so that the band is drawn whole."""
    target, budget = float(target_text), int(budget_text)
    records = stage_records(results_path)
    firsts = records["trajectory"].apply(lambda t: first_success(t, target)).to_numpy(float)
    firsts = firsts[~np.isnan(firsts) & (firsts <= budget)]
    if len(firsts) == 0:
        fail(f"{results_path}: no success at {target} to place the axis by")
    low = 10.0 ** (math.floor(math.log10(firsts.min())) - 1)
    high = 10.0 ** math.ceil(math.log10(budget))
    root = ElementTree.parse(svg_path).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    panels = root.findall(f"{ns}svg")
    if len(panels) != records["stage"].nunique():
        fail(f"{svg_path}: {len(panels)} panels for {records['stage'].nunique()} stage sizes")
    for k, panel in enumerate(panels):
        # The tick labels under the plot, left to right, and the mark.
        ticks = [(float(t.get("x")), t.text) for t in panel.iter(f"{ns}text")
                 if t.get("text-anchor") == "middle" and t.text and re.fullmatch(r"[0-9e.]+", t.text)]
        values = [float(text) for _, text in sorted(ticks)]
        if not values or values[0] != low or values[-1] != high:
            fail(f"{svg_path}: panel {k + 1} runs {values} (expected {low:g} to {high:g})")
        marks = [t.text for t in panel.iter(f"{ns}text") if t.text == f"budget {budget}"]
        if len(marks) != 1:
            fail(f"{svg_path}: panel {k + 1} does not mark the budget {budget}")
        shares = [float(t.text) for t in panel.iter(f"{ns}text")
                  if t.get("text-anchor") == "end" and t.text and re.fullmatch(r"[0-9.]+", t.text)]
        title = next(t.text for t in panel.iter(f"{ns}text") if t.get("font-weight") == "bold")
        reached, seeds = map(int, re.search(r"(\d+)/(\d+)$", title).groups())
        band_top = min(1.0, reached / seeds + math.sqrt(math.log(2 / 0.05) / (2 * seeds)))
        if not shares or max(shares) < band_top - 1e-9:
            fail(f"{svg_path}: panel {k + 1} ({title}) shares up to {max(shares, default=0):g}, "
                 f"below its band's top {band_top:.4f}")
    print(f"{len(panels)} panels from {low:g} (earliest success {firsts.min():g}) to {high:g}")


def printed_whole(page_path, text_path):
    """Each line of the page's preformatted text (commands, listings) is in
    the printed text whole: the same characters in order, wherever the print
    wrapped it (line breaks and spaces aside)."""
    import html

    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    with open(text_path, encoding="utf-8") as f:
        printed = re.sub(r"\s+", "", f.read())
    lines = [html.unescape(line) for block in re.findall(r"<pre>(.*?)</pre>", page, flags=re.S)
             for line in block.split("\n") if line.strip()]
    cut = [line for line in lines if re.sub(r"\s+", "", line) not in printed]
    if not lines or cut:
        fail(f"{page_path}: {len(cut)} of {len(lines)} lines cut in print, such as {cut[:1]}")
    longest = max(len(line) for line in lines)
    print(f"{len(lines)} preformatted lines printed whole (the longest {longest} characters)")


if __name__ == "__main__":
    checks = {"summary-matches": summary_matches, "page-valid": page_valid,
              "screenshot-shows": screenshot_shows, "runtime-axis": runtime_axis,
              "printed-whole": printed_whole}
    checks[sys.argv[1]](*sys.argv[2:])
