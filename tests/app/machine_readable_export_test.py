"""The program's JSON, CSV and OpenMetrics exports, read by the tools scripts and collectors use:
the JSON Schema validator and jq, Python's csv module, promtool and a node exporter of the test's
own. A process with a hostile file name holds the loopback sockets the exports must show."""

import argparse
import base64
import csv
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import jsonschema

ARGS = None

# Quotes, a comma, a line feed, a control byte and a byte that is not UTF-8.
HOSTILE_NAME = b'ev"il, na\nme\x01\\\xff'

HOLDER = r"""
import socket, sys
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.bind(("127.0.0.1", 0))
tcp.listen(1)
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("127.0.0.1", 0))
try:
    tcp6 = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    tcp6.bind(("::1", 0))
    tcp6.listen(1)
    tcp6_port = tcp6.getsockname()[1]
except OSError:
    tcp6_port = 0
print(tcp.getsockname()[1], udp.getsockname()[1], tcp6_port, flush=True)
sys.stdin.read()
"""


def readable(data):
    return data.decode("utf-8", "replace")


def free_loopback_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class MachineReadableExportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="kalvoran-machine-")
        cls.addClassCleanup(cls.scratch.cleanup)
        cls.folder = cls.scratch.name
        cls.program_path = os.path.join(os.fsencode(cls.folder), HOSTILE_NAME)
        shutil.copy(os.fsencode(sys.executable), cls.program_path)
        cls.holder = subprocess.Popen(
            [cls.program_path, "-c", HOLDER], stdin=subprocess.PIPE, stdout=subprocess.PIPE
        )
        cls.addClassCleanup(cls.stop_holder)
        # The IPv6 port is 0 on a machine without an IPv6 loopback.
        cls.tcp_port, cls.udp_port, cls.tcp6_port = map(
            int, cls.holder.stdout.readline().split()
        )
        cls.pid = cls.holder.pid

    @classmethod
    def stop_holder(cls):
        cls.holder.stdin.close()
        cls.holder.wait()
        cls.holder.stdout.close()

    def export(self, *arguments):
        return subprocess.run(
            [ARGS.program, "--export", *arguments, "--numeric"], capture_output=True, check=False
        )

    def export_file(self, name, *arguments):
        path = os.path.join(self.folder, name)
        run = self.export(path, *arguments)
        self.assertEqual(run.returncode, 0, run.stderr)
        return path

    def test_json_matches_the_schema_and_keeps_the_exact_bytes(self):
        # A loopback connection of this test's own, with bytes that have crossed it.
        with socket.create_server(("127.0.0.1", 0)) as listener:
            with socket.create_connection(listener.getsockname()) as client:
                server, _ = listener.accept()
                with server:
                    client.sendall(b"x" * 1000)
                    received = 0
                    while received < 1000:
                        received += len(server.recv(1000))
                    path = self.export_file("report.json")
                    client_port = client.getsockname()[1]
                    server_port = server.getsockname()[1]
        with open(ARGS.schema, encoding="utf-8") as schema_file:
            schema = json.load(schema_file)
        with open(path, encoding="utf-8") as report_file:
            document = json.load(report_file)
        jsonschema.validate(
            document, schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER
        )
        self.assertRegex(document["host"]["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

        query = subprocess.run(
            [
                "jq",
                "-c",
                "--argjson",
                "pid",
                str(self.pid),
                ".processes[] | select(.pid == $pid)",
                path,
            ],
            capture_output=True,
            check=True,
        )
        process = json.loads(query.stdout)
        self.assertEqual(process["name"], readable(HOSTILE_NAME))
        self.assertEqual(base64.b64decode(process["nameBase64"]), HOSTILE_NAME)
        self.assertEqual(base64.b64decode(process["pathBase64"]), self.program_path)
        self.assertIsInstance(process["tcpPorts"], int)
        sockets = {
            (s["protocol"], s["family"], s["localAddress"], s["localPort"], s["state"])
            for s in process["sockets"]
        }
        self.assertIn(("tcp", "ipv4", "127.0.0.1", self.tcp_port, "listen"), sockets)
        self.assertIn(("udp", "ipv4", "127.0.0.1", self.udp_port, None), sockets)
        if self.tcp6_port:
            self.assertIn(("tcp", "ipv6", "::1", self.tcp6_port, "listen"), sockets)
        self.assertTrue(all(s["inode"] > 0 for s in process["sockets"]))
        self.assertEqual(process["container"], "")
        self.assertEqual(process["netns"], os.stat(f"/proc/{self.pid}/ns/net").st_ino)
        udp = [s for s in process["sockets"] if s["protocol"] == "udp"]
        self.assertTrue(all(s["bytesSent"] is None for s in udp))

        mine = next(p for p in document["processes"] if p["pid"] == os.getpid())
        connection = {
            s["remotePort"]: s
            for s in mine["sockets"]
            if s["state"] == "established" and s["localPort"] in (client_port, server_port)
        }
        self.assertIsInstance(connection[server_port]["bytesSent"], int)
        self.assertIsInstance(connection[server_port]["bytesReceived"], int)
        # The server end has read every byte, so the kernel has counted them.
        self.assertEqual(connection[client_port]["bytesReceived"], 1000)

    def test_family_options_choose_the_sockets(self):
        if not self.tcp6_port:
            self.skipTest("no IPv6 loopback on this machine")
        cases = (
            ("-4", {("ipv4", self.tcp_port), ("ipv4", self.udp_port)}),
            ("-6", {("ipv6", self.tcp6_port)}),
        )
        for option, expected in cases:
            with self.subTest(option):
                sockets = self.read_csv(self.export_file("family.csv", "--sockets", option))
                ours = {
                    (row["family"], int(row["local_port"]))
                    for row in sockets
                    if row["pid"] == str(self.pid)
                }
                self.assertEqual(ours, expected)

    def read_csv(self, path):
        with open(path, "rb") as report_file:
            data = report_file.read()
        self.assertTrue(data.endswith(b"\r\n"))
        return list(csv.DictReader(io.StringIO(data.decode("utf-8"), newline="")))

    def test_csv_round_trips_hostile_names(self):
        rows = self.read_csv(self.export_file("report.csv"))
        ours = [row for row in rows if row["pid"] == str(self.pid)]
        self.assertEqual(len(ours), 1)
        self.assertEqual(ours[0]["name"], readable(HOSTILE_NAME))
        self.assertEqual(ours[0]["path"], readable(self.program_path))
        self.assertEqual(ours[0]["is_32_bit"], "false")
        self.assertEqual(ours[0]["container"], "")
        self.assertEqual(ours[0]["netns"], str(os.stat(f"/proc/{self.pid}/ns/net").st_ino))

        sockets = self.read_csv(self.export_file("sockets.csv", "--sockets"))
        ours = {
            (row["process"], row["protocol"], row["local_port"], row["state"])
            for row in sockets
            if row["pid"] == str(self.pid)
        }
        name = readable(HOSTILE_NAME)
        self.assertIn((name, "tcp", str(self.tcp_port), "listen"), ours)
        self.assertIn((name, "udp", str(self.udp_port), ""), ours)
        # The kernel keeps byte counts for a listener too, so only its reader can leave them out.
        listener = next(
            row for row in sockets
            if row["pid"] == str(self.pid) and row["local_port"] == str(self.tcp_port)
        )
        self.assertEqual((listener["bytes_sent"], listener["bytes_received"]), ("0", "0"))
        udp = [row for row in sockets if row["pid"] == str(self.pid) and row["protocol"] == "udp"]
        self.assertEqual({(row["bytes_sent"], row["bytes_received"]) for row in udp}, {("", "")})

    def scrape_node_exporter(self, textfile_folder):
        """The exporter's /metrics, from an exporter of our own with only the textfile
        collector, on a free loopback port."""
        for _ in range(5):
            port = free_loopback_port()
            exporter = subprocess.Popen(
                [
                    ARGS.node_exporter,
                    "--collector.disable-defaults",
                    "--collector.textfile",
                    "--collector.textfile.directory=" + textfile_folder,
                    f"--web.listen-address=127.0.0.1:{port}",
                ],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE,
            )
            try:
                deadline = time.monotonic() + 60
                while exporter.poll() is None and time.monotonic() < deadline:
                    try:
                        url = f"http://127.0.0.1:{port}/metrics"
                        with urllib.request.urlopen(url, timeout=10) as response:
                            return response.read().decode("utf-8")
                    except OSError:
                        time.sleep(0.1)
            finally:
                exporter.terminate()
                exporter.wait()
                exporter.stderr.close()
        self.fail("the node exporter did not start")

    def test_openmetrics_passes_promtool_and_is_scraped_by_the_node_exporter(self):
        textfiles = os.path.join(self.folder, "textfiles")
        os.makedirs(textfiles, exist_ok=True)
        path = self.export_file(os.path.join("textfiles", "kalvoran.prom"))
        self.assertEqual(os.listdir(textfiles), ["kalvoran.prom"])
        with open(path, "rb") as metrics:
            check = subprocess.run(
                [ARGS.promtool, "check", "metrics"], stdin=metrics, capture_output=True
            )
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

        scraped = self.scrape_node_exporter(textfiles)
        self.assertRegex(scraped, r"(?m)^node_textfile_scrape_error 0$")
        self.assertRegex(scraped, r"(?m)^kalvoran_processes \d+$")
        series = [
            line
            for line in scraped.splitlines()
            if line.startswith("kalvoran_listening_port_info{") and f'pid="{self.pid}"' in line
        ]
        labels = {
            (key, value)
            for line in series
            for key, value in re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', line)
        }
        self.assertIn(("port", str(self.tcp_port)), labels)
        self.assertIn(("port", str(self.udp_port)), labels)
        if self.tcp6_port:
            self.assertIn(("port", str(self.tcp6_port)), labels)
            self.assertIn(("address", "::1"), labels)
        unescaped = {
            re.sub(r"\\(.)", lambda m: "\n" if m[1] == "n" else m[1], value)
            for key, value in labels
            if key == "process"
        }
        self.assertEqual(unescaped, {readable(HOSTILE_NAME)})

    def test_unwritable_target_is_one_message_and_leaves_nothing(self):
        folder = os.path.join(self.folder, "busy")
        os.makedirs(os.path.join(folder, "report.json", "inside"), exist_ok=True)
        for target, name in (
            (os.path.join(self.folder, "missing", "report.prom"), "missing folder"),
            (os.path.join(folder, "report.json"), "folder in the way"),
        ):
            with self.subTest(name):
                run = self.export(target)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, b"")
                self.assertEqual(run.stderr.count(b"\n"), 1, run.stderr)
                self.assertTrue(run.stderr.startswith(b"kalvoran: " + target.encode()))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "missing")))
        self.assertEqual(os.listdir(folder), ["report.json"])
        self.assertEqual(os.listdir(os.path.join(folder, "report.json")), ["inside"])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--promtool", required=True)
    parser.add_argument("--node-exporter", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
