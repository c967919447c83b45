#!/usr/bin/python3
"""Runs the commands of README.md's code blocks, as written, in a scratch
folder where build/release/tolvane and tolvane are the given binary. A block
of commands runs as one bash script (set -e); in a block of a terminal's
transcript only the lines after "$ " run. Blocks of building, installing,
benchmarks and the cluster are named below and left to .ci/run; any other
block must run and exit 0. Prints one line per block; exits 1 on the first
that fails."""
import os
import pathlib
import subprocess
import sys

# First words of commands that this check does not run, and why.
NOT_RUN = {
    "scripts/": "builds, tests and analysis: .ci/run runs them",
    "cmake": "a build: .ci/run builds",
    "(cd": "packaging: the install test packages",
    "apt-get": "installs into the system",
    "bench/": "benchmarks",
    "build/bench/": "benchmarks",
    "mkdir -p runs/big": "a Slurm cluster (scripts/slurm-test)",
}


def blocks(text):
    """The indented code blocks of a Markdown text, as (line, lines)."""
    found, current, start = [], [], 0
    lines = text.split("\n")
    for number, line in enumerate(lines, 1):
        if line.startswith("    ") and (current or lines[number - 2].strip() == ""):
            if not current:
                start = number
            current.append(line[4:])
            continue
        if current:
            found.append((start, current))
            current = []
    return found


# First words of the commands a block of commands starts with; any other
# block shows text (a record, a listing, a program's output).
COMMANDS = ("build/release/tolvane", "tolvane ", "scripts/", "cmake", "(cd", "apt-get",
            "bench/", "build/bench/", "mkdir", "python3", "cmp", "seeds=", "gcc", "./")


def commands(block):
    """The shell text of a block, or None when it is no block of commands."""
    if any(line.startswith("$ ") for line in block):
        return "\n".join(line[2:] for line in block if line.startswith("$ "))
    if not block[0].startswith(COMMANDS):
        return None
    return "\n".join(block)


def main(readme, binary, folder):
    folder = pathlib.Path(folder)
    (folder / "build" / "release").mkdir(parents=True, exist_ok=True)
    (folder / "bin").mkdir(exist_ok=True)
    for link in (folder / "build" / "release" / "tolvane", folder / "bin" / "tolvane"):
        if not link.exists():
            link.symlink_to(binary)
    environment = dict(os.environ, PATH=f"{folder / 'bin'}:/usr/bin:/bin")
    ran = 0
    for line, block in blocks(pathlib.Path(readme).read_text(encoding="utf-8")):
        script = commands(block)
        if script is None:
            continue
        reason = next((why for word, why in NOT_RUN.items() if script.startswith(word)), None)
        if reason is not None:
            # "build it && run it": the run is checked here.
            at = script.find("&& build/release/tolvane")
            if at < 0:
                print(f"README.md:{line}: not run ({reason})")
                continue
            script = script[at + 3:]
        done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=folder,
                              env=environment, capture_output=True, text=True, errors="replace",
                              timeout=600)
        if done.returncode != 0:
            print(f"README.md:{line}: exit {done.returncode}: {script!r}: "
                  f"{done.stderr.strip().splitlines()[-1:] or ''}")
            sys.exit(1)
        print(f"README.md:{line}: ran")
        ran += 1
    print(f"{ran} blocks ran")


if __name__ == "__main__":
    main(*sys.argv[1:])
