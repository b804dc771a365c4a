#!/usr/bin/env python3
"""Makes a throw-away certificate authority and server certificates for the test peers.

    testca.py DIR [--wrong-ca] [--other-host]

Writes into DIR (created if missing), reusing files that are already there:
  ca.pem, ca.key                  the test CA (RSA 2048, self-signed)
  server.pem, server.key          server certificate signed by the CA, SANs IP:127.0.0.1 and DNS:localhost
  wrong-ca.pem, wrong-ca.key      with --wrong-ca: an unrelated CA, for "not signed by the configured CA" tests
  other-host.pem, other-host.key  with --other-host: signed by the CA but only for DNS:other-host.invalid,
                                  for host-name verification tests
Uses the openssl command. Safe to run concurrently on one DIR (a lock file serialises the work).
"""

import argparse
import fcntl
import os
import subprocess
import sys
import tempfile

DAYS = "3650"
# Just enough of an openssl configuration for "req" with -subj; the system one is not needed.
REQ_CONFIG = "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\n"


def _openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], result.stderr.strip()))


def _write_atomic(directory, name, data, mode=0o644):
    fd, tmp = tempfile.mkstemp(dir=directory, prefix="." + name)
    with os.fdopen(fd, "w") as f:
        f.write(data)
    os.chmod(tmp, mode)
    os.replace(tmp, os.path.join(directory, name))


def _read(path):
    with open(path) as f:
        return f.read()


def _publish(directory, work, stem):
    # The key first: a reader that sees STEM.pem can rely on STEM.key.
    _write_atomic(directory, stem + ".key", _read(os.path.join(work, "key.pem")), 0o600)
    _write_atomic(directory, stem + ".pem", _read(os.path.join(work, "cert.pem")))


def _make_ca(directory, stem, subject):
    if os.path.exists(os.path.join(directory, stem + ".pem")):
        return
    with tempfile.TemporaryDirectory(dir=directory) as work:
        ext = os.path.join(work, "ext.cnf")
        with open(ext, "w") as f:
            f.write(REQ_CONFIG + "[v3]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                    "subjectKeyIdentifier=hash\n")
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem",
                 "-days", DAYS, "-sha256", "-subj", subject, "-config", ext, "-extensions", "v3", cwd=work)
        _publish(directory, work, stem)


def _make_leaf(directory, stem, subject, san):
    if os.path.exists(os.path.join(directory, stem + ".pem")):
        return
    with tempfile.TemporaryDirectory(dir=directory) as work:
        with open(os.path.join(work, "ext.cnf"), "w") as f:
            f.write(REQ_CONFIG + "[v3]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n"
                    "subjectAltName=%s\n" % san)
        _openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "req.pem",
                 "-subj", subject, "-config", os.path.join(work, "ext.cnf"), cwd=work)
        _openssl("x509", "-req", "-in", "req.pem", "-CA", os.path.join(directory, "ca.pem"),
                 "-CAkey", os.path.join(directory, "ca.key"), "-set_serial", str(int.from_bytes(os.urandom(8), "big")),
                 "-days", DAYS, "-sha256", "-extfile", "ext.cnf", "-extensions", "v3", "-out", "cert.pem", cwd=work)
        _publish(directory, work, stem)


def make(directory, wrong_ca=False, other_host=False):
    """Creates what is missing in directory; returns the directory's absolute path."""
    directory = os.path.abspath(directory)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, ".testca.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        _make_ca(directory, "ca", "/CN=ombrix test CA")
        _make_leaf(directory, "server", "/CN=localhost", "IP:127.0.0.1,DNS:localhost")
        if wrong_ca:
            _make_ca(directory, "wrong-ca", "/CN=ombrix unrelated test CA")
        if other_host:
            _make_leaf(directory, "other-host", "/CN=other-host.invalid", "DNS:other-host.invalid")
    return directory


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dir")
    parser.add_argument("--wrong-ca", action="store_true")
    parser.add_argument("--other-host", action="store_true")
    args = parser.parse_args(argv)
    try:
        make(args.dir, args.wrong_ca, args.other_host)
    except (OSError, RuntimeError) as e:
        print("testca: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
