"""Hostile arguments into every function of the module, drawn at random from
a fixed seed: each call either works or raises TypeError, ValueError or
OSError with a one-line message, and the interpreter never crashes. The calls
run in a child Python so that a crash of the compiled part shows as its exit
status instead of taking the test run down."""
import json
import subprocess
import sys
import textwrap

import pytest

from conftest import BUILD_DIR

# The child: draws `count` calls from `seed`, makes each in a fresh folder
# (every file a call may write lands there), and prints one JSON line per call.
CHILD = textwrap.dedent(r"""
    import json, math, os, pathlib, random, sys, tempfile
    sys.path.insert(0, sys.argv[1])
    import tolvane

    try:
        import numpy
        NUMPY = [numpy.int64(3), numpy.float32("nan"), numpy.array([1, 2]), numpy.uint8(255)]
    except ImportError:
        NUMPY = []

    # Values that are wrong in kind, range or text for some option, and a few right ones.
    # No value makes a valid run long (no large attempts, stages or step limits).
    VALUES = [True, False, -1, 0, 1, 3, 2**31, 2**63, -2**100, float("nan"), float("inf"),
              -0.0, 1e-300, 1e300, 0.5, "", " ", "-1", "--help", "--report=/dev/full",
              "1;touch PWNED", "\0", "a\0b", "\x1b[31mred", "\u00e9", "\ud800", "9" * 400,
              "1..3", "0-2", "1,,2", [], [1, "a"], [float("nan")], [1, 2, 3], (4, 5), range(3),
              {}, {"if": 30}, {"if": "x"}, {1: 2}, object(), b"bytes", bytearray(b"x"),
              pathlib.Path("p.txt"), *NUMPY]
    PATHS = ["", "\0x", "missing.txt", ".", "/nonexistent/dir/r.txt", "-rf", b"r.txt", 5,
             pathlib.Path("r.txt"), "r.txt", "s.jsonl", "\ud800.txt"]
    OPTIONS = ["seed", "attempts", "stages", "step_limit", "inputs", "outputs", "jobs",
               "generation", "stop_at", "strategy", "series", "progress", "quiet", "no_such",
               "seeds", "shard", "resume", "reports", "line", "run", "stage", "target",
               "budget", "below", "holdout_inputs", "holdout_outputs"]
    # Cheap settings every run and sweep starts from, so that a call that is
    # accepted ends at once.
    CHEAP = {"attempts": 200, "stages": 1}

    def call(draw, folder):
        name = draw.choice(["run", "sweep", "read_sweep", "read_report", "audit", "summary",
                            "evaluate", "formula", "summary_of", "compare"])
        options = {}
        for _ in range(draw.randint(1, 3)):
            options[draw.choice(OPTIONS)] = draw.choice(VALUES)
        path = draw.choice(PATHS)
        if name == "run":
            options = {**CHEAP, **options}
            for key in ("attempts", "stages", "step_limit"):
                if isinstance(options.get(key), int) and options[key] > 200:
                    options[key] = 200
            return name, lambda: tolvane.run(report=draw.choice([path, "r.txt"]), **options)
        if name == "sweep":
            options = {**CHEAP, **options}
            for key in ("attempts", "stages", "step_limit"):
                if isinstance(options.get(key), int) and options[key] > 200:
                    options[key] = 200
            seeds = draw.choice(VALUES + [range(2), "0-1"])
            if isinstance(seeds, (list, tuple, range)) and len(seeds) > 3:
                seeds = seeds[:3]
            return name, lambda: tolvane.sweep(seeds, **options)
        if name in ("read_sweep", "read_report"):
            return name, lambda: getattr(tolvane, name)(path)
        if name in ("audit", "summary", "summary_of", "compare"):
            keep = {"audit": ("log", "sweep", "seed"), "summary": ("run",),
                    "summary_of": ("below", "target", "budget", "holdout_inputs", "holdout_outputs"),
                    "compare": ("target", "budget")}[name]
            chosen = {k: v for k, v in options.items() if k in keep}
            return name, lambda: getattr(tolvane, name)(path, **chosen)
        if name == "formula":
            return name, lambda: tolvane.formula(path, **options)
        return name, lambda: tolvane.evaluate(path, **options)

    def main(seed, count):
        draw = random.Random(seed)
        home = os.getcwd()
        with tempfile.TemporaryDirectory() as top:
            # One report and one sweep that calls can read.
            os.chdir(top)
            tolvane.run(report="r.txt", seed=1, attempts=300, stages=2)
            tolvane.sweep(range(2), out="s.jsonl", attempts=300, stages=2)
            for case in range(count):
                name, make = call(draw, top)
                try:
                    make()
                    outcome, message = "ok", ""
                except (TypeError, ValueError, OSError) as error:
                    outcome, message = type(error).__name__, str(error)
                except BaseException as error:  # anything else is a fault
                    outcome, message = "fault:" + type(error).__name__, repr(error)
                print(json.dumps({"case": case, "call": name, "outcome": outcome,
                                  "message": message}), flush=True)
        os.chdir(home)

    main(int(sys.argv[2]), int(sys.argv[3]))
""")


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_hostile_arguments_raise_type_value_or_os_errors_only(tmp_path, seed):
    done = subprocess.run([sys.executable, "-c", CHILD, str(BUILD_DIR / "python"), str(seed), "150"],
                          capture_output=True, cwd=tmp_path, timeout=600)
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")[-2000:]
    results = [json.loads(line) for line in done.stdout.splitlines()]
    assert len(results) == 150
    faults = [r for r in results if r["outcome"].startswith("fault:")]
    assert not faults, faults[:5]
    for result in results:
        assert "\n" not in result["message"].strip(), result
    # The draw reaches both outcomes: some calls are accepted, most refused.
    outcomes = {r["outcome"] for r in results}
    assert "ok" in outcomes and outcomes & {"TypeError", "ValueError"}
    assert not (tmp_path / "PWNED").exists()
