"""The Python module against the executable: the same reports, records and
messages, stops on Ctrl-C that leave whole texts, and the types of errors."""
import json
import os
import shutil
import signal
import subprocess
import sys
import threading

import pytest

import tolvane
from conftest import EXECUTABLE, SOURCE_DIR

# Fields that tell when and where a run was made, not what it found.
CIRCUMSTANCES = {"time", "seconds", "report"}


def tolvane_cli(*words, cwd=None):
    return subprocess.run([str(EXECUTABLE), *map(str, words)], capture_output=True, cwd=cwd)


def json_lines(path):
    with open(path, "rb") as file:
        return [json.loads(line) for line in file]


def without_circumstances(records):
    return [{k: v for k, v in r.items() if k not in CIRCUMSTANCES} for r in records]


# Options as keyword arguments and as the command line's words.
RUNS = [
    ({"seed": 7, "attempts": 3000}, ["--seed", "7", "--attempts", "3000"]),
    ({"seed": [1, 2, 3], "stages": 3, "attempts": 4000}, ["--seed", "1,2,3", "--stages", "3", "--attempts", "4000"]),
    ({"seed": 5, "jobs": 4, "attempts": 2000, "step_limit": 200},
     ["--seed", "5", "--jobs", "4", "--attempts", "2000", "--step-limit", "200"]),
    ({"seed": 9, "inputs": "-1,0,1,2,", "outputs": "1,3,5,7,", "attempts": 5000, "stages": 4},
     ["--seed", "9", "--inputs=-1,0,1,2,", "--outputs", "1,3,5,7,", "--attempts", "5000", "--stages", "4"]),
    ({"seed": 4, "attempts": 3000, "stages": 3, "generation": {"if": 30, "assign": 70}, "stop_at": 0.5},
     ["--seed", "4", "--attempts", "3000", "--stages", "3", "--generation", "if=30,assign=70", "--stop-at", "0.5"]),
    ({"seed": 1797768000}, ["--seed", "1797768000"]),
    ({"seed": 3, "attempts": 3000, "stages": 3, "strategy": "climb"},
     ["--seed", "3", "--attempts", "3000", "--stages", "3", "--strategy", "climb"]),
    ({"seed": 6, "attempts": 3000, "stages": 3, "strategy": "gp", "population": 30, "tournament": 3, "crossover": 70},
     ["--seed", "6", "--attempts", "3000", "--stages", "3", "--strategy", "gp", "--population", "30",
      "--tournament", "3", "--crossover", "70"]),
]


@pytest.mark.parametrize("options, words", RUNS)
def test_run_writes_the_executables_report_and_log(tmp_path, options, words):
    run = tolvane.run(report=tmp_path / "module.txt", log=tmp_path / "module.jsonl", **options)
    done = tolvane_cli(*words, "--report", tmp_path / "cli.txt", "--log", tmp_path / "cli.jsonl")
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "module.txt").read_bytes() == (tmp_path / "cli.txt").read_bytes()

    log = json_lines(tmp_path / "cli.jsonl")
    assert without_circumstances(run.records) == without_circumstances(log)
    assert run.records == json_lines(tmp_path / "module.jsonl")
    assert [s["stage"] for s in run.stages] == list(range(5, 5 * len(run.stages) + 1, 5))
    assert len(run.improvements) == len(tolvane.read_report(tmp_path / "cli.txt"))


def test_run_appends_and_returns_only_its_own_records(tmp_path):
    report = tmp_path / "r.txt"
    first = tolvane.run(seed=1, attempts=1000, stages=2, report=report, log=tmp_path / "log.jsonl")
    second = tolvane.run(seed=2, attempts=1000, stages=2, report=report, log=tmp_path / "log.jsonl")
    assert first.records + second.records == json_lines(tmp_path / "log.jsonl")
    assert [r["seed"] for r in second.stages] == [2, 2]
    assert [e["run"] for e in tolvane.read_report(report)][-1] == 2


def test_sweep_records_are_the_sweep_files(tmp_path):
    records = tolvane.sweep(range(0, 6), jobs=3, attempts=2000, stages=3, out=tmp_path / "module.jsonl")
    done = tolvane_cli("sweep", "--seeds", "0-5", "--attempts", "2000", "--stages", "3", "--quiet",
                       "--out", tmp_path / "cli.jsonl")
    assert done.returncode == 0, done.stderr

    def ordered(rows):
        return sorted(without_circumstances(rows), key=lambda r: (r["seed"], r["stage"]))

    assert ordered(records) == ordered(json_lines(tmp_path / "cli.jsonl"))
    assert records == tolvane.read_sweep(tmp_path / "module.jsonl") == json_lines(tmp_path / "module.jsonl")
    # Without a file the records are the same; nothing is left behind.
    assert ordered(tolvane.sweep("0-5", attempts=2000, stages=3, jobs=2)) == ordered(records)


def test_a_sweep_runs_each_seed_with_its_strategy(tmp_path):
    def ordered(rows):
        return sorted(without_circumstances(rows), key=lambda r: (r["seed"], r["stage"]))

    climb = tolvane.sweep(range(4), attempts=2000, stages=2, strategy="climb", out=tmp_path / "climb.jsonl")
    assert ordered(tolvane.sweep(range(4), attempts=2000, stages=2, strategy="climb", jobs=3)) == ordered(climb)
    assert ordered(tolvane.sweep(range(4), attempts=2000, stages=2)) != ordered(climb)
    header = json.loads((tmp_path / "climb.sweep.json").read_text())
    assert header["settings"]["strategy"] == "climb"
    with pytest.raises(ValueError, match="--strategy: 'hill' is no strategy"):
        tolvane.sweep(range(2), strategy="hill")

    gp = tolvane.sweep(range(3), attempts=2000, stages=2, strategy="gp", population=20, out=tmp_path / "gp.jsonl")
    assert ordered(tolvane.sweep(range(3), attempts=2000, stages=2, strategy="gp", population=20, jobs=3)) == ordered(gp)
    settings = json.loads((tmp_path / "gp.sweep.json").read_text())["settings"]
    assert (settings["strategy"], settings["population"], settings["tournament"], settings["crossover"]) == ("gp", 20, 4, 90)
    for options, message in [({"strategy": "gp", "population": 0}, "--population: 0 is out of range"),
                             ({"strategy": "gp", "population": 3, "tournament": 4}, "--tournament: 4 members drawn"),
                             ({"strategy": "gp", "crossover": 101}, "--crossover: 101 is out of range"),
                             ({"strategy": "climb", "tournament": 2}, "--tournament: a setting of --strategy gp")]:
        with pytest.raises(ValueError, match=message):
            tolvane.sweep(range(2), **options)


def test_frames_have_integer_columns(tmp_path):
    pandas = pytest.importorskip("pandas")
    table = tolvane.frame(tolvane.sweep([3, 4], attempts=500, stages=2))
    assert isinstance(table, pandas.DataFrame) and len(table) == 4
    for column in ["seed", "stage", "attempt", "attempts", "improvements", "instruction_count"]:
        assert table[column].dtype == "int64", column
    # The run's records mix kinds: columns that some lack are nullable integers.
    run = tolvane.run(seed=1, attempts=500, stages=2, report=tmp_path / "r.txt")
    events = tolvane.frame(run.records)
    assert str(events["stage"].dtype) == "Int64" and str(events["attempt"].dtype) == "Int64"
    assert tolvane.frame(run.stages)["seed"].dtype == "int64"


def test_frame_without_pandas_gives_the_records(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)
    records = [{"seed": 1, "stage": 5}]
    assert tolvane.frame(records) is records


@pytest.fixture
def ctrl_c_raises():
    """Python's own SIGINT handler, which raises KeyboardInterrupt, for the
    test: a process started with SIGINT ignored (a background job of a
    non-interactive shell) has none."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


def interrupt_when(condition):
    """A thread that waits, while the main thread is inside the module, until
    `condition()` holds and then sends the process SIGINT, as Ctrl-C does.
    Only a module that releases the GIL lets it run."""
    def watch():
        while not condition():
            pass
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=watch, daemon=True)
    thread.start()
    return thread


def test_ctrl_c_stops_a_run_between_texts(tmp_path, ctrl_c_raises):
    options = {"seed": 11, "attempts": 5_000_000, "stages": 1}
    report = tmp_path / "module.txt"
    interrupt_when(lambda: report.exists() and report.read_bytes().count(b"Instrucciones") >= 2)
    with pytest.raises(KeyboardInterrupt):
        tolvane.run(report=report, **options)
    done = tolvane_cli("--seed", "11", "--attempts", "5000000", "--stages", "1", "--report", tmp_path / "cli.txt")
    assert done.returncode == 0
    stopped, whole = report.read_bytes(), (tmp_path / "cli.txt").read_bytes()
    assert len(stopped) < len(whole) and whole.startswith(stopped)
    # Cut where the next text, an entry or a separator, begins.
    assert whole[len(stopped):].startswith((b"======= ", b"\n\n" + b"=" * 59))
    assert tolvane.audit(report).ok


def test_ctrl_c_stops_the_replay_of_an_audit(tmp_path, ctrl_c_raises):
    """A run of 12 stages of 2,147,483,647 attempts, stopped after its first
    entries: its replay would take hours. Ctrl-C while the audit runs (its
    worker thread is up) raises at once, with nothing written."""
    report, log = tmp_path / "r.txt", tmp_path / "r.jsonl"
    first = interrupt_when(lambda: report.exists() and report.read_bytes().count(b"Instrucciones") >= 2)
    with pytest.raises(KeyboardInterrupt):
        tolvane.run(seed=11, attempts=2147483647, report=report, log=log)
    first.join()
    threads = len(os.listdir("/proc/self/task"))
    interrupt_when(lambda: len(os.listdir("/proc/self/task")) > threads + 1)
    with pytest.raises(KeyboardInterrupt):
        tolvane.audit(report, log=log)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["r.jsonl", "r.txt"]


def test_ctrl_c_stops_a_sweep_with_whole_seeds(tmp_path, ctrl_c_raises):
    out = tmp_path / "results.jsonl"
    interrupt_when(lambda: out.exists() and out.stat().st_size > 0)
    with pytest.raises(KeyboardInterrupt):
        tolvane.sweep("0-9999", jobs=2, attempts=20000, stages=2, out=out)
    records = tolvane.read_sweep(out)
    assert records and len(records) % 2 == 0
    assert tolvane._core.sweep_file_length(str(out)) == out.stat().st_size  # nothing cut off
    assert len(records) == len(out.read_bytes().splitlines())


@pytest.mark.parametrize("options", [
    {"attempts": 0},
    {"seed": "x"},
    {"stages": 13},
    {"seed": [1, 2]},
    {"inputs": "1,2,"},
    {"step_limit": "-5"},
    {"stages": 1.5},
    {"stop_at": 1e6},
    {"generation": {"if": 30, "nothing": 1}},
    {"no_such_option": 1},
])
def test_bad_options_raise_value_error_with_the_command_lines_words(tmp_path, options):
    with pytest.raises(ValueError) as raised:
        tolvane.run(report=tmp_path / "r.txt", **options)
    done = tolvane_cli(*tolvane._words(options), "--report", tmp_path / "cli.txt")
    assert done.returncode == 2
    assert "tolvane: " + str(raised.value) + "\n" == done.stderr.decode()
    assert not (tmp_path / "r.txt").exists()


@pytest.mark.parametrize("call, words", [
    (lambda: tolvane.sweep("5-1"), ["sweep", "--seeds", "5-1", "--out", "x.jsonl"]),
    (lambda: tolvane.sweep("0-3", shard=(4, 4)), ["sweep", "--seeds", "0-3", "--shard", "4/4", "--out", "x.jsonl"]),
    (lambda: tolvane.read_report("/etc/hostname"), ["export", "/etc/hostname", "--format", "jsonl"]),
    (lambda: tolvane.audit("/etc/hostname"), ["audit", "/etc/hostname"]),
    (lambda: tolvane.evaluate("/etc/hostname"), ["evaluate", "/etc/hostname", "--format", "jsonl"]),
])
def test_bad_verb_arguments_raise_value_error_with_the_command_lines_words(tmp_path, call, words):
    with pytest.raises(ValueError) as raised:
        call()
    done = tolvane_cli(*words, cwd=tmp_path)
    assert done.returncode == 2
    assert "tolvane: " + str(raised.value) + "\n" == done.stderr.decode()


@pytest.mark.parametrize("options", [{"attempts": True}, {"seed": [1, "2"]}, {"progress": 1},
                                     {"report": 3.0}, {"generation": {"if": "30"}}, {"seed": {1}}])
def test_values_of_the_wrong_type_raise_type_error(tmp_path, options):
    with pytest.raises(TypeError):
        tolvane.run(**{"report": tmp_path / "r.txt", **options})


def test_files_that_cannot_be_read_or_written_raise_os_error(tmp_path):
    (tmp_path / "file").write_text("")
    unwritable = tmp_path / "file" / "r.txt"  # its folder would be a file
    with pytest.raises(OSError) as raised:
        tolvane.run(seed=1, report=unwritable)
    done = tolvane_cli("--seed", "1", "--report", unwritable)
    assert done.returncode == 1 and "tolvane: " + str(raised.value) + "\n" == done.stderr.decode()
    for call in [tolvane.read_report, tolvane.read_sweep, tolvane.audit, tolvane.summary, tolvane.evaluate]:
        with pytest.raises(OSError):
            call(tmp_path / "missing.txt")
    with pytest.raises(OSError):
        tolvane.sweep("0-1", out=tmp_path / "file" / "out.jsonl")


def test_a_log_that_is_the_report_raises_value_error(tmp_path):
    report = tmp_path / "r.txt"
    with pytest.raises(ValueError) as raised:
        tolvane.run(seed=1, report=report, log=report)
    done = tolvane_cli("--seed", "1", "--report", report, "--log", report)
    assert done.returncode == 2 and "tolvane: " + str(raised.value) + "\n" == done.stderr.decode()


def test_read_sweep_refuses_what_is_no_sweep(tmp_path):
    report = tmp_path / "r.txt"
    tolvane.run(seed=1, attempts=100, stages=1, report=report)
    with pytest.raises(ValueError, match="r.txt"):
        tolvane.read_sweep(report)


def test_read_sweep_reads_results_of_the_older_layout(tmp_path):
    # The same sweep in both layouts: the older one's records as the file
    # holds them, the same stages, scores and programs.
    older = tolvane.read_sweep(SOURCE_DIR / "tests" / "fixtures" / "older-results" / "results.jsonl")
    today = tolvane.sweep(range(4), jobs=1, attempts=3000, stages=4)
    assert [(r["seed"], r["stage"], r["score"]) for r in older] == \
        [(r["seed"], r["stage"], r["score"]) for r in today]
    for old, new in zip(older, today):
        assert old["format_version"] == 1 and new["format_version"] == 2
        assert [i["text"] for i in old["instructions"]] == new["listing"]
        assert all(f"{k}: {text}\n" in old["listing"] for k, text in enumerate(new["listing"], 1))


def test_audit_finds_a_changed_score(tmp_path):
    report = tmp_path / "r.txt"
    run = tolvane.run(seed=3, attempts=3000, stages=2, report=report)
    assert tolvane.audit(report).ok
    entry = tolvane.read_report(report)[-1]
    text = report.read_bytes().replace(f"[{entry['score_text']}]".encode(), b"[0.000001]")
    report.write_bytes(text)
    found = tolvane.audit(report)
    assert not found.ok and run.improvements
    assert [f["line"] for f in found.findings] == [entry["line"] + 1]
    assert found.text == tolvane_cli("audit", report).stdout.decode()
    assert found.findings == json_lines_of(tolvane_cli("audit", report, "--format", "jsonl").stdout)


def test_audit_replays_a_run_from_its_log(tmp_path):
    report, log = tmp_path / "r.txt", tmp_path / "r.jsonl"
    tolvane.run(seed=3, attempts=3000, stages=2, report=report, log=log)
    assert tolvane.audit(report, log=log).ok
    # A raised attempts count re-scores the same: only the replay sees it.
    report.write_bytes(report.read_bytes().replace(b"Intentos: 3000", b"Intentos: 3001"))
    assert tolvane.audit(report).ok
    found = tolvane.audit(report, log=log)
    assert not found.ok and [f["line"] for f in found.findings] == [4]
    assert found.text == tolvane_cli("audit", report, "--log", log).stdout.decode()


def json_lines_of(data):
    return [json.loads(line) for line in data.splitlines()]


def test_summary_gives_a_record_per_stage_of_each_run(tmp_path):
    report = tmp_path / "r.txt"
    first = tolvane.run(seed=3, attempts=2000, stages=2, report=report)
    tolvane.run(seed=4, attempts=2000, stages=3, report=report)
    stages = tolvane.summary(report)
    assert [(s["run"], s["stage"]) for s in stages] == [(1, 5), (1, 10), (2, 5), (2, 10), (2, 15)]
    assert [s["score"] for s in tolvane.summary(report, run=1)] == [s["score"] for s in first.stages]
    # The records are the command line's, in their order and with its types.
    done = tolvane_cli("summary", report, "--run", "2", "--format", "jsonl")
    assert tolvane.summary(report, run=2) == json_lines_of(done.stdout)
    assert tolvane.summary(report) == json_lines_of(tolvane_cli("summary", report, "--format", "jsonl").stdout)
    for run, error in [(3, ValueError), (0, ValueError), ("1", TypeError), (True, TypeError)]:
        with pytest.raises(error) as raised:
            tolvane.summary(report, run=run)
        if error is ValueError:
            done = tolvane_cli("summary", report, "--run", str(run))
            assert done.returncode == 2 and "tolvane: " + str(raised.value) + "\n" == done.stderr.decode()


def test_evaluate_runs_a_found_program_as_the_verb_does(tmp_path):
    report = tmp_path / "r.txt"
    run = tolvane.run(seed=3, attempts=3000, stages=2, report=report)
    rows = tolvane.evaluate(report)  # the last run's best, on the run's series
    assert [r["input"] for r in rows] == list(range(1, 14))
    assert rows[-1]["score"] == min(s["score"] for s in run.stages)
    chosen = tolvane.evaluate(report, stage=5, inputs=[-3, 0.5, 7], outputs="1,2,3", step_limit=50)
    done = tolvane_cli("evaluate", report, "--stage", "5", "--inputs=-3,0.5,7", "--outputs", "1,2,3",
                       "--step-limit", "50", "--format", "jsonl")
    records = [json.loads(line) for line in done.stdout.splitlines()]
    assert chosen == records and chosen[-1] == records[-1] and chosen[1:] == records[1:]
    assert tolvane.frame(chosen)["steps"].dtype == "int64"
    pandas = pytest.importorskip("pandas")
    # The frame made from the columns is the one the records make.
    pandas.testing.assert_frame_equal(tolvane.frame(chosen), tolvane.frame(records))
    pandas.testing.assert_frame_equal(tolvane.frame(rows), tolvane.frame(list(rows)))


def test_evaluate_refuses_bad_picks_as_the_command_line_does(tmp_path):
    report = tmp_path / "r.txt"
    tolvane.run(seed=3, attempts=1000, stages=1, report=report)
    for options, words in [({"stage": 0}, ["--stage", "0"]), ({"seed": 2**32}, ["--seed", "4294967296"]),
                           ({"step_limit": 10**9 + 1}, ["--step-limit", "1000000001"]),
                           ({"inputs": [1, 2], "outputs": [1]}, ["--inputs", "1,2", "--outputs", "1"]),
                           ({"inputs": "1..x"}, ["--inputs", "1..x"])]:
        with pytest.raises(ValueError) as raised:
            tolvane.evaluate(report, **options)
        done = tolvane_cli("evaluate", report, *words)
        assert done.returncode == 2 and "tolvane: " + str(raised.value) + "\n" == done.stderr.decode()
    for options in [{"stage": "5"}, {"line": 2.0}, {"run": True}, {"inputs": {1: 2}}, {"attempts": 5}]:
        with pytest.raises(TypeError):
            tolvane.evaluate(report, **options)


def test_formula_is_the_sympy_expression_of_the_picked_program(tmp_path):
    import sympy

    listing = tmp_path / "p.txt"
    listing.write_text("float fSerVivo(float X)\n{\nfloat W=0, Y=0, Z=0;\n\n"
                       "1: if( X > 2 ) goto 3;\n2: Y = X*3/5;\n3: Y = Y+(1/2);\n"
                       "return Y;\n}\n")
    y = tolvane.formula(listing)
    x = sympy.Symbol("X", real=True)
    assert y.free_symbols == {x}
    assert y.subs(x, 1) == sympy.Rational(11, 10)  # 3/5 + 1/2 in reals
    assert y.subs(x, 5) == sympy.Rational(1, 2)  # the jump taken: 0 + 1/2
    text = tolvane_cli("export", listing, "--format", "sympy").stdout
    scope = {}
    exec(text, scope)
    assert sympy.simplify(scope["Y"] - y) == 0
    with pytest.raises(ValueError, match="no run 2"):
        report = tmp_path / "r.txt"
        tolvane.run(seed=3, attempts=3000, stages=1, report=report)
        tolvane.formula(report, run=2)


def test_a_build_without_the_compiled_part_says_so(tmp_path):
    """A build of the executable alone has the package's __init__.py but no
    _core: the import names what is missing, not a circular import."""
    package = tmp_path / "tolvane"
    package.mkdir()
    shutil.copy(SOURCE_DIR / "src/python/__init__.py", package)
    imported = subprocess.run([sys.executable, "-c", "import tolvane"], cwd=tmp_path,
                              capture_output=True, text=True)
    assert imported.returncode == 1
    last = imported.stderr.strip().splitlines()[-1]
    assert "_core, is not built beside" in last and "circular" not in imported.stderr, imported.stderr


def test_audit_of_an_edited_score_gives_findings_as_valid_text(tmp_path):
    report, log = tmp_path / "r.txt", tmp_path / "r.jsonl"
    tolvane.run(seed=3, attempts=3000, stages=2, report=report, log=log)
    entry = tolvane.read_report(report)[-1]
    report.write_bytes(report.read_bytes().replace(f"[{entry['score_text']}]".encode(), b"[0.000001]"))
    found = tolvane.audit(report, log=log)
    assert not found.ok
    # The replay quotes the report's Latin-1 line, its byte escaped as in every message.
    assert any("Aproximaci\\xf3n: [0.000001]" in f["message"] for f in found.findings), found.findings
    assert found.text == tolvane_cli("audit", report, "--log", log).stdout.decode("utf-8")


@pytest.mark.parametrize("call", [
    lambda: tolvane.run(seed=1, attempts=100, stages=1, report="keep.txt\x00/etc/other"),
    lambda: tolvane.run(seed=1, attempts=100, stages=1, inputs="1,2,\x00", outputs="1,2,"),
    lambda: tolvane.run(seed=1, attempts=100, stages=1, log="log\x00.jsonl"),
    lambda: tolvane.sweep("0-1", attempts=100, stages=1, out="res.jsonl\x00x"),
    lambda: tolvane.sweep("0-1\x00", attempts=100, stages=1),
    lambda: tolvane.audit("r.txt\x00x"),
    lambda: tolvane.evaluate("r.txt\x00x"),
])
def test_a_nul_in_a_path_or_value_raises_value_error_before_anything_runs(tmp_path, monkeypatch, call):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="NUL"):
        call()
    assert list(tmp_path.iterdir()) == []


def test_progress_and_quiet_are_flags_of_run_and_sweep(tmp_path, capfd):
    tolvane.run(seed=1, attempts=200, stages=2, report=tmp_path / "r.txt", quiet=True)
    tolvane.sweep("0-1", attempts=200, stages=2, quiet=True)
    assert capfd.readouterr().err == ""
    tolvane.run(seed=1, attempts=200, stages=2, report=tmp_path / "p.txt", progress=True)
    assert capfd.readouterr().err.count("\n") == 2  # a line per stage
    assert len(tolvane.sweep("0-1", attempts=200, stages=2, progress=True)) == 4
    assert capfd.readouterr().err != ""


def test_a_killed_sweep_without_out_leaves_no_file(tmp_path):
    scratch, reports = tmp_path / "tmp", tmp_path / "reports"
    scratch.mkdir()
    program = f"import tolvane\ntolvane.sweep('0-99999', attempts=20000, stages=2, reports={str(reports)!r})\n"
    child = subprocess.Popen([sys.executable, "-c", program], cwd=tmp_path,
                             env={**os.environ, "TMPDIR": str(scratch), "PYTHONPATH": os.pathsep.join(sys.path)})
    while not (reports.exists() and any(reports.iterdir())):  # the sweep is under way
        assert child.poll() is None
    child.kill()
    child.wait()
    assert list(scratch.iterdir()) == [] and sorted(p.name for p in tmp_path.iterdir()) == ["reports", "tmp"]


def test_ctrl_c_of_a_sweep_without_out_keeps_its_finished_seeds(tmp_path, ctrl_c_raises):
    reports = tmp_path / "reports"
    # Once the fourth seed's report is begun, three seeds are finished (one at a time).
    interrupt_when(lambda: reports.exists() and len(list(reports.iterdir())) >= 4)
    with pytest.raises(KeyboardInterrupt) as raised:
        tolvane.sweep("0-9999", attempts=3000, stages=2, reports=reports)
    records = raised.value.records
    assert len(records) >= 6 and len(records) % 2 == 0
    seeds = sorted({r["seed"] for r in records})
    done = tolvane_cli("sweep", "--seeds", ",".join(map(str, seeds)), "--attempts", "3000", "--stages", "2",
                       "--quiet", "--out", tmp_path / "cli.jsonl")
    assert done.returncode == 0, done.stderr
    assert without_circumstances(records) == without_circumstances(json_lines(tmp_path / "cli.jsonl"))
