#!/usr/bin/env python3
"""A small HTTP server for the tests: binds 127.0.0.1 on a free port, prints
the port on its first line, and serves fixed answers until it is stopped.

  /hello    200 "hello", header X-Test: one
  /big      200, 300,000 bytes of a repeating pattern
  /missing  404 "not here"
  /dup      200 "dup", header X-Dup sent twice ("first", then "second")
  /echo     any method: "<METHOD> <body>" (the body as sent)
  /stall    accepts the request and never answers
  /blob?n=  200, n bytes
  /endless  200 with no length, bytes until the client goes
  /huge     200 announcing 4294967296 bytes, then bytes until the client goes
  /trickle  200 with a length of 1000, then 2 bytes a second
  /sent     after /endless or /huge ended: "ok" when the client went within
            64 MiB past the cap it is tested against (256 MiB), else the count
"""
import http.server
import socketserver
import sys
import threading
import time

PATTERN = bytes(range(32, 127))
CAP = 256 << 20
# The byte count of the last endless answer, once the client went.
ENDLESS = {"sent": None}
ENDLESS_DONE = threading.Event()


def pour(wfile):
    chunk = (PATTERN * ((1 << 20) // len(PATTERN) + 1))[:1 << 20]
    sent = 0
    try:
        while sent < 2 * CAP:
            wfile.write(chunk)
            sent += len(chunk)
        wfile.flush()
    except OSError:
        pass
    ENDLESS["sent"] = sent
    ENDLESS_DONE.set()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        path = self.path
        if path == "/hello":
            return self.answer(200, b"hello", [("X-Test", "one")])
        if path == "/big":
            body = (PATTERN * (300000 // len(PATTERN) + 1))[:300000]
            return self.answer(200, body)
        if path == "/missing":
            return self.answer(404, b"not here")
        if path == "/dup":
            return self.answer(200, b"dup", [("X-Dup", "first"), ("X-Dup", "second")])
        if path == "/echo":
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            return self.answer(200, self.command.encode() + b" " + body)
        if path == "/stall":
            time.sleep(3600)
            return None
        if path in ("/endless", "/huge"):
            ENDLESS_DONE.clear()
            self.send_response(200)
            if path == "/huge":
                self.send_header("Content-Length", str(1 << 32))
            self.end_headers()
            pour(self.wfile)
            self.close_connection = True
            return None
        if path == "/sent":
            ENDLESS_DONE.wait(20)
            sent = ENDLESS["sent"]
            verdict = b"ok" if sent is not None and sent <= CAP + (64 << 20) else str(sent).encode()
            return self.answer(200, verdict)
        if path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            try:
                for _ in range(500):
                    self.wfile.write(b"ab")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            return None
        if path.startswith("/blob?n="):
            n = int(path[len("/blob?n="):])
            chunk = PATTERN * (65536 // len(PATTERN) + 1)
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            left = n
            while left > 0:
                piece = chunk[:min(left, 65536)]
                self.wfile.write(piece)
                left -= len(piece)
            return None
        return self.answer(404, b"")

    do_GET = route
    do_POST = route
    do_PUT = route
    do_DELETE = route


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends with its parent: stdin closes when the test process goes.
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
