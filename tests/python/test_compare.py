"""Variants compared by sweep-summary: every test's p-value, A12 and the
bootstrap intervals agree with scipy and statsmodels (and a resampling of the
seeds by the stated generator and seed), on real sweeps of two and three
variants; the answers name what differs."""
import json
import math
import pathlib
import subprocess

import numpy as np
import pandas as pd
import pytest

scipy_stats = pytest.importorskip("scipy.stats")
survfunc = pytest.importorskip("statsmodels.duration.survfunc")
multitest = pytest.importorskip("statsmodels.stats.multitest")
proportion = pytest.importorskip("statsmodels.stats.proportion")

EASY = ["--inputs", "1,2,3,4,5,", "--outputs", "2,4,6,8,10,", "--stages", "3", "--attempts",
        "2000", "--quiet", "--jobs", "4"]
VARIANTS = {"A": [], "B": ["--step-limit", "20"], "C": ["--generation", "if=20"]}
TARGETS = [0.0, 3.0]
BUDGETS = [500, 2000]
INITIAL = 999999.0
RESAMPLES, RESAMPLE_SEED = 1000, 1
MASK = (1 << 64) - 1


@pytest.fixture(scope="module")
def sweeps(executable, tmp_path_factory):
    folder = tmp_path_factory.mktemp("variants")
    files = {}
    for name, options in VARIANTS.items():
        path = folder / f"{name}.jsonl"
        # The same seeds in every variant.
        subprocess.run([executable, "sweep", "--seeds", "0-59", *EASY, *options, "-o", path],
                       check=True)
        files[name] = path
    return files


def summary(executable, files, names):
    words = [executable, "sweep-summary", "--format", "csv", "--target", "0,3", "--budget",
             "500,2000"]
    for name in names:
        words += ["--label", f"{name}={files[name]}"]
    out = subprocess.run(words, check=True, capture_output=True).stdout.decode()
    return pd.read_csv(__import__("io").StringIO(out), float_precision="round_trip")


def seeds_of(path, stage, target, budget):
    """Per seed (ascending): (success, first success or attempts spent, score at the budget)."""
    records = pd.read_json(path, lines=True, precise_float=True)
    records = records[records["stage"] == stage].sort_values("seed")
    out = []
    for _, r in records.iterrows():
        reached = min(budget, r["attempts"])
        score = INITIAL
        first = None
        for attempt, value in r["trajectory"]:
            if attempt > reached:
                break
            score = float(np.float32(value))
            if first is None and score <= target:
                first = attempt
        out.append((first is not None, first if first is not None else reached, score))
    return out


def splitmix(seed):
    state = seed
    while True:
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        yield z ^ (z >> 31)


def effort(firsts, n):
    best = math.inf
    for t in sorted(set(firsts)):
        p = sum(1 for f in firsts if f <= t) / n
        runs = 1 if p >= 1 else math.ceil(math.log(0.01) / math.log(1 - p))
        best = min(best, t * runs)
    return best


def percentile(values, q):
    values = sorted(values)
    place = q * (len(values) - 1)
    low, high = math.floor(place), min(math.floor(place) + 1, len(values) - 1)
    if math.isinf(values[low]) or (place > low and math.isinf(values[high])):
        return math.inf
    return float(np.quantile(values, q))


def bootstrap(seeds):
    draws = splitmix(RESAMPLE_SEED)
    n = len(seeds)
    ert, eff, median = [], [], []
    for _ in range(RESAMPLES):
        sample = [seeds[(next(draws) * n) >> 64] for _ in range(n)]
        firsts = [t for ok, t, _ in sample if ok]
        if not firsts:
            ert.append(math.inf), eff.append(math.inf), median.append(math.inf)
            continue
        ert.append(sum(t for _, t, _ in sample) / len(firsts))
        eff.append(effort(firsts, n))
        median.append(float(np.median(firsts)))
    return {name: (percentile(v, 0.025), percentile(v, 0.975))
            for name, v in [("expected_running_time", ert), ("effort", eff),
                            ("first_success_median", median)]}


def close(got, want, what):
    if isinstance(want, float) and math.isinf(want):
        assert math.isinf(float(got)), what
    else:
        assert float(got) == pytest.approx(want, rel=1e-9, abs=1e-12), what


@pytest.mark.parametrize("names", [["A", "B"], ["A", "B", "C"]])
def test_every_test_agrees_with_scipy_and_statsmodels(executable, sweeps, names):
    table = summary(executable, sweeps, names)
    for target in TARGETS:
        for budget in BUDGETS:
            rows = table[(table["target"] == target) & (table["budget"] == budget)]
            wanted = {"success": [], "logrank": [], "scores": []}
            for stage in sorted(rows["stage"].unique()):
                here = rows[rows["stage"] == stage].set_index("variant").loc[names]
                seeds = {v: seeds_of(sweeps[v], stage, target, budget) for v in names}
                counts = [(sum(ok for ok, _, _ in seeds[v]), len(seeds[v])) for v in names]
                what = f"target {target}, budget {budget}, stage {stage}"
                for v, (k, n) in zip(names, counts):
                    assert (here.loc[v, "successes"], here.loc[v, "success_seeds"]) == (k, n)
                    low, high = proportion.proportion_confint(k, n, alpha=0.05, method="wilson")
                    close(here.loc[v, "success_low"], low, what)
                    close(here.loc[v, "success_high"], high, what)
                    if k > 0:
                        for name, (lo, hi) in bootstrap(seeds[v]).items():
                            close(here.loc[v, name + "_low"], lo, f"{what} {v} {name}")
                            close(here.loc[v, name + "_high"], hi, f"{what} {v} {name}")
                    else:
                        assert pd.isna(here.loc[v, "expected_running_time_low"])
                successes = sum(k for k, _ in counts)
                if successes == 0:
                    assert here["success_p"].isna().all(), what
                    p = None
                elif len(names) == 2:
                    assert (here["success_test"] == "Fisher").all()
                    p = scipy_stats.fisher_exact([[k, n - k] for k, n in counts])[1]
                else:
                    assert (here["success_test"] == "chi-square").all()
                    p = scipy_stats.chi2_contingency([[k, n - k] for k, n in counts],
                                                     correction=False)[1]
                if p is not None:
                    close(here["success_p"].iloc[0], p, what)
                    wanted["success"].append((here["success_p_holm"].iloc[0], p))
                    times, status, groups = [], [], []
                    for g, v in enumerate(names):
                        for ok, t, _ in seeds[v]:
                            times.append(t), status.append(int(ok)), groups.append(g)
                    _, logrank_p = survfunc.survdiff(np.array(times, float), np.array(status),
                                                     np.array(groups))
                    close(here["logrank_p"].iloc[0], logrank_p, what)
                    wanted["logrank"].append((here["logrank_p_holm"].iloc[0], logrank_p))
                reference = [s for _, _, s in seeds[names[0]]]
                assert pd.isna(here.loc[names[0], "scores_p"])
                for v in names[1:]:
                    own = [s for _, _, s in seeds[v]]
                    test = scipy_stats.mannwhitneyu(own, reference, alternative="two-sided",
                                                    method="asymptotic", use_continuity=True)
                    close(here.loc[v, "scores_u"], test.statistic, what)
                    close(here.loc[v, "scores_p"], test.pvalue, what)
                    lower = sum((a < b) + 0.5 * (a == b) for a in own for b in reference)
                    close(here.loc[v, "a12"], lower / (len(own) * len(reference)), what)
                    wanted["scores"].append((here.loc[v, "scores_p_holm"], test.pvalue))
            # Holm over the sizes of the target and budget (and the variants, for scores).
            for name, pairs in wanted.items():
                if not pairs:
                    continue
                adjusted = multitest.multipletests([p for _, p in pairs], method="holm")[1]
                for (got, _), want in zip(pairs, adjusted):
                    close(got, want, f"{name} Holm at target {target}, budget {budget}")


@pytest.fixture(scope="module")
def squares(executable, tmp_path_factory):
    """A sweep whose small sizes find the squares far more often than the
    larger ones."""
    path = tmp_path_factory.mktemp("squares") / "Q.jsonl"
    subprocess.run([executable, "sweep", "--seeds", "0-59", "--inputs", "1,2,3,4,5,6,",
                    "--outputs", "1,4,9,16,25,36,", "--stages", "3", "--attempts", "2000",
                    "--quiet", "--jobs", "4", "-o", path], check=True)
    return {"Q": path}


@pytest.mark.parametrize("names", [["A"], ["A", "C"], ["Q"]])
def test_stage_sizes_compared_agree_with_scipy_and_statsmodels(executable, sweeps, squares,
                                                               names):
    """--compare-sizes: per variant, set, target and budget, the chi-square of
    the sizes' successes (scipy, no continuity correction) and the log-rank
    test of their run times (statsmodels), and an answer that follows p."""
    sweeps = {**sweeps, **squares}
    sets = {"5-15": [5, 10, 15], "10,15": [10, 15]}
    words = [executable, "sweep-summary", "--format", "jsonl", "--target", "0,3", "--budget",
             "500,2000"]
    for name in names:
        words += ["--label", f"{name}={sweeps[name]}"]
    for text in sets:
        words += ["--compare-sizes", text]
    out = subprocess.run(words, check=True, capture_output=True).stdout.decode()
    records = [r for r in map(json.loads, out.splitlines()) if r["record"] == "size_comparison"]
    assert len(records) == len(names) * len(sets) * len(TARGETS) * len(BUDGETS)
    tested = 0
    found_difference = False
    for r in records:
        variant = r.get("variant", names[0])
        assert ("variant" in r) == (len(names) > 1)
        seeds = {stage: seeds_of(sweeps[variant], stage, r["target"], r["budget"])
                 for stage in r["stages"]}
        what = f"{variant}, sizes {r['stages']}, target {r['target']}, budget {r['budget']}"
        assert r["stages"] in sets.values(), what
        counts = [(sum(ok for ok, _, _ in seeds[s]), len(seeds[s])) for s in r["stages"]]
        assert (r["successes"], r["success_seeds"]) == ([k for k, _ in counts],
                                                       [n for _, n in counts]), what
        if sum(k for k, _ in counts) in (0, sum(n for _, n in counts)):
            assert "chi_square_p" not in r and "nothing to test" in r["answer"], what
            continue
        statistic, p, degrees, _ = scipy_stats.chi2_contingency(
            [[k, n - k] for k, n in counts], correction=False)
        close(r["chi_square"], statistic, what)
        close(r["chi_square_p"], p, what)
        assert r["chi_square_degrees"] == degrees == len(counts) - 1, what
        times, status, groups = [], [], []
        for g, stage in enumerate(r["stages"]):
            for ok, t, _ in seeds[stage]:
                times.append(t), status.append(int(ok)), groups.append(g)
        logrank, logrank_p = survfunc.survdiff(np.array(times, float), np.array(status),
                                               np.array(groups))
        close(r["logrank"], logrank, what)
        close(r["logrank_p"], logrank_p, what)
        differ = p < 0.05 or logrank_p < 0.05
        assert ("the sizes differ" in r["answer"]) == differ, r["answer"]
        assert ("no difference between the sizes shown" in r["answer"]) != differ, r["answer"]
        if differ:
            rates = [k / n for k, n in counts]
            most = r["stages"][rates.index(max(rates))]
            assert f"most successes at size {most} " in r["answer"], r["answer"]
        tested += 1
        found_difference = found_difference or differ
    assert tested >= len(records) // 2  # most sets have successes to test
    assert found_difference == (names == ["Q"])
    # The table gives the same answers.
    table = subprocess.run([w for w in words if w not in ("--format", "jsonl")], check=True,
                           capture_output=True).stdout.decode()
    for r in records:
        assert r["answer"] in table, r["answer"]


def test_answers_say_which_variant_does_better_or_that_none_is_shown(executable, sweeps):
    words = [executable, "sweep-summary", "--label", f"A={sweeps['A']}", "--label",
             f"C={sweeps['C']}", "--budget", "500", "--format", "table"]
    out = subprocess.run(words, check=True, capture_output=True).stdout.decode()
    answers = [line for line in out.splitlines() if line.startswith("at size ")]
    assert len(answers) == 3
    table = summary(executable, sweeps, ["A", "C"])
    rows = table[(table["target"] == 0) & (table["budget"] == 500)]
    for answer in answers:
        stage = int(answer.split()[2].rstrip(","))
        here = rows[rows["stage"] == stage].set_index("variant")
        shown = [here.loc["A", "success_p_holm"] < 0.05, here.loc["A", "logrank_p_holm"] < 0.05,
                 here.loc["C", "scores_p_holm"] < 0.05]
        if not any(shown):
            assert "no difference shown" in answer
            continue
        if shown[0]:
            a, c = here.loc["A", "successes"], here.loc["C", "successes"]
            better, worse = ("A", "C") if a > c else ("C", "A")
            assert f"{better} beats {worse}: " in answer
        if shown[2]:
            side = "lower" if here.loc["C", "a12"] > 0.5 else "higher"
            assert f"C scores {side} than A, Mann-Whitney p = " in answer


def test_plots_and_page_show_the_variants_side_by_side(executable, sweeps, tmp_path):
    import xml.etree.ElementTree as ElementTree
    labels = [w for name in ["A", "B", "C"] for w in ["--label", f"{name}={sweeps[name]}"]]
    for chart in ["success", "runtime"]:
        out = tmp_path / f"{chart}.svg"
        subprocess.run([executable, "plot", "--sweep", *labels, "--chart", chart, "-o", out],
                       check=True)
        svg = out.read_text()
        ElementTree.fromstring(svg)  # well-formed
        for name in ["A", "B", "C"]:
            assert f">{name}<" in svg, (chart, name)
        if chart == "runtime":  # each variant's line at each size with its 95% band
            assert svg.count('fill-opacity="0.15"') == 3 * 3, svg
    refused = subprocess.run([executable, "plot", "--sweep", *labels, "-o", tmp_path / "x.svg"],
                             capture_output=True)
    assert refused.returncode == 2
    assert refused.stderr.decode().count("\n") == 1
    assert not (tmp_path / "x.svg").exists()
    page = tmp_path / "study.html"
    subprocess.run([executable, "sweep-report", *labels, "--budget", "500", "-o", page],
                   check=True)
    text = page.read_text()
    check = subprocess.run(["/usr/bin/python3", str(pathlib.Path(__file__).parents[1] / "tools" /
                                                    "check_study.py"), "page-valid", str(page),
                            str(tmp_path)], capture_output=True)
    assert check.returncode == 0, check.stdout.decode()
    for name in ["A", "B", "C"]:
        assert f"<h2 id=\"variant-{'ABC'.index(name) + 1}\">Variant {name}</h2>" in text
    assert text.count("<li>at size ") == 3


@pytest.mark.parametrize("words, said", [
    (["--target", "0,10", "--chart", "runtime"], "--target 0,10: plot draws one target at a time"),
    (["--holdout-inputs", "14,15,"], "unknown option '--holdout-inputs'"),
    (["--budget", "2001"], "--budget 2001: beyond the attempts per stage of every sweep"),
    (["--chart", "targets"], "--chart targets needs --targets LIST"),
    (["--target", "3"], "--target: --chart spread draws no target"),
    (["--target", "3", "--chart", "budget"], "--target: --chart budget draws no target"),
    (["--targets", "0..3", "--chart", "runtime"], "--targets is drawn by --chart targets"),
])
def test_plot_refuses_what_it_cannot_draw_with_one_line(executable, sweeps, tmp_path, words,
                                                        said):
    out = tmp_path / "p.svg"
    done = subprocess.run([executable, "plot", "--sweep", sweeps["A"], *words, "-o", out],
                          capture_output=True)
    assert done.returncode == 2
    err = done.stderr.decode()
    assert err.startswith("tolvane: plot: ") and err.count("\n") == 1 and said in err, err
    assert not out.exists()


def test_python_gives_the_same_rows_as_data_frames(executable, sweeps):
    tolvane = pytest.importorskip("tolvane")
    table = summary(executable, sweeps, ["A", "C"])
    # numpy integers wherever ints are.
    compared = tolvane.compare(A=sweeps["A"], C=sweeps["C"], target=[0, np.int64(3)],
                               budget=[np.int64(500), 2000])
    assert list(compared["variant"].unique()) == ["A", "C"]
    assert len(compared) == len(table)
    for column in ["successes", "success_p", "logrank_p_holm", "scores_p", "a12",
                   "expected_running_time_low", "best_seed"]:
        assert list(compared[column].fillna(-1)) == list(table[column].fillna(-1)), column
    one = tolvane.summary_of(sweeps["A"], budget=np.int64(500))
    assert list(one["budget"].unique()) == [500]
    assert list(one["stage"]) == [5, 10, 15]
    assert "variant" not in one


def pairs_of(path, stage, targets, budget):
    """Per (seed, target): the first attempt at the target or below within the
    budget, or None; from the records' trajectories, by pandas."""
    records = pd.read_json(path, lines=True, precise_float=True)
    records = records[records["stage"] == stage][["seed", "attempts", "trajectory"]]
    steps = records.explode("trajectory").dropna(subset=["trajectory"])
    steps["attempt"] = steps["trajectory"].map(lambda t: int(t[0]))
    steps["score"] = steps["trajectory"].map(lambda t: float(np.float32(t[1])))
    steps = steps[steps["attempt"] <= np.minimum(budget, steps["attempts"])]
    firsts = []
    for seed in records["seed"]:
        mine = steps[steps["seed"] == seed]
        for target in targets:
            at = mine.loc[mine["score"] <= target, "attempt"]
            firsts.append(int(at.min()) if len(at) else None)
    return firsts


def test_targets_together_agree_with_pandas(executable, sweeps, tmp_path):
    """--targets 0..3 (a range): per variant, stage and budget, the pairs of a
    seed and a target, those reached by the budget, their share and the
    attempt by which half were reached, as pandas counts them."""
    targets = [0.0, 1.0, 2.0, 3.0]
    words = [executable, "sweep-summary", "--format", "csv", "--targets", "0..3", "--budget",
             "500,2000", "--label", f"A={sweeps['A']}", "--label", f"C={sweeps['C']}"]
    out = subprocess.run(words, check=True, capture_output=True).stdout.decode()
    table = pd.read_csv(__import__("io").StringIO(out), float_precision="round_trip")
    checked = 0
    for (variant, stage, budget), rows in table.groupby(["variant", "stage", "budget"]):
        firsts = pairs_of(sweeps[variant], stage, targets, budget)
        reached = sorted(f for f in firsts if f is not None)
        for _, row in rows.iterrows():  # the same on every target's row
            assert row["target_set_pairs"] == len(firsts) == 60 * len(targets)
            assert row["target_set_reached"] == len(reached)
            assert row["target_set_share"] == len(reached) / len(firsts)
            half = (len(firsts) + 1) // 2
            want = reached[half - 1] if len(reached) >= half else None
            got = row["target_set_half_attempt"]
            assert (None if pd.isna(got) else int(got)) == want, (variant, stage, budget)
        checked += 1
    assert checked == 2 * 3 * 2
    # Some pairs are reached and some not: the figures are not trivial.
    assert 0 < table["target_set_share"].min() < 1 or 0 < table["target_set_share"].max() < 1
    # The same columns from Python, a list of targets as the range.
    tolvane = pytest.importorskip("tolvane")
    compared = tolvane.compare(A=sweeps["A"], C=sweeps["C"], targets=[0, 1, 2, np.int64(3)],
                               budget=[500, 2000])
    for column in ["target_set_pairs", "target_set_reached", "target_set_share",
                   "target_set_half_attempt"]:
        assert list(compared[column].fillna(-1)) == list(table[column].fillna(-1)), column
    one = tolvane.summary_of(sweeps["A"], targets="0..3")
    assert list(one["target_set_pairs"]) == [240, 240, 240]
    # The chart of the set, of one variant and of two; the page holds its tables.
    import xml.etree.ElementTree as ElementTree
    for labels in [["--label", f"A={sweeps['A']}"],
                   ["--label", f"A={sweeps['A']}", "--label", f"C={sweeps['C']}"]]:
        svg = tmp_path / "targets.svg"
        subprocess.run([executable, "plot", "--sweep", *labels, "--chart", "targets",
                        "--targets", "0..3", "-o", svg], check=True)
        ElementTree.fromstring(svg.read_text())
        assert "Run-time distribution" in svg.read_text() and "0..3 (4 targets)" in svg.read_text()
    page = tmp_path / "targets.html"
    subprocess.run([executable, "sweep-report", sweeps["A"], "--targets", "0..3", "-o", page],
                   check=True)
    assert "targets 0..3 together (4 targets)" in page.read_text()
    # The page's command makes the page again, the set included.
    assert f"--targets 0..3 -o {page}" in page.read_text()


def test_pooled_held_out_rate_per_variant_agrees_with_statsmodels(executable, sweeps, tmp_path):
    """Per variant, target and budget: the held-out checks of every size pooled,
    with the Wilson interval statsmodels gives; in the CSV, the JSON Lines
    (Python), the table and the page. The held-out series is a range."""
    held_out = ["--holdout-inputs", "6..8", "--holdout-outputs", "12,14,16"]
    words = [executable, "sweep-summary", "--target", "0,3", "--budget", "500,2000",
             "--label", f"A={sweeps['A']}", "--label", f"C={sweeps['C']}", *held_out]
    csv = subprocess.run([*words, "--format", "csv"], check=True, capture_output=True).stdout
    table = pd.read_csv(__import__("io").StringIO(csv.decode()), float_precision="round_trip")
    groups = table.groupby(["variant", "target", "budget"])
    assert len(groups) == 2 * 2 * 2
    checked = 0
    for (variant, target, budget), rows in groups:
        n, k = rows["holdout_checked"].sum(), rows["holdout_successes"].sum()
        assert (rows["holdout_pooled_checked"] == n).all() and \
               (rows["holdout_pooled_successes"] == k).all(), (variant, target, budget)
        if n == 0:
            assert rows["holdout_pooled_low"].isna().all()
            continue
        low, high = proportion.proportion_confint(k, n, alpha=0.05, method="wilson")
        for _, row in rows.iterrows():
            close(row["holdout_pooled_low"], low, "pooled low")
            close(row["holdout_pooled_high"], high, "pooled high")
        checked += 1
    assert checked > 0 and table["holdout_pooled_checked"].max() > 0
    tolvane = pytest.importorskip("tolvane")
    one = tolvane.summary_of(sweeps["A"], target=[0, 3], budget=[500, 2000],
                             holdout_inputs="6..8", holdout_outputs=[12, 14, 16])
    mine = table[table["variant"] == "A"]
    for column in ["holdout_pooled_checked", "holdout_pooled_successes", "holdout_pooled_low"]:
        assert list(one[column].fillna(-1)) == list(mine[column].fillna(-1)), column
    text = subprocess.run([*words, "--format", "table"], check=True,
                          capture_output=True).stdout.decode()
    first = mine[(mine["target"] == 0) & (mine["budget"] == 2000)].iloc[0]
    pooled = f"held-out, every size pooled: {first['holdout_pooled_successes']}/" \
             f"{first['holdout_pooled_checked']}, "
    assert pooled in text
    page = tmp_path / "held-out.html"
    subprocess.run([executable, "sweep-report", sweeps["A"], *held_out, "-o", page], check=True)
    assert "<p>Held-out, every size pooled: " in page.read_text()
