#!/usr/bin/env python3
"""Fake vShield Manager: XML fixtures per endpoint over verified TLS on loopback, basic authentication.

    vshield_peer.py [--cert-dir DIR | --cert PEM --key PEM] [--fixtures DIR] [--routes FILE]
                    [--user NAME] [--password TEXT | --password-file FILE]

Prints its base URL https://127.0.0.1:PORT (no trailing "/"), then answers stdin commands
(README.md) one line each. A GET of a routed path (routes.txt; the request's query string is
tried first, then the path alone) with the right credentials gets the path's fixture. A one-shot
action queued for the path ("status", "empty", "malformed", "slow", "large", "dense", "drop") replaces or
delays the next answer. Wrong or missing credentials get 401, unknown paths 404.
"""

import argparse
import base64
import collections
import hmac
import os
import sys
import threading

import peerlib
from peerlib import CommandError, arity

MALFORMED = b"<virtualWires><dataPage><virtualWire><objectId>virtualwire-1</objectId></dataPage>"
ERROR_BODY = "<error><details>Injected status %d</details><errorCode>%d</errorCode></error>"
# Pieces of a large but well-formed reply: a virtual-wire list padded with blanks to the size asked.
LARGE_HEAD = b"<virtualWires><dataPage>"
LARGE_TAIL = b"</dataPage></virtualWires>"
LARGE_UNIT = (b"<virtualWire><objectId>virtualwire-large</objectId><name>large</name><revision>1</revision>"
              b"<vdnScopeId>vdnscope-1</vdnScopeId><vdnId>5999</vdnId><multicastAddr>239.0.0.9</multicastAddr>"
              b"</virtualWire>\n")
# The densest element list: well-formed and small, but each element costs a parser a whole node.
DENSE_UNIT = b"<a/>"


class VshieldHandler(peerlib.Handler):
    def do_GET(self):
        peer = self.server.peer
        # The request line's target as sent: self.path has a leading "//" collapsed by http.server.
        target = self.requestline.split(" ")[1] if self.requestline.count(" ") >= 2 else self.path
        peer.recorder.record(target)
        if not self.authorized():
            self.send_body(401, b"<error><details>Authentication failed</details></error>", "application/xml",
                           [("WWW-Authenticate", 'Basic realm="vShield Manager"')])
            return
        action = peer.take(target)
        kind = action[0] if action else None
        if kind == "slow":
            if self.server.stopping.wait(action[1]):
                return
            kind = None
        if kind == "drop":
            self.drop()
        elif kind == "status":
            self.send_body(action[1], (ERROR_BODY % (action[1], action[1])).encode(), "application/xml")
        elif kind == "empty":
            self.send_body(200, b"", "application/xml")
        elif kind == "malformed":
            self.send_body(200, MALFORMED, "application/xml")
        elif kind == "large":
            self.send_large(action[1], LARGE_UNIT)
        elif kind == "dense":
            self.send_large(action[1], DENSE_UNIT)
        else:
            path = peer.route(target)
            if path is None:
                self.send_body(404, b"<error><details>No such endpoint</details></error>", "application/xml")
            else:
                with open(path, "rb") as f:
                    self.send_body(200, f.read(), "application/xml")

    def authorized(self):
        peer = self.server.peer
        expected = "Basic " + base64.b64encode(("%s:%s" % (peer.user, peer.password)).encode()).decode()
        return hmac.compare_digest(self.headers.get("Authorization", "").encode(), expected.encode())

    def send_large(self, size, unit):
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        room = size - len(LARGE_HEAD) - len(LARGE_TAIL)
        if room < 0:
            self.wfile.write(b"x" * size)  # too small for the frame: not XML
            return
        self.wfile.write(LARGE_HEAD)
        units, pad = divmod(room, len(unit))
        block = unit * 1024
        while units:
            n = min(units, 1024)
            self.wfile.write(block if n == 1024 else unit * n)
            units -= n
        self.wfile.write(b" " * pad + LARGE_TAIL)
        self.wfile.flush()


class VshieldPeer:
    def __init__(self, args):
        self.fixtures = os.path.abspath(args.fixtures)
        self.user = args.user
        if args.password_file:
            with open(args.password_file) as f:
                self.password = f.read().rstrip("\n")
        else:
            self.password = args.password
        self.lock = threading.Lock()
        self.routes = {}
        with open(args.routes or os.path.join(self.fixtures, "routes.txt")) as f:
            for line in f:
                words = line.split()
                if words and not words[0].startswith("#"):
                    self.routes[words[0]] = peerlib.fixture_path(words[1], self.fixtures)
        self.actions = collections.defaultdict(collections.deque)
        self.recorder = peerlib.Recorder()
        self.server = peerlib.TlsServer(VshieldHandler, peerlib.tls_context(args))
        self.server.peer = self

    def route(self, target):
        with self.lock:
            return self.routes.get(target) or self.routes.get(target.split("?", 1)[0])

    def take(self, target):
        with self.lock:
            for key in (target, target.split("?", 1)[0]):
                if self.actions[key]:
                    return self.actions[key].popleft()
            return None

    def commands(self):
        def queue(path, action):
            with self.lock:
                self.actions[path].append(action)

        def number(text, low=0):
            value = float(text) if "." in text else int(text)
            if value < low:
                raise CommandError("%s is below %d" % (text, low))
            return value

        def serve(w):
            path, name = arity(w, 2)
            full = peerlib.fixture_path(name, self.fixtures)
            with self.lock:
                self.routes[path] = full

        def status(w):
            path, code = arity(w, 2)
            code = number(code, 100)
            if code > 999 or not isinstance(code, int):
                raise CommandError("bad HTTP status %s" % w[1])
            queue(path, ("status", code))

        def slow(w):
            path, seconds = arity(w, 2)
            queue(path, ("slow", number(seconds)))

        def sized(kind):
            def command(w):
                path, size = arity(w, 2)
                queue(path, (kind, int(number(size))))
            return command

        def simple(kind):
            return lambda w: queue(arity(w, 1)[0], (kind,))

        def requests(w):
            arity(w, 0)
            found = self.recorder.matching()
            return " ".join([str(len(found))] + [key for key, _ in found])

        return {"serve": serve, "status": status, "empty": simple("empty"), "malformed": simple("malformed"),
                "slow": slow, "large": sized("large"), "dense": sized("dense"), "drop": simple("drop"), "requests": requests}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    peerlib.add_tls_arguments(parser)
    parser.add_argument("--fixtures", default=os.path.join(peerlib.FIXTURES_DIR, "vshield"))
    parser.add_argument("--routes", help="route table (default: routes.txt in the fixture directory)")
    parser.add_argument("--user", default="admin")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--password", default="default")
    group.add_argument("--password-file")
    peer = VshieldPeer(parser.parse_args())
    peerlib.serve(peer.server, "https://127.0.0.1:%d" % peer.server.port, peer.commands())


if __name__ == "__main__":
    sys.exit(main())
