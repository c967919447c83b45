"""The README's Python example runs as it stands."""
import contextlib
import io
import re

from conftest import SOURCE_DIR


def test_readme_python_example_runs(tmp_path, monkeypatch):
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = readme.split("## From Python", 1)[1]
    (code,) = re.findall(r"```python\n(.*?)```", section.split("\n## ", 1)[0], re.S)
    monkeypatch.chdir(tmp_path)
    shown = io.StringIO()
    with contextlib.redirect_stdout(shown):
        exec(compile(code, "README.md", "exec"), {})
    assert (tmp_path / "seed42.txt").exists()
    assert "re-scored exactly" in shown.getvalue()
    # The sweep's best program, one instruction text a line.
    assert re.search(r"seed \d+, stage \d+:\n(?:(?:if\( [WXYZ] |[WXYZ] = ).*;\n)+", shown.getvalue())
