"""Builds the Debian package from the build tree, checks what dpkg will see, unpacks it and runs
the unpacked program: an HTML report with its banner proves that the program finds its window
module where the package put it."""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import unquote, urlparse

import installed_layout as layout

ARGS = None


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="kalvoran-deb-")
        cls.addClassCleanup(cls.scratch.cleanup)
        output = os.path.join(cls.scratch.name, "out")
        subprocess.run(
            [ARGS.cpack, "-G", "DEB", "--config", ARGS.cpack_config, "-B", output],
            capture_output=True,
            check=True,
        )
        packages = glob.glob(os.path.join(output, "*.deb"))
        if len(packages) != 1:
            raise AssertionError(f"expected one package, found {packages}")
        cls.package = packages[0]
        cls.root = os.path.join(cls.scratch.name, "root")
        subprocess.run(["dpkg", "-x", cls.package, cls.root], check=True)

    def field(self, name):
        return subprocess.run(
            ["dpkg-deb", "-f", self.package, name], capture_output=True, text=True, check=True
        ).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "kalvoran")
        self.assertEqual(self.field("Version"), ARGS.version)
        self.assertEqual(self.field("Section"), "net")
        self.assertIn("pkexec", re.split(r",\s*", self.field("Recommends")))
        # Computed from the program and its module, each package named once.
        listed = [
            re.match(r"\s*([\w.+-]+)", item).group(1) for item in self.field("Depends").split(",")
        ]
        depends = set(listed)
        self.assertEqual(len(listed), len(depends), listed)
        for library in ("libqt6widgets6", "libqt6gui6", "libqt6svg6", "libc6"):
            self.assertIn(library, depends)
        self.assertTrue(any(name.startswith("libcurl") for name in depends), depends)

    def test_files_lie_where_the_desktop_looks_for_them(self):
        usr = os.path.join(self.root, "usr")
        self.assertEqual(layout.files_below(self.root), {f"usr/{f}" for f in layout.FILES})
        self.assertTrue(os.access(os.path.join(usr, layout.PROGRAM), os.X_OK))
        self.assertTrue(os.access(os.path.join(usr, layout.HELPER), os.X_OK))
        self.assertEqual(
            layout.policy_exec_path(os.path.join(usr, layout.POLICY)),
            "/usr/lib/kalvoran/kalvoran-helper",
        )

    def test_unpacked_program_finds_its_module(self):
        runtime = os.path.join(self.scratch.name, "runtime")
        os.mkdir(runtime, 0o700)
        report = os.path.join(self.scratch.name, "r.html")
        environment = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        result = subprocess.run(
            [os.path.join(self.root, "usr", layout.PROGRAM), "--export", report, "-n"],
            env=environment,
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(report, encoding="utf-8", errors="replace") as html:
            banner = re.search(r'<img src="(file://[^"]+)"', html.read())
        self.assertIsNotNone(banner, "the report has no banner")
        banner_file = unquote(urlparse(banner.group(1)).path)
        self.assertTrue(banner_file.startswith(runtime + os.sep), banner_file)
        # The module draws the banner: no file means the program did not find its module.
        self.assertTrue(os.path.isfile(banner_file), result.stderr)
        self.assertGreater(os.path.getsize(banner_file), 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--cpack-config", required=True)
    parser.add_argument("--version", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
