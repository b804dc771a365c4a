"""Self-test of the fake vShield Manager: routes, basic authentication, scripted failures, fixtures."""

import base64
import glob
import os
import socket
import ssl
import time
import unittest
import xml.etree.ElementTree as ET

from peertest import HERE, Peer, PeerTestCase

FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures", "vshield")
WIRES = "/api/2.0/vdn/virtualwires"


class VshieldPeerTest(PeerTestCase):
    def setUp(self):
        secret = os.path.join(self.ca_dir, "password")
        with open(secret, "w") as f:
            f.write("pa:ss w0rd\n")
        self.peer = Peer("vshield_peer.py", "--cert-dir", self.ca_dir, "--user", "admin", "--password-file", secret)
        self.addCleanup(self.peer.stop)

    def get(self, path, user="admin", password="pa:ss w0rd", timeout=10):
        conn = self.connect(self.peer, timeout=timeout)
        try:
            token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
            conn.request("GET", path, headers={"Authorization": "Basic " + token})
            reply = conn.getresponse()
            return reply.status, reply.read()
        finally:
            conn.close()

    def test_routes_and_authentication(self):
        self.assertRegex(self.peer.url, r"^https://127\.0\.0\.1:\d+$")
        status, body = self.get("/api/2.0/global/heartbeat")
        self.assertEqual((status, ET.fromstring(body).findtext("versionInfo")), (200, "5.5.4.1-3968395"))
        status, body = self.get(WIRES + "?pagesize=100")  # query strings fall back to the path's route
        self.assertEqual(len(ET.fromstring(body).findall("dataPage/virtualWire")), 2)
        self.assertEqual(self.get(WIRES, password="wrong")[0], 401)
        self.assertEqual(self.get(WIRES, user="admin:pa")[0], 401)
        self.assertEqual(self.get("/" + WIRES)[0], 404)  # a doubled "/" is another path
        self.assertEqual(self.peer.command("serve %s virtual-wires-updated.xml" % WIRES), "ok")
        status, body = self.get(WIRES)
        self.assertEqual(ET.fromstring(body).findtext("dataPage/virtualWire/name"), "application tier")
        self.assertEqual(self.peer.command("requests"),
                         "ok 6 /api/2.0/global/heartbeat %s?pagesize=100 %s %s //%s %s"
                         % (WIRES, WIRES, WIRES, WIRES.lstrip("/"), WIRES))

    def test_one_shot_failures(self):
        for line in ("status %s 503" % WIRES, "empty " + WIRES, "malformed " + WIRES, "large %s 1000000" % WIRES,
                     "large %s 10" % WIRES, "dense %s 100000" % WIRES):
            self.assertEqual(self.peer.command(line), "ok", line)
        self.assertEqual(self.get(WIRES)[0], 503)
        self.assertEqual(self.get(WIRES), (200, b""))
        status, body = self.get(WIRES)
        with self.assertRaises(ET.ParseError):
            ET.fromstring(body)
        status, body = self.get(WIRES)
        self.assertEqual((status, len(body)), (200, 1000000))
        self.assertEqual(ET.fromstring(body).findtext("dataPage/virtualWire/objectId"), "virtualwire-large")
        self.assertEqual(self.get(WIRES)[1], b"x" * 10)
        status, body = self.get(WIRES)
        self.assertEqual((status, len(body)), (200, 100000))
        self.assertGreater(len(ET.fromstring(body).findall("dataPage/a")), 20000)
        self.assertEqual(self.get(WIRES)[0], 200)  # the route again

    def test_slow_and_drop(self):
        self.assertEqual(self.peer.command("slow %s 0.5" % WIRES), "ok")
        started = time.monotonic()
        self.assertEqual(self.get(WIRES)[0], 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.5)
        self.assertEqual(self.peer.command("slow %s 60" % WIRES), "ok")
        with self.assertRaises(socket.timeout):
            self.get(WIRES, timeout=0.5)
        self.assertEqual(self.peer.command("drop " + WIRES), "ok")
        with self.assertRaises((ConnectionError, ssl.SSLError, OSError)):
            self.get(WIRES)

    def test_command_errors(self):
        for line in ("status %s abc" % WIRES, "status %s 42" % WIRES, "serve %s nope.xml" % WIRES, "slow x -1",
                     "empty", "bogus"):
            self.assertTrue(self.peer.command(line).startswith("error "), line)


class VshieldFixturesTest(unittest.TestCase):
    def test_fixtures_are_well_formed_and_routes_exist(self):
        for path in glob.glob(os.path.join(FIXTURES, "*.xml")):
            if os.path.basename(path) != "malformed.xml":
                ET.parse(path)
        with self.assertRaises(ET.ParseError):
            ET.parse(os.path.join(FIXTURES, "malformed.xml"))
        with open(os.path.join(FIXTURES, "routes.txt")) as f:
            routes = [line.split() for line in f if line.strip() and not line.startswith("#")]
        self.assertEqual(len(routes), 6)
        for _, name in routes:
            self.assertTrue(os.path.isfile(os.path.join(FIXTURES, name)), name)


if __name__ == "__main__":
    unittest.main()
