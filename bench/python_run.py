#!/usr/bin/python3
"""Times the experiment through the Python module against the executable.

Each round runs `tolvane --seed S ARGS...` and a Python process that imports
tolvane and calls tolvane.run(seed=S, ...) with the same options, in a scratch
folder with a fresh report, in an order that alternates between rounds so
that a change in the machine's load falls on both alike. Prints the median and
fastest wall time of each: the executable's whole process, the module's call
(and its whole process, with Python's start and the import), and checks that
both wrote the same report.

    bench/python_run.py [--build build/release] [--runs 5] [--seed 0] [-- --jobs 4 ...]
"""
import argparse
import hashlib
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]

MODULE_RUN = """
import sys, time
sys.path.insert(0, sys.argv[1])
import tolvane
options = {}
words = sys.argv[3:]
for i in range(0, len(words), 2):
    options[words[i].lstrip("-").replace("-", "_")] = int(words[i + 1])
start = time.perf_counter()
tolvane.run(seed=int(sys.argv[2]), report="Simular.txt", **options)
print(time.perf_counter() - start)
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("arguments", nargs="*", help="numeric options of both, as --jobs 4")
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    executable = build / "tolvane"
    times = {"executable": [], "module call": [], "module process": []}
    digests = set()
    with tempfile.TemporaryDirectory(prefix="tolvane-bench-") as scratch:
        folder = pathlib.Path(scratch)
        for round_number in range(args.runs):
            order = ["executable", "module"] if round_number % 2 == 0 else ["module", "executable"]
            for which in order:
                report = folder / "Simular.txt"
                report.unlink(missing_ok=True)
                start = time.perf_counter()
                if which == "executable":
                    subprocess.run([str(executable), "--seed", str(args.seed), *args.arguments],
                                   cwd=folder, check=True)
                    times["executable"].append(time.perf_counter() - start)
                else:
                    done = subprocess.run([sys.executable, "-c", MODULE_RUN, str(build / "python"),
                                           str(args.seed), *args.arguments],
                                          cwd=folder, check=True, capture_output=True, text=True)
                    times["module process"].append(time.perf_counter() - start)
                    times["module call"].append(float(done.stdout))
                digests.add(hashlib.sha256(report.read_bytes()).hexdigest())
    for name, values in times.items():
        print(f"{name:15} median {statistics.median(values):.3f} s  fastest {min(values):.3f} s"
              f"  ({len(values)} runs)")
    print("reports:", "identical" if len(digests) == 1 else "DIFFERENT", next(iter(digests))[:16])
    return 0 if len(digests) == 1 else 1


if __name__ == "__main__":
    sys.exit(main())
