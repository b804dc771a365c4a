#!/usr/bin/env python3
"""Scripted vim25 SOAP peer: answers what the simulator cannot, over verified TLS on loopback.

    soap_peer.py [--cert-dir DIR | --cert PEM --key PEM] [--record-dir DIR] [--fixtures DIR]
                 [--user NAME] [--password TEXT | --password-file FILE] [--no-session-check]

Prints https://127.0.0.1:PORT/sdk, then answers stdin commands (README.md) one line each.
Each request is answered by its operation, the first child element of the SOAP Body: first a
queued action for that operation, else a reply set with "default", else the fixture OP.xml,
else (WaitForUpdates only) it waits until something is queued, else a fault.
"""

import argparse
import collections
import datetime
import os
import re
import sys
import threading
import uuid
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

import peerlib
from peerlib import CommandError, arity

ENVELOPE = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<soapenv:Envelope xmlns:soapenc="http://schemas.xmlsoap.org/soap/encoding/"'
            ' xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"'
            ' xmlns:xsd="http://www.w3.org/2001/XMLSchema"'
            ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
            '<soapenv:Body>\n%s\n</soapenv:Body>\n</soapenv:Envelope>\n')
FAULT = ('<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>%s</faultstring>'
         '%s</soapenv:Fault>')
NOT_AUTHENTICATED = ('<detail><NotAuthenticatedFault xmlns="urn:vim25" xsi:type="NotAuthenticated">'
                     '<object type="Folder">group-d1</object><privilegeId>System.View</privilegeId>'
                     '</NotAuthenticatedFault></detail>')
# Operations vCenter serves without a session.
ANONYMOUS = {"RetrieveServiceContent", "Login", "CurrentTime"}
COOKIE = "vmware_soap_session"
XML_DECL = re.compile(r"^\s*<\?xml[^>]*\?>\s*")
COMMENT = re.compile(r"<!--.*?-->\s*", re.S)  # fixture notes are for people, not for the wire
PASSWORD = re.compile(r"(<(?:[\w.-]+:)?password\b[^>]*>)(.*?)(</(?:[\w.-]+:)?password\s*>)", re.S)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def load_body(path):
    with open(path, encoding="utf-8") as f:
        return COMMENT.sub("", XML_DECL.sub("", f.read(), count=1)).strip()


class Script:
    """Queued actions and sticky defaults per operation. Actions: ("reply", body), ("fault", string,
    detail), ("stall",), ("drop",), ("partial", body, bytes), ("page", status, content type, data)."""

    def __init__(self, stopping):
        self.cond = threading.Condition()
        self.queues = collections.defaultdict(collections.deque)
        self.defaults = {}
        self.stopping = stopping

    def push(self, op, action):
        with self.cond:
            self.queues[op].append(action)
            self.cond.notify_all()

    def take(self, op, wait=False):
        with self.cond:
            while True:
                if self.queues[op]:
                    return self.queues[op].popleft()
                if op in self.defaults:
                    return self.defaults[op]
                if not wait or self.stopping.is_set():
                    return None
                self.cond.wait(0.5)


class SoapHandler(peerlib.Handler):
    def do_GET(self):
        self.send_body(404, b"not found\n", "text/plain")

    def do_POST(self):
        peer = self.server.peer
        body = self.read_body()
        if self.path.split("?")[0].rstrip("/") != "/sdk":
            self.send_body(404, b"not found\n", "text/plain")
            return
        text = body.decode("utf-8", "replace")
        try:
            op_elem = self.operation(text)
            op = local(op_elem.tag)
        except (ET.ParseError, ValueError) as e:
            peer.recorder.record("unparsable", body)
            self.fault("Malformed request: %s" % escape(str(e)))
            return
        recorded = PASSWORD.sub(r"\1***\3", text) if op == "Login" else text
        peer.recorder.record(op, recorded.encode("utf-8"))

        if peer.session_check and op not in ANONYMOUS and not self.has_session():
            self.fault("The session is not authenticated.", NOT_AUTHENTICATED)
            return
        action = peer.script.take(op)
        if action is None and op == "Login":
            self.login(op_elem)
            return
        if action is None and os.path.isfile(os.path.join(peer.fixtures, op + ".xml")):
            action = ("reply", load_body(os.path.join(peer.fixtures, op + ".xml")))
        if action is None and op == "WaitForUpdates":
            action = peer.script.take(op, wait=True)  # like vCenter: no change, no answer
        if action is None:
            self.fault("Operation %s is not scripted in the test peer" % escape(op))
            return
        self.perform(op, op_elem, action)

    @staticmethod
    def operation(text):
        root = ET.fromstring(text)
        for child in root:
            if local(child.tag) == "Body":
                for op in child:
                    return op
        raise ValueError("no operation in the SOAP Body")

    def has_session(self):
        m = re.search(COOKIE + r'="?([^";,\s]+)', self.headers.get("Cookie", ""))
        return bool(m) and m.group(1) in self.server.peer.sessions

    def login(self, op_elem):
        peer = self.server.peer
        fields = {local(c.tag): (c.text or "") for c in op_elem}
        if fields.get("userName") == peer.user and fields.get("password") == peer.password:
            self.perform("Login", op_elem, ("reply", load_body(os.path.join(peer.fixtures, "Login.xml"))))
        else:
            self.perform("Login", op_elem, ("reply", load_body(os.path.join(peer.fixtures, "fault-InvalidLogin.xml"))))

    def perform(self, op, op_elem, action):
        kind = action[0]
        if kind == "stall":
            self.stall()
        elif kind == "drop":
            self.drop()
        elif kind == "partial":
            self.partial(action[1], action[2])
        elif kind == "page":
            self.send_body(action[1], action[3], action[2])
        elif kind == "fault":
            self.fault(escape(action[1]), "<detail>%s</detail>" % action[2] if action[2] is not None else "")
        else:
            self.reply(op, op_elem, action[1])

    def reply(self, op, op_elem, body):
        headers = []
        is_fault = local(ET.fromstring(body).tag) == "Fault"
        session = str(uuid.uuid4())
        user = next((c.text or "" for c in op_elem if local(c.tag) == "userName"), "")
        now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")
        body = body.replace("@NOW@", now).replace("@USER@", escape(user)).replace("@SESSION@", session)
        if op == "Login" and not is_fault:
            self.server.peer.sessions.add(session)
            headers.append(("Set-Cookie", '%s="%s"; Path=/; HttpOnly; Secure;' % (COOKIE, session)))
        if op == "Logout" and not is_fault:
            m = re.search(COOKIE + r'="?([^";,\s]+)', self.headers.get("Cookie", ""))
            if m:
                self.server.peer.sessions.discard(m.group(1))
        self.send_body(500 if is_fault else 200, (ENVELOPE % body).encode("utf-8"),
                       "text/xml; charset=utf-8", headers)

    def partial(self, body, length):
        """Announces the whole reply, sends its first `length` body bytes (default half), then holds the
        connection open without another byte, as a server that hangs mid-reply does."""
        data = (ENVELOPE % body).encode("utf-8")
        length = len(data) // 2 if length is None else min(length, len(data))
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:length])
        self.wfile.flush()
        self.stall()

    def fault(self, faultstring, detail=""):
        self.send_body(500, (ENVELOPE % (FAULT % (faultstring, detail))).encode("utf-8"), "text/xml; charset=utf-8")


class SoapPeer:
    def __init__(self, args):
        self.fixtures = os.path.abspath(args.fixtures)
        self.user = args.user
        if args.password_file:
            with open(args.password_file) as f:
                self.password = f.read().rstrip("\n")
        else:
            self.password = args.password
        self.session_check = not args.no_session_check
        self.sessions = set()
        self.recorder = peerlib.Recorder(args.record_dir)
        self.server = peerlib.TlsServer(SoapHandler, peerlib.tls_context(args))
        self.server.peer = self
        self.script = Script(self.server.stopping)

    def body_file(self, name):
        path = peerlib.fixture_path(name, self.fixtures)
        body = load_body(path)
        try:
            ET.fromstring(body)
        except ET.ParseError as e:
            raise CommandError("%s is not well-formed XML: %s" % (path, e))
        return body

    def commands(self):
        def reply(w):
            op, name = arity(w, 2)
            self.script.push(op, ("reply", self.body_file(name)))

        def fault(w):
            arity(w, 2, 3)
            detail = self.body_file(w[2]) if len(w) == 3 else None
            self.script.push(w[0], ("fault", w[1], detail))

        def stall(w):
            self.script.push(arity(w, 1)[0], ("stall",))

        def drop(w):
            self.script.push(arity(w, 1)[0], ("drop",))

        def partial(w):
            arity(w, 2, 3)
            length = int(w[2]) if len(w) == 3 else None
            if length is not None and length < 0:
                raise CommandError("BYTES must not be negative")
            self.script.push(w[0], ("partial", self.body_file(w[1]), length))

        def page(w):
            arity(w, 3, 4)
            status = int(w[1])
            if not 100 <= status <= 599:
                raise CommandError("STATUS must be an HTTP status (100 to 599)")
            with open(peerlib.fixture_path(w[2], self.fixtures), "rb") as f:
                data = f.read()
            content_type = w[3] if len(w) == 4 else "text/html; charset=utf-8"
            self.script.push(w[0], ("page", status, content_type, data))

        def default(w):
            op, name = arity(w, 2)
            with self.script.cond:
                self.script.defaults[op] = ("reply", self.body_file(name))
                self.script.cond.notify_all()

        def requests(w):
            arity(w, 0, 1)
            found = self.recorder.matching(w[0] if w else None)
            return " ".join([str(len(found))] + [path for _, path in found])

        return {"reply": reply, "fault": fault, "stall": stall, "drop": drop, "partial": partial, "page": page,
                "default": default, "requests": requests}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    peerlib.add_tls_arguments(parser)
    parser.add_argument("--fixtures", default=os.path.join(peerlib.FIXTURES_DIR, "vim25"))
    parser.add_argument("--record-dir", help="where request bodies go (default: a new temporary directory)")
    parser.add_argument("--user", default="user")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--password", default="pass")
    group.add_argument("--password-file")
    parser.add_argument("--no-session-check", action="store_true",
                        help="answer every operation without a Login first")
    peer = SoapPeer(parser.parse_args())
    peerlib.serve(peer.server, "https://127.0.0.1:%d/sdk" % peer.server.port, peer.commands())


if __name__ == "__main__":
    sys.exit(main())
