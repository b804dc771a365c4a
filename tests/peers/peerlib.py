"""What the test peers share: TLS on loopback, the stdin command loop and request recording.

A peer prints its URL as its first stdout line, then reads one command per stdin line and
answers each with exactly one line ("ok ..." or "error ..."). Nothing else goes to stdout;
diagnostics go to stderr. The peer ends on end of input or SIGTERM.
"""

import http.server
import os
import shlex
import shutil
import signal
import socket
import socketserver
import ssl
import sys
import tempfile
import threading

import testca

PEERS_DIR = os.path.dirname(os.path.abspath(__file__))
FIXTURES_DIR = os.path.join(os.path.dirname(PEERS_DIR), "fixtures")


def add_tls_arguments(parser):
    parser.add_argument("--cert-dir", help="directory of the test CA (created with testca.py when missing); "
                        "the peer serves server.pem/server.key from it")
    parser.add_argument("--cert", help="server certificate (PEM); overrides --cert-dir")
    parser.add_argument("--key", help="private key of --cert")


def tls_context(args):
    if args.cert:
        cert, key = args.cert, args.key or args.cert
    else:
        directory = testca.make(args.cert_dir or own_temp_dir("ombrix-testca-"))
        cert, key = os.path.join(directory, "server.pem"), os.path.join(directory, "server.key")
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    return ctx


class TlsServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """HTTPS on 127.0.0.1, port chosen by the system. The TLS handshake runs on the connection's
    own thread, so a client that stalls or rejects the certificate holds up nobody else."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, handler, ctx):
        super().__init__(("127.0.0.1", 0), handler)
        self.ctx = ctx
        self.stopping = threading.Event()  # set at exit; stalled replies wait on it

    def finish_request(self, request, client_address):
        request.settimeout(30)
        try:
            tls = self.ctx.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            log("TLS handshake with %s:%d failed: %s" % (client_address[0], client_address[1], e))
            request.close()
            return
        tls.settimeout(None)
        super().finish_request(tls, client_address)

    def handle_error(self, request, client_address):
        log("connection from %s:%d ended: %s" % (client_address[0], client_address[1], sys.exc_info()[1]))

    def server_bind(self):
        # HTTPServer's version asks the resolver for the host's name; loopback needs none.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    @property
    def port(self):
        return self.server_address[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as the clients use it

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():  # trailers
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def send_body(self, status, body, content_type, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def drop(self):
        """Closes the connection without a reply (TCP FIN, no TLS close_notify)."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def stall(self):
        """Never answers: holds the connection until the peer exits."""
        self.server.stopping.wait()
        self.drop()

    def log_message(self, fmt, *args):
        log("%s %s" % (self.address_string(), fmt % args))


class Recorder:
    """Numbers requests in arrival order; optionally writes each body to a file."""

    def __init__(self, directory=None):
        self.dir = os.path.abspath(directory) if directory else None
        self.lock = threading.Lock()
        self.entries = []  # (key, path or None)

    def record(self, key, body=None, suffix=".xml"):
        with self.lock:
            path = None
            if body is not None:
                if self.dir is None:
                    self.dir = own_temp_dir("ombrix-peer-requests-")
                os.makedirs(self.dir, exist_ok=True)
                path = os.path.join(self.dir, "%04d-%s%s" % (len(self.entries) + 1, key, suffix))
                with open(path, "wb") as f:
                    f.write(body)
            self.entries.append((key, path))
            return path

    def matching(self, key=None):
        with self.lock:
            return [e for e in self.entries if key is None or e[0] == key]


_out_lock = threading.Lock()
_own_dirs = []


def own_temp_dir(prefix):
    """A temporary directory that the peer removes when it ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    _own_dirs.append(path)
    return path


def say(line):
    with _out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def fixture_path(name, default_dir):
    """A command's FILE argument: absolute, or relative to the peer's fixture directory."""
    path = name if os.path.isabs(name) else os.path.join(default_dir, name)
    if not os.path.isfile(path):
        raise CommandError("no such file: %s" % path)
    return path


class CommandError(Exception):
    pass


def arity(words, low, high=None):
    """Checks a command's argument count."""
    high = low if high is None else high
    if not low <= len(words) <= high:
        raise CommandError("expected %s argument(s), got %d" % (low if low == high else "%d to %d" % (low, high),
                                                                 len(words)))
    return words


def serve(server, url, commands):
    """Prints the URL, serves in the background and answers stdin commands until end of input.

    commands maps a command word to a function taking the remaining words and returning the
    reply text after "ok" (or raising CommandError)."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        _command_loop(server, url, commands)
    finally:
        server.stopping.set()
        for path in _own_dirs:
            shutil.rmtree(path, ignore_errors=True)


def _command_loop(server, url, commands):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    say(url)
    for line in sys.stdin:
        try:
            words = shlex.split(line)
        except ValueError as e:
            say("error %s" % e)
            continue
        if not words:
            say("error empty command")
            continue
        fn = commands.get(words[0])
        if fn is None:
            say("error unknown command %s (known: %s)" % (words[0], " ".join(sorted(commands))))
            continue
        try:
            rest = fn(words[1:])
            say("ok" if not rest else "ok " + rest)
        except CommandError as e:
            say("error %s" % e)
        except (TypeError, ValueError) as e:
            say("error bad arguments for %s: %s" % (words[0], e))
