"""sweep-summary's table and the study page show each stage's best program
simplified, with its formula: the same texts as `simplify` and
`export --format formula` give for that seed and stage."""
import html
import re
import subprocess

from conftest import EXECUTABLE


def cli(*words, cwd):
    done = subprocess.run([str(EXECUTABLE), *map(str, words)], capture_output=True, cwd=cwd)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode("latin-1")


def test_table_and_page_show_each_best_simplified_with_its_formula(tmp_path):
    cli("sweep", "--seeds", "0-5", "--attempts", "3000", "--quiet", "-o", "r.jsonl", cwd=tmp_path)
    table = cli("sweep-summary", "r.jsonl", "--format", "table", cwd=tmp_path)
    cli("sweep-report", "r.jsonl", "-o", "page.html", cwd=tmp_path)
    page = (tmp_path / "page.html").read_text("utf-8")
    bests = re.findall(r"^stage (\d+): best seed (\d+), score", table, re.M)
    assert [int(size) for size, _ in bests] == list(range(5, 65, 5))
    shown = table[table.index("\nstage 5: best seed"):].split("\nstage ")[1:]
    assert len(shown) == 12
    simplified_somewhere = False
    for (size, seed), block in zip(bests, shown):
        cli("simplify", "r.jsonl", "--seed", seed, "--stage", size, "-o", "e.txt", cwd=tmp_path)
        simplified = (tmp_path / "e.txt").read_text("latin-1")
        formula = "".join(line for line in cli("export", "e.txt", "--format", "formula",
                                                cwd=tmp_path).splitlines(keepends=True)
                          if not line.startswith("#"))
        assert formula.startswith("Y = ")
        heading = "its Y in real numbers (float32 rounding and penalties can differ):\n"
        listing = block[block.index("\n") + 1:block.index("simplified")]
        assert listing.startswith("float fSerVivo") and listing.endswith("}\n")
        if simplified == listing:
            assert "\nsimplified: the same program\n" + heading in "\n" + block, (size, block)
        else:
            simplified_somewhere = True
            assert "simplified:\n" + simplified + heading in block, (size, block)
            assert html.escape(simplified, quote=False) in page, (size, simplified)
        assert block.endswith(heading + formula), (size, block)
        # The page: the same texts, escaped for HTML.
        assert html.escape(formula, quote=False) in page, (size, formula)
    assert simplified_somewhere  # small programs of few attempts keep removable code
    assert page.count("<p>Its Y in real numbers") == 12
    # The CSV keeps its columns: no program text beyond the listing it had.
    csv = cli("sweep-summary", "r.jsonl", "--format", "csv", cwd=tmp_path)
    assert "real numbers" not in csv
