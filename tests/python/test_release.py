"""What a release is made of: the version that CHANGELOG and git give a build."""
import os
import re
import subprocess

import pytest

from conftest import SOURCE_DIR, EXECUTABLE


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def changelog_release():
    first = (SOURCE_DIR / "CHANGELOG").read_text().splitlines()[0]
    match = re.fullmatch(r"tolvane \((\d+\.\d+\.\d+)\) unstable; urgency=\w+", first)
    assert match, first
    return match.group(1)


def version_source(source_dir, tmp_path):
    """The version that cmake/Version.cmake makes for a tree."""
    output = tmp_path / "version.cpp"
    made = run(["cmake", f"-DSOURCE_DIR={source_dir}", "-DRELEASE=2.3.4", f"-DOUTPUT={output}",
                "-P", str(SOURCE_DIR / "cmake/Version.cmake")])
    assert made.returncode == 0, made.stderr
    return re.search(r'return "([^"]*)";', output.read_text()).group(1)


def test_version_names_the_release_and_the_commit(executable):
    version = run([str(executable), "--version"]).stdout
    commit = run(["git", "-C", str(SOURCE_DIR), "rev-parse", "--short=12", "HEAD"]).stdout.strip()
    assert re.fullmatch(re.escape(f"tolvane {changelog_release()}+{commit}") + r"(\.dirty)?\n", version)


def test_version_of_a_tree_outside_git_and_of_a_changed_clone(tmp_path):
    plain = tmp_path / "plain"
    plain.mkdir()
    assert version_source(plain, tmp_path) == "2.3.4"

    clone = tmp_path / "clone"
    clone.mkdir()
    git = ["git", "-C", str(clone), "-c", "user.name=t", "-c", "user.email=t@t.invalid"]
    (clone / "a.txt").write_text("one\n")
    for command in (["init", "-q"], ["add", "a.txt"], ["commit", "-q", "-m", "one"]):
        assert run(git + command).returncode == 0
    commit = run(git + ["rev-parse", "--short=12", "HEAD"]).stdout.strip()
    assert version_source(clone, tmp_path) == f"2.3.4+{commit}"
    (clone / "untracked.txt").write_text("not in git\n")
    assert version_source(clone, tmp_path) == f"2.3.4+{commit}"
    (clone / "a.txt").write_text("two\n")
    assert version_source(clone, tmp_path) == f"2.3.4+{commit}.dirty"


def verbs_and_options(executable):
    """The verbs that --help lists, and the options of each help ("" for the
    experiment's own)."""
    top = run([str(executable), "--help"]).stdout
    verbs = re.findall(r"^  ([a-z][a-z0-9-]*)  ", top.split("\nSubcommands")[1], re.M)
    options = {}
    for verb in [""] + verbs:
        text = run([str(executable)] + ([verb] if verb else []) + ["--help"]).stdout
        options[verb] = sorted({name for line in re.findall(r"^  (-\S+)", text, re.M)
                                for name in line.split(",")})
    return verbs, options


NOTATION = r":(INT|UINT|FLOAT|TEXT)\b|:\{| in \["


def test_help_names_values_plainly(executable):
    verbs, _ = verbs_and_options(executable)
    for verb in [""] + verbs:
        text = run([str(executable)] + ([verb] if verb else []) + ["--help"]).stdout
        assert not re.search(NOTATION, text), verb
        # A positional argument is named by its name alone.
        assert not re.search(r"^  [A-Z]+ TEXT", text, re.M), verb
    plot = run([str(executable), "plot", "--help"]).stdout
    assert re.search(r"^  --chart spread\|runtime\|success\|budget[|\s]", plot, re.M)
    top = run([str(executable), "--help"]).stdout
    assert re.search(r"^  --attempts N=100000 +Attempts per stage$", top, re.M)
    assert re.search(r"^  --jobs N=1 +Run stages", top, re.M)


def test_a_man_page_per_verb_with_every_option(executable):
    verbs, options = verbs_and_options(executable)
    assert "sweep" in verbs and "audit" in verbs
    pages = EXECUTABLE.parent / "help/man1"
    for verb in [""] + verbs:
        page = pages / (f"tolvane-{verb}.1.gz" if verb else "tolvane.1.gz")
        shown = run(["man", "--warnings", "-E", "UTF-8", "-l", str(page)],
                    env={**os.environ, "MANWIDTH": "80", "MAN_KEEP_FORMATTING": "0"})
        assert shown.returncode == 0 and shown.stderr == "", (page, shown.stderr)
        text = re.sub(r".\x08", "", shown.stdout)
        for section in ["NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "FILES", "SEE ALSO"]:
            assert re.search(rf"^{section}$", text, re.M), (page, section)
        assert not re.search(NOTATION, text), page
        flat = re.sub(r"‐\n\s*|\s+", lambda m: "" if "‐" in m.group() else " ", text)
        for option in options[verb]:
            assert option in flat, (page, option)


def complete_in_bash(*words):
    """What the bash completion offers for the last of `words`."""
    script = (f"source {EXECUTABLE.parent / 'help/completions/tolvane'}; "
              "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tolvane; printf '%s\\n' \"${COMPREPLY[@]}\"")
    return run(["bash", "-c", script, "bash", "tolvane", *words]).stdout.split()


def test_bash_completes_verbs_options_and_values(executable, tmp_path):
    verbs, options = verbs_and_options(executable)
    assert set(verbs) <= set(complete_in_bash(""))
    assert complete_in_bash("sweep-r") == ["sweep-report"]
    for verb in verbs:
        assert sorted(set(complete_in_bash(verb, "--"))) == sorted(o for o in options[verb] if o.startswith("--")), verb
    assert complete_in_bash("--st") == sorted(o for o in options[""] if o.startswith("--st"))
    assert complete_in_bash("export", "--format", "") == ["table", "csv", "jsonl", "c", "python",
                                                             "formula", "latex", "sympy"]
    assert complete_in_bash("export", "--format", "js") == ["jsonl"]
    assert complete_in_bash("sweep", "--jobs", "") == []  # a number: nothing to offer
    assert complete_in_bash("--seed", "") == []  # S|LIST names forms, not words to offer
    assert complete_in_bash("plot", "--chart", "s") == ["spread", "success"]


def complete_in_zsh(words, tmp_path):
    """What zsh's completion system offers at the end of the line `words`."""
    out = tmp_path / "matches"
    done = run(["zsh", "-f", str(SOURCE_DIR / "tests/tools/zsh_completions.zsh"),
                str(EXECUTABLE.parent / "help/completions"), str(out), words], timeout=120)
    assert done.returncode == 0, done.stderr
    return sorted(set(out.read_text().split()) - {"--done--"})


def test_zsh_completes_verbs_options_and_values(executable, tmp_path):
    verbs, options = verbs_and_options(executable)
    assert complete_in_zsh("tolvane sw", tmp_path) == ["sweep", "sweep-report", "sweep-summary"]
    assert complete_in_zsh("tolvane ", tmp_path) == sorted(verbs)
    assert complete_in_zsh("tolvane export --format ", tmp_path) == ["c", "csv", "formula", "jsonl",
                                                                    "latex", "python", "sympy",
                                                                    "table"]
    assert complete_in_zsh("tolvane plot --chart s", tmp_path) == ["spread", "success"]
    assert complete_in_zsh("tolvane sweep-summary --fo", tmp_path) == ["--format"]
    assert complete_in_zsh("tolvane --st", tmp_path) == [o for o in options[""] if o.startswith("--st")]


def test_zsh_completion_names_every_verb_and_option(executable):
    script = EXECUTABLE.parent / "help/completions/_tolvane"
    checked = run(["zsh", "-n", str(script)])
    assert checked.returncode == 0, checked.stderr
    text = script.read_text()
    verbs, options = verbs_and_options(executable)
    for verb in verbs:
        assert f"'{verb}:" in text and f"    {verb}) _arguments" in text, verb
        for option in options[verb]:
            assert f"'{option}" in text, (verb, option)
