"""tolvane from Python: the experiment, sweeps over seeds, the reading and
auditing of their files and the evaluation of a found program, through the
same library as the command line.

Keyword arguments are the command line's options with ``_`` for ``-``
(``step_limit=200`` is ``--step-limit 200``); a list is the comma-separated
list (``seed=[7, 7, 9]``), a dict the KEY=VALUE pairs
(``generation={"if": 30, "assign": 70}``), ``True`` gives a flag. Bad values
raise ``ValueError`` with the command line's one-line message, a value of the
wrong type ``TypeError``, a file that cannot be read or written ``OSError``.
Ctrl-C stops a run, a sweep or an audit's replay between texts as the
command line does and raises ``KeyboardInterrupt``; the GIL is released while
the search runs.

Records are dicts with the field names of the data format (the run log's
records for a run, the sweep file's for a sweep); ``frame(records)`` makes a
pandas DataFrame of them where pandas is installed.
"""
import array
import decimal
import json
import math
import numbers
import os
from collections.abc import Sequence

try:
    from . import _core
except ImportError as error:
    if error.name not in (__name__, __name__ + "._core"):
        raise
    # Without this, Python reports an import of a partly initialised module.
    raise ImportError("tolvane: the module's compiled part, _core, is not built beside "
                      f"{__file__} (cmake --build --preset release builds it)") from None

__version__ = _core.version
__all__ = ["run", "sweep", "read_report", "read_sweep", "audit", "summary", "evaluate", "formula",
           "frame", "summary_of", "compare", "Run", "Audit", "Evaluation"]

# Columns that hold whole numbers in every record that has them.
_INTEGER_COLUMNS = ("run", "seed", "stage", "attempt", "attempts", "improvements",
                    "instruction_count", "line", "entries", "steps")


# Options whose value is a path, and options whose value is KEY=VALUE pairs.
_PATH_OPTIONS = ("report", "log", "out", "reports", "series", "output")
_PAIR_OPTIONS = ("generation",)


def _number_text(value):
    if isinstance(value, numbers.Integral):
        return str(int(value))  # numpy's integers too
    value = float(value)
    text = repr(value)
    if isinstance(value, float) and "e" in text:
        text = format(decimal.Decimal(value), "f")  # the command line takes no exponent
    return text


def _is_number(value):
    # numbers.Real: Python's and numpy's integers and floats alike.
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _check_text(name, text):
    """Refuses a text that the command line could not carry: a NUL ends a C
    string, and a lone surrogate is no character UTF-8 can write."""
    if "\0" in text:
        raise ValueError(f"{name}: {text!r} holds a NUL character")
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(f"{name}: {text!r} is not valid text (a lone surrogate)") from None


def _words(options, flags=()):
    """The command line's words for keyword arguments."""
    words = []
    for name, value in options.items():
        if value is None:
            continue
        option = "--" + name.replace("_", "-")
        kind = type(value).__name__
        if name in flags:
            if not isinstance(value, bool):
                raise TypeError(f"{name}: expected True or False, not {kind}")
            if value:
                words.append(option)
            continue
        if name in _PATH_OPTIONS:
            if not isinstance(value, (str, os.PathLike)):
                raise TypeError(f"{name}: expected a path, not {kind}")
            text = os.fspath(value)
        elif isinstance(value, str):
            text = value
        elif _is_number(value):
            text = _number_text(value)
        elif name in _PAIR_OPTIONS and isinstance(value, dict):
            if not all(isinstance(key, str) and _is_number(item) for key, item in value.items()):
                raise TypeError(f"{name}: expected a dict of names to numbers")
            text = ",".join(f"{key}={_number_text(item)}" for key, item in value.items())
        elif isinstance(value, (list, tuple, range)):
            if not all(_is_number(item) for item in value):
                raise TypeError(f"{name}: expected a list of numbers")
            text = ",".join(_number_text(item) for item in value)
        else:
            raise TypeError(f"{name}: expected a number, a text or a list of numbers, not {kind}")
        _check_text(name, text)
        # After "=", so that a value starting with "-" stays a value.
        words.append(f"{option}={text}")
    return words


def _message(messages):
    text = messages.decode("utf-8", "replace").strip()
    return text[len("tolvane: "):] if text.startswith("tolvane: ") else text


def _raise_for(status, messages, failures=(1, 2)):
    """Raises ValueError (bad input) or OSError for a failed verb's status."""
    if status == 2 and 2 in failures:
        raise ValueError(_message(messages))
    if status != 0 and status in failures:
        raise OSError(_message(messages))


def _verb(words, failures=(1, 2)):
    """Runs a verb; a failure raises ValueError (bad input) or OSError."""
    status, output, messages = _core.run_verb(words)
    _raise_for(status, messages, failures)
    return status, output, messages


def _kind(record):
    return record.get("record")


def _json_lines(data):
    return [json.loads(line) for line in data.decode("utf-8").splitlines() if line]


def _read_lines(path, start=0, length=None):
    with open(path, "rb") as file:
        file.seek(start)
        return _json_lines(file.read() if length is None else file.read(length - start))


class Run:
    """A finished run: its report's path and its events, as the run log
    records them."""

    def __init__(self, report, records):
        self.report = report
        self.records = records

    @property
    def stages(self):
        """One record per stage: its seed, best score and the attempt of it,
        attempts, improvements and time."""
        return [r for r in self.records if _kind(r) == "stage_end"]

    @property
    def improvements(self):
        """One record per entry of the report, in report order."""
        return [r for r in self.records if _kind(r) == "improvement"]

    def __repr__(self):
        return f"Run(report={self.report!r}, stages={len(self.stages)}, improvements={len(self.improvements)})"


def run(*, report="Simular.txt", log=None, **options):
    """Runs the experiment, appending to ``report`` exactly what ``tolvane``
    with the same options writes: ``seed`` (one, or one per stage),
    ``attempts``, ``stages``, ``step_limit``, ``inputs``, ``outputs``,
    ``jobs``, ``progress``, ``strategy`` (with ``population``, ``tournament`` and
    ``crossover`` for ``"gp"``) and every other option of the command line. The
    events are also appended to ``log`` when given. Returns a Run."""
    words = _words({"report": report, "log": log, **options}, flags=("progress", "quiet"))
    if log is None:
        done = _core.run_experiment(words)
        return Run(os.fspath(report), [json.loads(line) for line in done["records"]])
    start = os.path.getsize(log) if os.path.exists(log) else 0
    _core.run_experiment(words)
    return Run(os.fspath(report), _read_lines(log, start))


def _seed_text(seeds):
    if isinstance(seeds, range) and seeds.step == 1 and len(seeds) > 0:
        return f"{seeds.start}-{seeds.stop - 1}"
    return seeds


def sweep(seeds, *, out=None, **options):
    """Runs the experiment for every seed of ``seeds`` (a list or range of
    ints, or a text such as ``"0-99,500"``) as ``tolvane sweep`` does:
    ``jobs`` seeds at once on threads, ``shard``, ``resume``, ``reports`` and
    the experiment's options; ``progress=True`` shows its progress on stderr.
    The results go to ``out`` when given, else they are kept in memory only
    (no file is made). Returns the sweep file's stage records, one per seed
    and stage. Stopped by Ctrl-C, it raises ``KeyboardInterrupt`` whose
    ``records`` are those of the seeds finished before the stop when there is
    no ``out`` (the file ``out`` keeps them, for ``resume=True``)."""
    if isinstance(options.get("shard"), tuple):
        options["shard"] = "/".join(str(part) for part in options["shard"])
    flags = ("resume", "progress", "quiet")
    quiet = [] if options.get("progress") or options.get("quiet") else ["--quiet"]
    if out is None:
        if options.get("resume"):
            raise ValueError("resume: a sweep without out holds nothing to resume")
        words = quiet + _words({"seeds": _seed_text(seeds), **options}, flags=flags)
        try:
            status, records, messages = _core.run_sweep(words, bool(options.get("progress")))
        except KeyboardInterrupt as stop:
            stop.records = [r for r in _json_lines(getattr(stop, "sweep_records", b""))
                            if _kind(r) == "stage"]
            raise
        _raise_for(status, messages)
        return [r for r in _json_lines(records) if _kind(r) == "stage"]
    words = ["sweep"] + quiet + _words({"seeds": _seed_text(seeds), "out": out, **options},
                                       flags=flags)
    _verb(words)
    return read_sweep(out)


def read_sweep(path):
    """The stage records of a sweep's results file (its whole seeds; a seed
    cut off at the end by a kill is left out). A file that is no sweep's
    results raises ValueError."""
    (path,) = _readable([path])
    length = _core.sweep_file_length(path)
    return [r for r in _read_lines(path, 0, length) if _kind(r) == "stage"]


def read_report(path):
    """One record per entry of a report (``tolvane export --format jsonl``):
    its run, stage, attempt, score, instructions and listing. A file that is
    no report raises ValueError."""
    (path,) = _readable([path])
    _, output, _ = _verb(["export", path, "--format", "jsonl"])
    return _json_lines(output)


class Audit:
    """What ``tolvane audit`` found: ``ok`` when everything holds, the
    ``findings`` (report, line and message of each mismatch) and its
    ``text``."""

    def __init__(self, ok, findings, text):
        self.ok = ok
        self.findings = findings
        self.text = text

    def __bool__(self):
        return self.ok

    def __repr__(self):
        return f"Audit(ok={self.ok}, findings={len(self.findings)})"


def _readable(paths):
    paths = [os.fspath(path) for path in paths]
    for path in paths:
        if isinstance(path, str):
            _check_text("path", path)
        open(path, "rb").close()  # OSError when it cannot be read
    return paths


def audit(*paths, log=None, sweep=None, seed=None):
    """Re-scores every entry of the reports and checks that they hold
    together, as ``tolvane audit`` does: its ``finding`` records and its
    text. With ``log`` (the run log) or ``sweep`` (a sweep's results, and
    ``seed`` for a report not named seed-S.txt), the reports' runs are made
    again and compared byte for byte. A file that is no report raises
    ValueError."""
    paths = _readable(paths)
    if sweep is not None:
        if not isinstance(sweep, (str, os.PathLike)):
            raise TypeError(f"sweep: expected a path, not {type(sweep).__name__}")
        sweep = os.fspath(sweep)
    words = ["audit", *paths, *_words({"log": log, "sweep": sweep, "seed": seed})]
    status, output, _ = _verb(words, failures=(2,))
    _, findings, _ = _verb([*words, "--format", "jsonl"], failures=(2,))
    return Audit(status == 0, _json_lines(findings), output.decode("utf-8"))


def summary(*paths, run=None):
    """One ``run_stage`` record per stage of each run of the reports (or of
    run ``run`` only), as ``tolvane summary --format jsonl`` gives them: the
    stage's entries and its best's score, attempt and instruction count."""
    paths = _readable(paths)
    return _core.summary(paths, _whole("run", run, 1, 2**31 - 1, verb="summary"))


def _whole(name, value, low, high, verb="evaluate"):
    """A whole number for the option `name` in [low, high]; None stays None."""
    if value is None:
        return None
    if not isinstance(value, numbers.Integral) or isinstance(value, bool):
        raise TypeError(f"{name}: expected a whole number, not {type(value).__name__}")
    value = int(value)
    if not low <= value <= high:
        option = "--" + name.replace("_", "-")
        raise ValueError(f"{verb}: {option}: {value} is out of range (expected {low} to {high}) "
                         f"(see tolvane {verb} --help)")
    return value


def _value_list(name, values):
    """The text of a list of values ("1..50,0.5") for `name`; None stays None."""
    if values is None:
        return None
    if isinstance(values, str):
        text = values
    elif _is_number(values):
        text = _number_text(values)
    elif isinstance(values, (list, tuple, range)):
        if not all(_is_number(item) for item in values):
            raise TypeError(f"{name}: expected a list of numbers")
        text = ",".join(_number_text(item) for item in values)
    else:
        raise TypeError(f"{name}: expected a list of numbers or a text, not {type(values).__name__}")
    _check_text(name, text)
    return text


class Evaluation(Sequence):
    """The records of ``evaluate``, one per input, kept as columns of native
    arrays: a record (a dict) is made when it is read, so that a million
    inputs take a few bytes each. Compares equal to the list of its records;
    ``frame`` makes a DataFrame from the columns."""

    def __init__(self, columns):
        self.scored = columns["scored"]
        self.origin = columns["origin"]
        self._names = columns["penalty_names"]
        self._columns = {}
        for name, kind in (("input", "f"), ("y", "f"), ("steps", "i"), ("penalty", "B"),
                           ("expected", "d"), ("error", "d"), ("score", "f")):
            values = array.array(kind)
            values.frombytes(columns[name])
            self._columns[name] = values

    def __len__(self):
        return len(self._columns["input"])

    def _record(self, i):
        c = self._columns
        # As the JSON Lines read back: a value that is not finite is null there.
        record = {"record": "evaluation", "format_version": 1, "input": _finite(c["input"][i]),
                  "y": _finite(c["y"][i]), "steps": c["steps"][i],
                  "penalty": self._names[c["penalty"][i]]}
        if self.scored:
            record["expected"] = _finite(c["expected"][i])
            record["error"] = _finite(c["error"][i])
            record["score"] = _finite(c["score"][i])
        return record

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self._record(i) for i in range(*index.indices(len(self)))]
        if index < 0:
            index += len(self)
        if not 0 <= index < len(self):
            raise IndexError("evaluation index out of range")
        return self._record(index)

    def __eq__(self, other):
        if isinstance(other, (Evaluation, list)):
            return len(self) == len(other) and all(a == b for a, b in zip(self, other))
        return NotImplemented

    def __repr__(self):
        return f"Evaluation({len(self)} inputs, scored={self.scored})"

    def _frame(self, pandas):
        """The DataFrame that the records give, made from the columns."""
        count = len(self)
        c = self._columns
        table = {"record": ["evaluation"] * count, "format_version": [1] * count}
        for name in ("input", "y"):
            table[name] = _float_column(c[name])
        table["steps"] = c["steps"]
        table["penalty"] = [self._names[code] for code in c["penalty"]]
        if self.scored:
            for name in ("expected", "error", "score"):
                table[name] = _float_column(c[name])
        return pandas.DataFrame(table)


def _finite(value):
    return value if math.isfinite(value) else None


def _float_column(values):
    """A column of float64 with NaN where the records hold null."""
    column = array.array("d", values)
    for i, value in enumerate(column):
        if not math.isfinite(value):
            column[i] = math.nan
    return column


def evaluate(program, *, line=None, run=None, stage=None, seed=None, step_limit=None, inputs=None,
             outputs=None):
    """Runs one program on inputs as ``tolvane evaluate PROGRAM`` does and
    returns one record per input (an Evaluation, a sequence of dicts held as
    columns): ``input``, ``y``, ``steps``, ``penalty``, and with outputs
    ``expected``, ``error`` and the running ``score``. ``program`` is a
    report (the entry of ``line``, or the best of ``run`` and ``stage``), a
    sweep's results (``seed``, ``stage``) or a listing file; ``inputs`` and
    ``outputs`` are lists of numbers or texts such as ``"1..50"`` (the run's
    series by default); ``step_limit`` replaces the program's own."""
    (program,) = _readable([program])
    limit = 2**31 - 1
    columns = _core.evaluate(program, _whole("line", line, 1, limit), _whole("run", run, 1, limit),
                             _whole("stage", stage, 1, limit), _whole("seed", seed, 0, 2**32 - 1),
                             _whole("step_limit", step_limit, 1, 10**9),
                             _value_list("inputs", inputs), _value_list("outputs", outputs))
    return Evaluation(columns)


def _study_words(paths, labels, options):
    words = [*_readable(paths)]
    for name, path in labels.items():
        (path,) = _readable([path])
        words += ["--label", f"{name}={path}"]
    return [*words, *_words(options)]


def summary_of(*sweeps, below=None, target=None, budget=None, holdout_inputs=None,
               holdout_outputs=None, targets=None):
    """The summary of one experiment's results files (its shards, or sweeps of
    other budgets) as ``tolvane sweep-summary --format jsonl`` gives it: one
    row per target, budget and stage size, with the CSV's columns, as a
    DataFrame (its records without pandas). ``target`` and ``budget`` take a
    number or a list; ``targets`` (a list, or a text such as ``"0..100"``)
    adds the ``target_set_`` columns of those targets taken together."""
    options = {"below": below, "target": target, "targets": targets, "budget": budget,
               "holdout_inputs": holdout_inputs, "holdout_outputs": holdout_outputs}
    words = ["sweep-summary", "--format", "jsonl", *_study_words(sweeps, {}, options)]
    _, output, _ = _verb(words)
    return frame(_json_lines(output))


def compare(*sweeps, target=None, budget=None, targets=None, **labelled):
    """The comparison of variants: the results files of ``sweeps`` grouped by
    the settings in which they differ, or the files given as ``NAME=path``
    (each a variant), as ``tolvane sweep-summary`` compares them; one row per
    variant, target, budget and stage size with the summary's columns, the
    ``variant`` and the tests (``success_p``, ``logrank_p``, ``scores_p``,
    their ``_holm`` adjustments, ``a12``; with ``targets``, the ``target_set_``
    columns), as a DataFrame."""
    words = ["sweep-summary", "--format", "jsonl",
             *_study_words(sweeps, labelled,
                           {"target": target, "targets": targets, "budget": budget})]
    _, output, _ = _verb(words)
    records = _json_lines(output)
    for record in records:
        record.setdefault("variant", "all")
    return frame(records)


def formula(program, **options):
    """The final Y of one program as a function of X, the program read in real
    numbers (``tolvane export PROGRAM --format sympy``): a SymPy expression in
    the real symbol ``X`` where sympy is installed (a ``Piecewise`` for a
    program whose path depends on X; ``nan`` where a path meets the step
    limit), else the script's text. ``program`` and the options pick it as
    for :func:`evaluate` (``line``, ``run``, ``stage``, ``seed``,
    ``step_limit``). A program of too many paths raises ValueError."""
    (program,) = _readable([program])
    _, output, _ = _verb(["export", program, "--format", "sympy", *_words(options)])
    text = output.decode("utf-8")
    try:
        import sympy  # noqa: F401 (the script imports it too)
    except ImportError:
        return text
    scope = {}
    exec(compile(text, "<formula>", "exec"), scope)
    return scope["Y"]


def frame(records):
    """A pandas DataFrame of records, with integer seed, stage, attempt and
    count columns (nullable where a record lacks one); the records themselves
    when pandas is not installed."""
    try:
        import pandas
    except ImportError:
        return records
    if isinstance(records, Evaluation):
        table = records._frame(pandas)
    else:
        table = pandas.DataFrame.from_records(records)
    for column in _INTEGER_COLUMNS:
        if column in table:
            table[column] = table[column].astype("int64" if table[column].notna().all() else "Int64")
    return table
