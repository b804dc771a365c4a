"""Helpers for the peers' self-tests: run a peer as a child process and talk to it over verified TLS."""

import http.client
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import unittest

import testca

HERE = os.path.dirname(os.path.abspath(__file__))


class Peer:
    def __init__(self, script, *args):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, script), *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.url = self.proc.stdout.readline().strip()
        if not self.url:
            raise RuntimeError("%s printed no URL (exit %s)" % (script, self.proc.wait()))
        self.port = int(self.url.split(":")[2].split("/")[0])

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        return self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.stdin.close()  # end of input stops the peer
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class PeerTestCase(unittest.TestCase):
    """One test CA per test class; tls(ca) gives a verifying client context."""

    @classmethod
    def setUpClass(cls):
        cls.ca_dir = testca.make(tempfile.mkdtemp(prefix="ombrix-peertest-"), wrong_ca=True, other_host=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.ca_dir, ignore_errors=True)

    def tls(self, ca="ca.pem"):
        ctx = ssl.create_default_context(cafile=os.path.join(self.ca_dir, ca))
        return ctx

    def connect(self, peer, ca="ca.pem", host="127.0.0.1", timeout=10):
        return http.client.HTTPSConnection(host, peer.port, context=self.tls(ca), timeout=timeout)
