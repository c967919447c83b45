#!/usr/bin/python3
"""Checks of the JSON that tolvane writes, against docs/schema/ (jsonschema)
and as pandas loads it with the calls docs/data-format.md gives. Prints one
line and exits 0 when the check holds, 1 otherwise."""
import json
import pathlib
import sys

import jsonschema
import numpy
import pandas

SCHEMAS = pathlib.Path(__file__).resolve().parents[2] / "docs" / "schema"


def fail(message):
    print(message)
    sys.exit(1)


def records(path):
    """The JSON objects of a JSON Lines file, or of a file of one object."""
    text = pathlib.Path(path).read_text(encoding="utf-8")
    if text and not text.endswith("\n"):
        fail(f"{path} does not end after a whole line")
    return [(number, json.loads(line)) for number, line in enumerate(text.splitlines(), 1)]


def validators():
    store = {}
    for file in SCHEMAS.glob("*.schema.json"):
        schema = json.loads(file.read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        store[schema["$id"]] = schema
    common = json.loads((SCHEMAS / "common.schema.json").read_text())
    result = {}
    for schema in store.values():
        kind = schema.get("properties", {}).get("record", {}).get("const")
        if kind is None:
            continue
        resolver = jsonschema.RefResolver(schema["$id"], schema, store=store)
        result[kind] = jsonschema.Draft202012Validator(schema, resolver=resolver)
    del common
    return result


def schemas(*paths):
    """Every line of every file validates against the schema of its kind."""
    known = validators()
    kinds = {}
    for path in paths:
        for number, record in records(path):
            kind = record.get("record")
            if kind not in known:
                fail(f"{path}:{number}: no schema for a record of kind {kind!r}")
            errors = sorted(known[kind].iter_errors(record), key=lambda e: e.path)
            if errors:
                fail(f"{path}:{number}: {kind}: {errors[0].message} at {list(errors[0].path)}")
            kinds[kind] = kinds.get(kind, 0) + 1
    if not kinds:
        fail("no records")
    print(", ".join(f"{n} {k}" for k, n in sorted(kinds.items())))


def exact(frame, path):
    """Scores are floats exactly and match their six-decimal text."""
    raw = [r["score"] for _, r in records(path)]
    if list(frame["score"]) != raw:
        fail(f"{path}: pandas' scores are not the file's doubles")
    for score, text in zip(frame["score"], frame["score_text"]):
        as_float = numpy.float32(score)
        if float(as_float) != score:
            fail(f"{path}: score {score!r} is no 32-bit float")
        if "%f" % float(as_float) != text:
            fail(f"{path}: score {score!r} prints as {'%f' % float(as_float)}, not {text}")


def integers(frame, path, columns):
    for column in columns:
        if column in frame and frame[column].dtype != numpy.int64:
            fail(f"{path}: {column} loads as {frame[column].dtype}, not int64")


def pandas_sweep(path):
    """The results of a sweep, in the documented call."""
    frame = pandas.read_json(path, lines=True, dtype=False, convert_dates=False,
                             precise_float=True)
    integers(frame, path, ["seed", "stage", "attempt", "attempts", "improvements"])
    exact(frame, path)
    for row in frame.itertuples():
        # Short trajectory scores give their floats back; the last is the best.
        scores = [numpy.float32(score) for _, score in row.trajectory]
        if row.trajectory and scores[-1] != numpy.float32(row.score):
            fail(f"{path}: seed {row.seed} stage {row.stage}: the trajectory ends at "
                 f"{row.trajectory[-1]}, not at {row.score}")
        if any(not a > b for a, b in zip(scores, scores[1:])):
            fail(f"{path}: seed {row.seed} stage {row.stage}: scores that do not fall")
        if (not all(isinstance(text, str) for text in row.listing)
                or len(row.listing) != row.instruction_count):
            fail(f"{path}: seed {row.seed} stage {row.stage}: the listing is not "
                 f"{row.instruction_count} instruction texts")
    print(f"{len(frame)} rows, {frame['seed'].nunique()} seeds")


def pandas_export(jsonl_path, csv_path):
    """An export as JSON Lines and as CSV: the same table."""
    frame = pandas.read_json(jsonl_path, lines=True, dtype=False, convert_dates=False,
                             precise_float=True)
    table = pandas.read_csv(csv_path, dtype={"score_text": str})
    if table["score"].dtype != numpy.float64:
        fail(f"{csv_path}: score loads as {table['score'].dtype}")
    integers(frame, jsonl_path, ["run", "seed", "stage", "attempt", "line", "instruction_count"])
    integers(table, csv_path, ["run", "seed", "stage", "attempt", "line", "instruction_count"])
    exact(frame, jsonl_path)
    columns = [c for c in table.columns]
    if columns != [c for c in frame.columns if c not in ("record", "format_version",
                                                         "instructions")]:
        fail(f"the CSV's columns {columns} are not the JSON Lines fields")
    if list(table["score"]) != list(frame["score"]):
        fail("the CSV's scores are not the JSON Lines' scores")
    print(f"{len(frame)} rows alike")


def pandas_table(path):
    """Any other JSON Lines output, in the documented call: one row per record."""
    frame = pandas.read_json(path, lines=True, dtype=False, convert_dates=False,
                             precise_float=True)
    integers(frame, path, ["seed", "stage", "attempt", "seeds", "best_seed", "run"])
    for column in ("score", "min", "max", "best_score", "median"):
        if column in frame and frame[column].dtype != numpy.float64:
            fail(f"{path}: {column} loads as {frame[column].dtype}")
    print(f"{len(frame)} rows")


def pandas_log(path):
    """The run log, in the documented call with nullable integers."""
    frame = pandas.read_json(path, lines=True, convert_dates=False, precise_float=True,
                             dtype={"seed": "Int64", "stage": "Int64", "attempt": "Int64",
                                    "score_text": str})
    for column in ("seed", "stage", "attempt"):
        if str(frame[column].dtype) != "Int64":
            fail(f"{path}: {column} loads as {frame[column].dtype}")
    print(f"{len(frame)} records")


if __name__ == "__main__":
    checks = {"schemas": schemas, "pandas-sweep": pandas_sweep, "pandas-export": pandas_export,
              "pandas-log": pandas_log, "pandas-table": pandas_table}
    checks[sys.argv[1]](*sys.argv[2:])
