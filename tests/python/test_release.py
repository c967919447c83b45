"""What a release is made of: the version that CHANGELOG and git give a build."""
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
