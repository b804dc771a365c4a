"""Self-test of the scripted SOAP peer: a session over verified TLS, scripting, recording, fixtures."""

import glob
import os
import socket
import ssl
import threading
import unittest
import xml.etree.ElementTree as ET

from peertest import HERE, Peer, PeerTestCase

FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures", "vim25")
ENV = ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"'
       ' xmlns:ns2="urn:vim25"><soapenv:Body>%s</soapenv:Body></soapenv:Envelope>')
SOAP_ENV = "{http://schemas.xmlsoap.org/soap/envelope/}"


def request(op, inner=""):
    return ENV % ('<ns2:%s><ns2:_this type="ServiceInstance">ServiceInstance</ns2:_this>%s</ns2:%s>' % (op, inner, op))


def login_body(user, password):
    return request("Login", "<ns2:userName>%s</ns2:userName><ns2:password>%s</ns2:password>" % (user, password))


class SoapPeerTest(PeerTestCase):
    def setUp(self):
        self.peer = Peer("soap_peer.py", "--cert-dir", self.ca_dir, "--user", "alice", "--password", "s3cret")
        self.addCleanup(self.peer.stop)
        self.conn = self.connect(self.peer)
        self.addCleanup(self.conn.close)
        self.cookie = None

    def call(self, body, conn=None, chunked=False):
        conn = conn or self.conn
        headers = {"Content-Type": "text/xml; charset=utf-8"}
        if self.cookie:
            headers["Cookie"] = self.cookie
        data = body.encode()
        if chunked:
            data = iter([data[:40], data[40:]])
        conn.request("POST", "/sdk", data, headers, encode_chunked=chunked)
        reply = conn.getresponse()
        data = reply.read()
        set_cookie = reply.getheader("Set-Cookie")
        if set_cookie:
            self.cookie = set_cookie.split(";")[0]
        payload = ET.fromstring(data).find(SOAP_ENV + "Body")[0]
        return reply.status, payload

    def login(self):
        status, _ = self.call(login_body("alice", "s3cret"))
        self.assertEqual(status, 200)

    def test_session_flow(self):
        self.assertEqual(self.peer.url, "https://127.0.0.1:%d/sdk" % self.peer.port)
        status, content = self.call(request("RetrieveServiceContent"), chunked=True)
        self.assertEqual(status, 200)
        self.assertEqual(content.find(".//{urn:vim25}sessionManager").text, "SessionManager")

        status, fault = self.call(login_body("alice", "wrong"))
        self.assertEqual((status, fault.findtext("faultstring")),
                         (500, "Cannot complete login due to an incorrect user name or password."))
        self.assertIsNotNone(fault.find("detail/{urn:vim25}InvalidLoginFault"))

        status, fault = self.call(request("FetchDVPorts"))
        self.assertEqual((status, fault.findtext("faultstring")), (500, "The session is not authenticated."))

        status, session = self.call(login_body("alice", "s3cret"))
        self.assertEqual(status, 200)
        self.assertEqual(session.findtext(".//{urn:vim25}userName"), "alice")
        self.assertRegex(self.cookie, r'^vmware_soap_session="[0-9a-f-]+"$')
        status, ports = self.call(request("FetchDVPorts"))
        self.assertEqual((status, len(ports.findall("{urn:vim25}returnval"))), (200, 8))

        reply = self.peer.command("requests Login")
        count, *paths = reply.split()[1:]
        self.assertEqual((reply.split()[0], count), ("ok", "2"))
        recorded = open(paths[1]).read()
        self.assertIn("<ns2:userName>alice</ns2:userName>", recorded)
        self.assertNotIn("s3cret", recorded)
        self.assertEqual(self.peer.command("requests").split()[1], "5")

    def test_scripted_replies_and_faults(self):
        self.login()
        self.assertEqual(self.peer.command("reply CheckForUpdates CheckForUpdates-updateset.xml"), "ok")
        self.assertEqual(self.peer.command('fault CheckForUpdates "Try Again" detail-SystemError.xml'), "ok")
        status, update = self.call(request("CheckForUpdates", "<ns2:version></ns2:version>"))
        self.assertEqual((status, update.findtext("{urn:vim25}returnval/{urn:vim25}version")), (200, "1"))
        status, fault = self.call(request("CheckForUpdates"))
        self.assertEqual((status, fault.findtext("faultstring")), (500, "Try Again"))
        self.assertEqual(fault.findtext("detail/{urn:vim25}SystemErrorFault/{urn:vim25}reason"),
                         "Injected by the test peer")
        status, empty = self.call(request("CheckForUpdates"))  # queue used up: the default fixture
        self.assertEqual((status, len(empty)), (200, 0))

        self.assertEqual(self.peer.command("default QueryNetworkHint QueryNetworkHint-lldp.xml"), "ok")
        for _ in range(2):
            _, hints = self.call(request("QueryNetworkHint"))
            self.assertEqual(hints.findtext("{urn:vim25}returnval/{urn:vim25}lldpInfo/{urn:vim25}portId"), "Ethernet2")

        status, fault = self.call(request("NoSuchMethod"))
        self.assertEqual(status, 500)
        self.assertIn("not scripted", fault.findtext("faultstring"))

    def test_wait_for_updates_waits_until_something_is_queued(self):
        self.login()
        result = {}

        def wait():
            result["reply"] = self.call(request("WaitForUpdates", "<ns2:version>1</ns2:version>"))
        waiter = threading.Thread(target=wait)
        waiter.start()
        waiter.join(1.0)
        self.assertTrue(waiter.is_alive(), "WaitForUpdates answered with nothing queued")
        self.assertEqual(self.peer.command("reply WaitForUpdates WaitForUpdates-updateset.xml"), "ok")
        waiter.join(10)
        status, update = result["reply"]
        self.assertEqual((status, update.findtext("{urn:vim25}returnval/{urn:vim25}version")), (200, "2"))

    def test_stall_and_drop(self):
        self.login()
        self.assertEqual(self.peer.command("drop CurrentTime"), "ok")
        self.assertEqual(self.peer.command("stall CurrentTime"), "ok")
        with self.assertRaises((ConnectionError, ssl.SSLError, OSError)):
            self.call(request("CurrentTime"))
        conn = self.connect(self.peer, timeout=1)
        self.addCleanup(conn.close)
        with self.assertRaises(socket.timeout):
            self.call(request("CurrentTime"), conn)
        fresh = self.connect(self.peer)  # the peer still serves others
        self.addCleanup(fresh.close)
        status, now = self.call(request("CurrentTime"), fresh)
        self.assertEqual(status, 200)
        self.assertRegex(now.findtext("{urn:vim25}returnval"), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z$")

    def test_partial_reply_and_raw_page(self):
        self.login()
        self.assertEqual(self.peer.command("partial CurrentTime CurrentTime-2040.xml 40"), "ok")
        conn = self.connect(self.peer, timeout=2)
        self.addCleanup(conn.close)
        headers = {"Content-Type": "text/xml; charset=utf-8", "Cookie": self.cookie}
        conn.request("POST", "/sdk", request("CurrentTime").encode(), headers)
        reply = conn.getresponse()
        self.assertEqual(reply.status, 200)
        self.assertGreater(int(reply.getheader("Content-Length")), 40)
        self.assertEqual(len(reply.read(40)), 40)
        with self.assertRaises(socket.timeout):  # announced, never completed
            reply.read(1)

        self.assertEqual(self.peer.command("page CurrentTime 200 page-ServiceUnavailable.html"), "ok")
        fresh = self.connect(self.peer)
        self.addCleanup(fresh.close)
        fresh.request("POST", "/sdk", request("CurrentTime").encode(), headers)
        reply = fresh.getresponse()
        self.assertEqual((reply.status, reply.getheader("Content-Type")), (200, "text/html; charset=utf-8"))
        self.assertIn(b"<title>503 Service Unavailable</title>", reply.read())
        for line in ("page CurrentTime 99 page-ServiceUnavailable.html", "page CurrentTime 200 no-such.html",
                     "partial CurrentTime CurrentTime.xml -1"):
            self.assertTrue(self.peer.command(line).startswith("error "), line)

    def test_tls_is_verified(self):
        other = Peer("soap_peer.py", "--cert", os.path.join(self.ca_dir, "other-host.pem"),
                     "--key", os.path.join(self.ca_dir, "other-host.key"))
        self.addCleanup(other.stop)
        for peer, ca in ((self.peer, "wrong-ca.pem"), (other, "ca.pem")):
            conn = self.connect(peer, ca=ca)
            with self.assertRaises(ssl.SSLCertVerificationError):
                conn.request("POST", "/sdk", request("CurrentTime").encode())
            conn.close()
        localhost = self.connect(self.peer, host="localhost")
        self.addCleanup(localhost.close)
        self.assertEqual(self.call(request("CurrentTime"), localhost)[0], 200)

    def test_command_errors(self):
        for line in ("reply CurrentTime no-such-file.xml", "fault CurrentTime", "frobnicate", "reply 'unclosed",
                     "requests a b"):
            self.assertTrue(self.peer.command(line).startswith("error "), line)
        self.assertEqual(self.peer.command("requests"), "ok 0")


class Vim25FixturesTest(unittest.TestCase):
    def test_every_fixture_is_an_answer_to_its_operation(self):
        files = glob.glob(os.path.join(FIXTURES, "*.xml"))
        self.assertGreater(len(files), 20)
        for path in files:
            name = os.path.basename(path)[:-4]
            root = ET.parse(path).getroot()
            tag = root.tag.rsplit("}", 1)[-1]
            if name.startswith("fault-"):
                self.assertEqual(tag, "Fault", name)
            elif name.startswith("detail-"):
                self.assertTrue(tag.endswith("Fault"), name)
            else:
                self.assertEqual(tag, name.split("-")[0] + "Response", name)
                self.assertEqual(root.tag.split("}")[0], "{urn:vim25", name)


if __name__ == "__main__":
    unittest.main()
