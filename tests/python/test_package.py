"""The Debian package made by cpack: its control data, and the installed
program, man page, Slurm scripts and module run from its files alone."""
import gzip
import os
import pathlib
import re
import shutil
import stat
import subprocess

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

PYTHON = "/usr/bin/python3"


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    out = tmp_path_factory.mktemp("package")
    made = run(["cpack", "-G", "DEB", "-B", str(out), "--config", str(BUILD_DIR / "CPackConfig.cmake")],
               cwd=BUILD_DIR)
    assert made.returncode == 0, made.stdout + made.stderr
    (deb,) = out.glob("tolvane_*.deb")
    return deb


def control(deb, field):
    return run(["dpkg-deb", "-f", str(deb), field]).stdout.strip()


def package_names(depends):
    """The package names of a Depends field, first alternative of each."""
    names = []
    for item in filter(None, (part.strip() for part in depends.split(","))):
        names.append(item.split("|")[0].split("(")[0].split(":")[0].strip())
    return names


def test_control_data(package):
    assert control(package, "Package") == "tolvane"
    # The release, without the commit that --version adds.
    assert control(package, "Version") == run([str(BUILD_DIR / "tolvane"), "--version"]).stdout.split()[1].split("+")[0]
    assert control(package, "Architecture") == run(["dpkg", "--print-architecture"]).stdout.strip()
    depends = package_names(control(package, "Depends"))
    assert {"libc6", "libstdc++6"} <= set(depends)


def test_files_where_debian_expects_them(package):
    listing = run(["dpkg-deb", "-c", str(package)]).stdout
    paths = {line.split()[-1] for line in listing.splitlines()}
    for path in ["./usr/bin/tolvane", "./usr/share/man/man1/tolvane.1.gz", "./usr/share/man/man1/tolvane-sweep.1.gz",
                 "./usr/share/bash-completion/completions/tolvane", "./usr/share/zsh/vendor-completions/_tolvane",
                 "./usr/share/tolvane/slurm/sweep.sbatch", "./usr/share/tolvane/slurm/summary.sbatch",
                 "./usr/share/doc/tolvane/README.md", "./usr/share/doc/tolvane/copyright",
                 "./usr/share/doc/tolvane/changelog.gz"]:
        assert path in paths, listing
    # Nothing of the build: no static libraries, headers or tests.
    assert not [p for p in paths if p.endswith((".a", ".hpp", "_test"))]


def test_lintian_finds_nothing_but_the_placeholder_maintainer(package):
    """No error or warning, pedantic tags included, but the default
    maintainer's address (the packager sets TOLVANE_MAINTAINER)."""
    checked = run(["lintian", "--pedantic", "--no-tag-display-limit", str(package)])
    assert checked.returncode in (0, 1, 2), checked.stderr  # 2: tags at or above the fail level
    tags = [line for line in checked.stdout.splitlines() if line[:2] in ("E:", "W:", "P:")]
    allowed = ["E: tolvane: bogus-mail-host Maintainer tolvane@localhost"]
    if control(package, "Maintainer") != "tolvane developers <tolvane@localhost>":
        allowed = []
    assert [tag for tag in tags if tag not in allowed] == [], checked.stdout


def test_package_is_hardened(package, tmp_path):
    """The executable and the module: relocations bound at load and read-only,
    the stack protector and fortified libc calls."""
    root = tmp_path / "root"
    assert run(["dpkg", "-x", str(package), str(root)]).returncode == 0
    (module,) = (root / "usr/lib/python3/dist-packages/tolvane").glob("_core*.so")
    for binary in [root / "usr/bin/tolvane", module]:
        dynamic = run(["readelf", "-d", "-W", str(binary)]).stdout
        assert "BIND_NOW" in dynamic or "FLAGS_1" in dynamic and " NOW" in dynamic, (binary, dynamic)
        assert "GNU_RELRO" in run(["readelf", "-l", "-W", str(binary)]).stdout, binary
        symbols = run(["readelf", "--dyn-syms", "-W", str(binary)]).stdout
        assert "__stack_chk_fail" in symbols, binary
        assert any(word.endswith("_chk") or "_chk@" in word for word in symbols.split()
                   if word.startswith("__") and word != "__stack_chk_fail"), binary


def test_two_packages_are_the_same_bytes(package, tmp_path):
    """cpack again, later: the same bytes, with the release's time as every
    file's; SOURCE_DATE_EPOCH, where set, is the time instead."""
    again = run(["cpack", "-G", "DEB", "-B", str(tmp_path), "--config", str(BUILD_DIR / "CPackConfig.cmake")],
                cwd=BUILD_DIR)
    assert again.returncode == 0, again.stdout + again.stderr
    (second,) = tmp_path.glob("tolvane_*.deb")
    assert second.read_bytes() == package.read_bytes()

    epoch = tmp_path / "epoch"
    made = run(["cpack", "-G", "DEB", "-B", str(epoch), "--config", str(BUILD_DIR / "CPackConfig.cmake")],
               cwd=BUILD_DIR, env={**os.environ, "SOURCE_DATE_EPOCH": "1700000000"})
    assert made.returncode == 0, made.stdout + made.stderr
    (dated,) = epoch.glob("tolvane_*.deb")
    times = {line.split()[3] + " " + line.split()[4]
             for line in run(["dpkg-deb", "-c", str(dated)], env={**os.environ, "TZ": "UTC"}).stdout.splitlines()}
    assert times == {"2023-11-14 22:13"}


def test_installed_files_run(package, tmp_path):
    """dpkg -x into a temporary root; everything runs from there, in a folder
    outside the source tree."""
    root = tmp_path / "root"
    assert run(["dpkg", "-x", str(package), str(root)]).returncode == 0
    tolvane = root / "usr/bin/tolvane"
    work = tmp_path / "work"
    work.mkdir()

    version = run([str(tolvane), "--version"], cwd=work)
    assert version.returncode == 0 and version.stdout.startswith("tolvane ")

    # The default experiment, with no options, then a verb on its report.
    default = run([str(tolvane)], cwd=work)
    assert (default.returncode, default.stdout, default.stderr) == (0, "", "")
    audit = run([str(tolvane), "audit", "Simular.txt"], cwd=work)
    assert audit.returncode == 0, audit.stdout + audit.stderr
    assert "1 runs," in audit.stdout or "1 run," in audit.stdout

    # `man tolvane` finds the page under the installed prefix; it is --help's.
    page = run(["man", "-P", "cat", "tolvane"], env={**os.environ, "MANPATH": str(root / "usr/share/man")})
    assert page.returncode == 0, page.stderr
    assert "--step-limit" in page.stdout and "sweep.sbatch" in page.stdout
    gzip.decompress((root / "usr/share/man/man1/tolvane.1.gz").read_bytes())
    verb_page = run(["man", "-P", "cat", "tolvane-sweep"], env={**os.environ, "MANPATH": str(root / "usr/share/man")})
    assert verb_page.returncode == 0 and "--resume" in verb_page.stdout, verb_page.stderr

    # The installed documents' links lead to installed files.
    doc = root / "usr/share/doc/tolvane"
    for page in [doc / "README.md", doc / "docs/data-format.md"]:
        links = re.findall(r"\]\(([^)#:]+)\)", page.read_text())
        assert page.name != "README.md" or "docs/data-format.md" in links
        for target in links:
            assert (page.parent / target).is_file(), (page, target)
    assert list((doc / "docs/schema").glob("*.schema.json"))

    for script in ["sweep.sbatch", "summary.sbatch"]:
        assert os.access(root / "usr/share/tolvane/slurm" / script, os.X_OK)

    # The module, from the package's files: the run's report is the program's.
    module = run([PYTHON, "-c", "import tolvane; print(tolvane.__file__); "
                  "tolvane.run(seed=3, attempts=2000, stages=2, report='module.txt')"],
                 cwd=work, env={**os.environ, "PYTHONPATH": str(root / "usr/lib/python3/dist-packages")})
    assert module.returncode == 0, module.stderr
    assert module.stdout.startswith(str(root))
    assert run([str(tolvane), "--seed", "3", "--attempts", "2000", "--stages", "2", "--report", "cli.txt"],
               cwd=work).returncode == 0
    assert (work / "module.txt").read_bytes() == (work / "cli.txt").read_bytes()


def dependency_closure(names):
    """The installed packages that `names` need, with what those need in turn
    (the first installed alternative of each dependency)."""
    def installed(name):
        return run(["dpkg-query", "-W", "-f=${Status}", name]).stdout.endswith("install ok installed")

    seen, todo = [], list(names)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.append(name)
        fields = run(["dpkg-query", "-W", "-f=${Pre-Depends},${Depends}", name]).stdout
        for item in filter(None, (part.strip() for part in fields.split(","))):
            choices = [c.split("(")[0].split(":")[0].strip() for c in item.split("|")]
            chosen = next((c for c in choices if installed(c)), None)
            assert chosen, f"{name} needs {item}, which is not installed here"
            todo.append(chosen)
    return seen


@pytest.mark.skipif(os.geteuid() != 0, reason="installing into a chroot needs root")
def test_installs_into_a_root_of_its_dependencies_only(package, tmp_path):
    """A root holding only the packages that the package depends on (their
    files copied from this machine) and a dpkg database that lists them: dpkg
    installs the package there, checking its dependencies, and the program and
    module run inside it with nothing else."""
    root = tmp_path / "fresh"
    for link, target in [("bin", "usr/bin"), ("lib", "usr/lib"), ("lib64", "usr/lib64"), ("sbin", "usr/sbin")]:
        (root / target).mkdir(parents=True, exist_ok=True)
        (root / link).symlink_to(target)
    # With what every Debian system has that the maintainer scripts use:
    # /bin/sh, and dpkg, which py3compile asks for the package's files.
    names = dependency_closure(package_names(control(package, "Depends")) + ["dash", "dpkg"])
    status = []
    for name in names:
        status.append(run(["dpkg-query", "-s", name]).stdout.strip() + "\n")
        for line in run(["dpkg-query", "-L", name]).stdout.splitlines():
            source = pathlib.Path(line)
            if source.is_dir() and not source.is_symlink():
                continue
            if not (source.is_symlink() or source.is_file()) or line.startswith(("/usr/share/doc", "/usr/share/man")):
                continue
            target = root / line.lstrip("/")
            target.parent.mkdir(parents=True, exist_ok=True)
            if not target.exists() and not target.is_symlink():
                shutil.copy2(source, target, follow_symlinks=False)
    database = root / "var/lib/dpkg"
    for folder in ["info", "updates", "triggers"]:
        (database / folder).mkdir(parents=True, exist_ok=True)
    (database / "status").write_text("\n".join(status))
    (database / "available").write_text("")
    (root / "tmp").mkdir(mode=0o1777, exist_ok=True)
    (root / "dev").mkdir()
    os.mknod(root / "dev/null", 0o666 | stat.S_IFCHR, os.makedev(1, 3))

    def files_of_root():
        return {path for path in root.rglob("*") if not str(path).startswith(str(root / "tmp"))}
    before = files_of_root()

    installed = run(["dpkg", "--root", str(root), "--log", os.devnull, "-i", str(package)])
    assert installed.returncode == 0, installed.stdout + installed.stderr
    # The Python files are compiled on install (postinst, py3compile).
    assert list((root / "usr/lib/python3/dist-packages/tolvane/__pycache__").glob("__init__.cpython-*.pyc"))

    def inside(*command):
        return run(list(command), preexec_fn=lambda: (os.chroot(root), os.chdir("/tmp")),
                   env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})

    version = inside("/usr/bin/tolvane", "--version")
    assert version.returncode == 0 and version.stdout.startswith("tolvane "), version.stderr
    default = inside("/usr/bin/tolvane")
    assert default.returncode == 0, default.stderr
    summary = inside("/usr/bin/tolvane", "summary", "Simular.txt", "--format", "table")
    assert summary.returncode == 0 and "float fSerVivo(float X)" in summary.stdout, summary.stderr
    # Python finds the module where the package put it; pandas is not there,
    # so records come as lists of dicts.
    module = inside("/usr/bin/python3", "-c", "import tolvane; "
                    "r = tolvane.run(seed=3, attempts=2000, stages=2, report='module.txt'); "
                    "print(tolvane.__file__, type(tolvane.frame(r.stages)).__name__)")
    assert module.returncode == 0, module.stderr
    assert module.stdout.split() == ["/usr/lib/python3/dist-packages/tolvane/__init__.py", "list"]

    # A purge leaves nothing of the package: compiled files and dpkg's own
    # records of it included.
    purged = run(["dpkg", "--root", str(root), "--log", os.devnull, "--purge", "tolvane"])
    assert purged.returncode == 0, purged.stdout + purged.stderr
    left = [str(path.relative_to(root)) for path in files_of_root() - before]
    # Not the package's: the compiled files of the Python modules that were
    # copied without them (the library, py3compile's own), which Python makes
    # as it imports them, and dpkg's database files of its own.
    def others(path):
        return ("__pycache__" in path and not path.startswith("usr/lib/python3/dist-packages/tolvane") or
                path.startswith("var/lib/dpkg/") and "tolvane" not in path)
    assert sorted(path for path in left if not others(path)) == []


@pytest.mark.parametrize("prefix, scheme", [("/usr", "deb_system"), ("/usr/local", "posix_local"),
                                           ("user base", "posix_user")])
def test_install_puts_the_module_where_debians_python_looks(tmp_path, prefix, scheme):
    """cmake --install under /usr, /usr/local and a user's ~/.local: the module
    lands in the folder that Debian's python3 searches for that prefix."""
    import sysconfig

    if prefix == "user base":
        prefix = sysconfig.get_config_var("userbase")

    stage = tmp_path / "stage"
    installed = run(["cmake", "--install", str(BUILD_DIR), "--prefix", prefix],
                    env={**os.environ, "DESTDIR": str(stage)})
    assert installed.returncode == 0, installed.stdout + installed.stderr
    platlib = sysconfig.get_path("platlib", scheme)
    assert platlib.startswith(prefix + "/")
    package = stage / platlib.lstrip("/") / "tolvane"
    assert (package / "__init__.py").is_file()
    assert list(package.glob("_core.cpython-*.so"))
    for path in ["bin/tolvane", "share/man/man1/tolvane.1.gz", "share/tolvane/slurm/sweep.sbatch"]:
        assert (stage / prefix.lstrip("/") / path).exists(), path
