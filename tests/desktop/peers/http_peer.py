#!/usr/bin/env python3
"""A loopback HTTP server for the URL client and update-check tests.

Usage: http_peer.py <port> <version> [<certificate.pem> <key.pem>]
With a certificate and key it answers HTTPS.
Paths: /same (the given version with a line end), /older, /missing (404), /empty (200, no body),
/slow (the version after 1.5 s), /short (Content-Length larger than the body), /nocontent (204),
/echo (method, content type, body and query), /redirect (302 to /same), /prerelease (a
version with labels), /portal (200 with a sign-in page, as a network portal answers), /endless
(200 with a body that does not end: no length, written until the client hangs up), /huge (the
same, announcing a Content-Length of a terabyte), /trailers (200, the version as one chunk, then
trailer lines that do not end), /drip (200 without a length, its body two bytes every quarter
second, fast enough for any low-speed limit of a byte a second). An endless answer stops on its
own after ENDLESS_CAP bytes, a dripping one after DRIP_SECONDS, only so that a client without a
bound cannot take the machine's memory or keep the peer busy for ever.
"""
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

PORT = int(sys.argv[1])
VERSION = sys.argv[2]
ENDLESS_CAP = 64 << 20
DRIP_SECONDS = 120


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=None, length=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body) if length is None else length))
        self.send_header("Connection", "close")
        self.end_headers()
        if body:
            self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def endless(self, announced=None):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        if announced is not None:
            self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        block = (VERSION + "\n").encode() * (65536 // (len(VERSION) + 1))
        sent = 0
        try:
            while sent < ENDLESS_CAP:
                self.wfile.write(block)
                sent += len(block)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def endless_trailers(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Trailer", "X-Pad")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        body = (VERSION + "\n").encode()
        line = b"X-Pad: " + b"p" * 1000 + b"\r\n"
        block = line * 64
        sent = 0
        try:
            self.wfile.write(b"%x\r\n%s\r\n0\r\n" % (len(body), body))
            while sent < ENDLESS_CAP:
                self.wfile.write(block)
                sent += len(block)
            self.wfile.write(b"\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def drip(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        end = time.monotonic() + DRIP_SECONDS
        try:
            while time.monotonic() < end:
                self.wfile.write(b"  ")
                self.wfile.flush()
                time.sleep(0.25)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def handle_any(self):
        parts = urlsplit(self.path)
        path = parts.path
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length) if length else b""
        if path == "/same":
            self.reply(200, (VERSION + "\r\n").encode())
        elif path == "/older":
            self.reply(200, b"1.0")
        elif path == "/prerelease":
            self.reply(200, b"99.1.0-beta.2\n")
        elif path == "/portal":
            self.reply(200, b"<!DOCTYPE html>\n<html><head><title>Sign in</title></head>"
                            b"<body><form action=\"/login\">Network access requires sign-in</form></body></html>\n",
                       {"Content-Type": "text/html"})
        elif path == "/missing":
            self.reply(404, b"not here")
        elif path == "/empty":
            self.reply(200, b"")
        elif path == "/slow":
            time.sleep(1.5)
            self.reply(200, VERSION.encode())
        elif path == "/short":
            self.reply(200, b"abc", length=10)
        elif path == "/nocontent":
            self.reply(204)
        elif path == "/echo":
            text = "%s|%s|%s|%s" % (self.command, self.headers.get("Content-Type", ""),
                                    data.decode(), parts.query)
            self.reply(200, text.encode())
        elif path == "/endless":
            self.endless()
        elif path == "/huge":
            self.endless(announced=1 << 40)
        elif path == "/trailers":
            self.endless_trailers()
        elif path == "/drip":
            self.drip()
        elif path == "/redirect":
            self.reply(302, b"", {"Location": "/same"})
        else:
            self.reply(404)

    do_GET = handle_any
    do_POST = handle_any
    do_HEAD = handle_any


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
if len(sys.argv) > 4:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
