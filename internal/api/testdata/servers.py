#!/usr/bin/env python3
"""Real servers on loopback for the transport test, then the test itself.

    servers.py [runner...] test-program [args...]

Starts a plain HTTP server, an HTTPS server whose certificate comes from a
test CA, and an HTTPS server with a self-signed certificate, all for
"localhost". The test CA is added to the machine's CA store only while the
test program runs (that needs root; without it the test is skipped with
exit status 77) and removed again afterwards, whatever happens. The runner
(the Wine runner in the Windows build) starts after the CA is installed, so
a prefix it makes takes the CA over from the host's store.

The test program finds the servers through OSTRIVA_TEST_HTTP,
OSTRIVA_TEST_HTTPS, OSTRIVA_TEST_HTTPS_SELF and, for a port where nothing
listens, OSTRIVA_TEST_CLOSED.
"""

import contextlib
import fcntl
import http.server
import json
import os
import re
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

CA_DIR = "/usr/local/share/ca-certificates"
LOCK = os.path.join(tempfile.gettempdir(), "ostriva-test-ca.lock")
# A stalled or trickling reply gives up after this long even if the client
# never does, so that a broken client cannot keep the fixture alive.
STALL_SECONDS = 60
TRICKLE_PAUSE = 0.3


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(d):
    """ca.crt, server.crt/key signed by it, self.crt/key self-signed."""
    tag = f"{os.getpid()}-{int(time.time())}"
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt",
            "-days", "2", "-subj", f"/CN=Ostriva test CA {tag}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=d)
    with open(os.path.join(d, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost", cwd=d)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext", cwd=d)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out",
            "self.crt", "-days", "2", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=DNS:localhost", cwd=d)
    return tag


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


@contextlib.contextmanager
def trusted(ca_file, tag):
    """The CA in the machine's store for the duration of the block.

    A run that was killed outright could not take its CA out again: such
    leftovers, whose process is gone, are removed first."""
    installed = os.path.join(CA_DIR, f"ostriva-test-{tag}.crt")
    os.makedirs(CA_DIR, exist_ok=True)
    for name in os.listdir(CA_DIR):
        m = re.fullmatch(r"ostriva-test-(\d+)-\d+\.crt", name)
        if m and not pid_alive(int(m.group(1))):
            with contextlib.suppress(FileNotFoundError):
                os.remove(os.path.join(CA_DIR, name))

    def update():
        with open(LOCK, "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            subprocess.run(["update-ca-certificates"], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    shutil.copyfile(ca_file, installed)
    try:
        update()
        yield
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.remove(installed)
        update()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    http_base = ""  # the plain server's address, for the downgrade redirect

    def log_message(self, *args):
        pass

    def reply(self, status, body, ctype="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def client_gone(self, wait):
        r, _, _ = select.select([self.connection], [], [], wait)
        if not r:
            return False
        try:
            return self.connection.recv(1, socket.MSG_PEEK) == b""
        except ValueError:  # a TLS socket cannot peek: served to the end instead
            return False
        except OSError:
            return True

    def handle_any(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        path = self.path
        if path == "/echo":
            doc = {"method": self.command, "ua": self.headers.get_all("User-Agent") or [],
                   "ctype": self.headers.get("Content-Type") or "", "body": body.decode()}
            self.reply(200, json.dumps(doc).encode(), "application/json")
        elif path.startswith("/redirect/"):
            left = int(path.rsplit("/", 1)[1])
            if left == 0:
                self.reply(200, b"son")
            else:
                self.reply(302, b"", extra=[("Location", f"/redirect/{left - 1}")])
        elif path == "/downgrade":
            self.reply(302, b"", extra=[("Location", self.http_base + "/echo")])
        elif path.startswith("/big/"):
            size = int(path.rsplit("/", 1)[1])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"a" * 65536
            with contextlib.suppress(OSError):
                while size > 0:
                    self.wfile.write(chunk[:size])
                    size -= min(size, len(chunk))
        elif path == "/trickle":
            # Always something new before any per-read limit could pass.
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.trickle()
        elif path == "/trickle-headers":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Slow: ")
            self.trickle()
        elif path == "/stall":
            end = time.monotonic() + STALL_SECONDS
            while time.monotonic() < end and not self.client_gone(TRICKLE_PAUSE):
                pass
            self.close_connection = True
        else:
            self.reply(404, b"yok")

    def trickle(self):
        end = time.monotonic() + STALL_SECONDS
        with contextlib.suppress(OSError):
            while time.monotonic() < end:
                self.wfile.write(b"x")
                self.wfile.flush()
                if self.client_gone(TRICKLE_PAUSE):
                    break
        self.close_connection = True

    do_GET = handle_any
    do_POST = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up or refuse the certificate are part of the tests


def serve(handler, context=None):
    server = Server(("127.0.0.1", 0), handler)
    if context is not None:
        # The handshake happens in the handler's thread, not in the accept loop.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def tls(d, name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(d, f"{name}.crt"), os.path.join(d, f"{name}.key"))
    return ctx


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    # A stop request still takes the CA out again.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    signal.signal(signal.SIGHUP, lambda *_: sys.exit(129))
    if os.geteuid() != 0:
        print("servers.py: installing a test CA needs root; skipped", file=sys.stderr)
        return 77
    with tempfile.TemporaryDirectory(prefix="ostriva-api-") as d:
        tag = make_certificates(d)

        class Plain(Handler):
            pass

        plain = serve(Plain)
        Handler.http_base = f"http://127.0.0.1:{plain.server_address[1]}"
        trusted_server = serve(Handler, tls(d, "server"))
        self_server = serve(Handler, tls(d, "self"))
        env = dict(os.environ)
        env["OSTRIVA_TEST_HTTP"] = Handler.http_base
        env["OSTRIVA_TEST_HTTPS"] = f"https://localhost:{trusted_server.server_address[1]}"
        env["OSTRIVA_TEST_HTTPS_SELF"] = f"https://localhost:{self_server.server_address[1]}"
        env["OSTRIVA_TEST_CLOSED"] = f"http://127.0.0.1:{closed_port()}"
        with trusted(os.path.join(d, "ca.crt"), tag):
            return subprocess.run(command, env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
