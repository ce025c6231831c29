"""Installs the build tree into a fresh prefix and checks each piece as the desktop's own tools
read it: the menu entry, the software-centre listing, the icons, the manual page and the polkit
action."""

import argparse
import configparser
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import installed_layout as layout

ARGS = None


class InstalledTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="kalvoran-install-")
        cls.addClassCleanup(cls.scratch.cleanup)
        cls.prefix = os.path.join(cls.scratch.name, "prefix")
        subprocess.run(
            [ARGS.cmake, "--install", ARGS.build_dir, "--prefix", cls.prefix],
            capture_output=True,
            check=True,
        )

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_installs_exactly_the_program_and_its_desktop_files(self):
        self.assertEqual(layout.files_below(self.prefix), layout.FILES)
        self.assertTrue(os.access(self.path(layout.PROGRAM), os.X_OK))

    def test_desktop_entry_is_valid_and_names_what_is_installed(self):
        entry = self.path(layout.DESKTOP_ENTRY)
        result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry)
        group = parser["Desktop Entry"]
        self.assertEqual(group["Exec"].split()[0], os.path.basename(layout.PROGRAM))
        self.assertEqual(group["Icon"], layout.APP_ID)

    def test_metainfo_is_valid_and_describes_this_build(self):
        metainfo = self.path(layout.METAINFO)
        result = subprocess.run(
            ["appstreamcli", "validate", "--no-net", "--strict", metainfo],
            capture_output=True,
            text=True,
        )
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id"), layout.APP_ID)
        self.assertEqual(
            component.findtext("launchable"), os.path.basename(layout.DESKTOP_ENTRY)
        )
        self.assertEqual(component.findtext("provides/binary"), "kalvoran")
        self.assertEqual(component.find("releases/release").get("version"), ARGS.version)
        addresses = [component.findtext("url"), component.findtext(".//screenshot/image")]
        for address in addresses:
            self.assertTrue(address.startswith(f"https://{ARGS.maker_host}/"), address)

    def test_icons_have_their_pixel_sizes(self):
        for size in layout.ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(layout.png_size(self.path(layout.icon_file(size))), (size, size))
        ElementTree.parse(self.path(layout.SCALABLE_ICON))

    def test_manual_page_is_clean_and_documents_every_option(self):
        text, complaints = layout.manual_page_text(self.path(layout.MANUAL_PAGE))
        self.assertEqual(complaints, "")
        help_text = subprocess.run(
            [self.path(layout.PROGRAM), "--help"], capture_output=True, text=True, check=True
        ).stdout
        options = set(re.findall(r"(?<![\w.-])(--?[a-z][a-z-]*)", help_text))
        self.assertIn("--export", options)
        for option in sorted(options):
            with self.subTest(option=option):
                self.assertRegex(text, r"(?<![\w-])" + re.escape(option) + r"(?![\w-])")
        sections = ("SYNOPSIS", "OPTIONS", "EXIT STATUS", "PRIVILEGES", "THE PRIVILEGED HELPER")
        for section in sections:
            self.assertRegex(text, rf"(?m)^{section}$")

    def test_metrics_units_are_valid_and_write_the_textfile_collectors_file(self):
        service = self.path(layout.METRICS_SERVICE)
        timer = self.path(layout.METRICS_TIMER)
        result = subprocess.run(
            ["systemd-analyze", "verify", "--man=no", timer, service],
            capture_output=True,
            text=True,
        )
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        parser.optionxform = str
        parser.read([service, timer])
        command = parser["Service"]["ExecStart"].split()
        self.assertEqual(command[0], self.path(layout.PROGRAM))
        self.assertEqual(
            command[1:],
            ["--export", "/var/lib/prometheus/node-exporter/kalvoran.prom", "--format", "openmetrics"],
        )
        self.assertEqual(parser["Timer"]["OnUnitActiveSec"], "15s")

    def test_policy_lets_pkexec_start_the_installed_helper_only(self):
        action, defaults, annotations = layout.policy_action(self.path(layout.POLICY))
        self.assertEqual(action, layout.HELPER_ACTION)
        self.assertEqual(
            annotations,
            {"org.freedesktop.policykit.exec.path": self.path(layout.HELPER)},
        )
        self.assertEqual(defaults["allow_active"], "auth_admin_keep")
        # One password grants acting on other users' processes too: the prompt must say so.
        message = ElementTree.parse(self.path(layout.POLICY)).getroot().findtext("action/message")
        powers = ("processes and sockets of every user", "end any process", "close any connection")
        for power in powers:
            self.assertIn(power, message)

    def test_helper_runs_without_any_graphical_library(self):
        helper = self.path(layout.HELPER)
        self.assertTrue(os.access(helper, os.X_OK))
        needed = layout.needed_libraries(helper)
        self.assertTrue(needed)
        self.assertEqual([name for name in needed if "Qt" in name], [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--maker-host", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
