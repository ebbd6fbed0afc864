#!/usr/bin/env python3
"""A small SMTP server for the client tests, standard library only, on 127.0.0.1.

usage: smtp_peer.py PORT LOGFILE [key=value ...]

Options (all optional):
  greeting=TEXT      first reply, "\\n" between lines (default "220 mail.test ESMTP ready")
  caps=A|B|C         EHLO capability lines (default "STARTTLS|AUTH CRAM-SHA1 CRAM-MD5 LOGIN PLAIN")
  tlscaps=A|B        capability lines once TLS is on (default: caps without STARTTLS)
  ehlo=CODE          answer EHLO with this code and text instead (e.g. 502)
  starttls=MODE      ok (default: 220 and a TLS handshake), fake (220 and stay plain),
                     plaintext (220 with a second reply in the same packet), junk (220, then
                     plain text where the TLS handshake should be), or a reply code
  reject=A|B         mechanisms whose credentials are refused with 535
  close=CMD          close the connection without a word on this command (e.g. EHLO)
  hangup=CMD         answer this command, then close the connection
  c421=CMD           answer this command with 421 and close
  quit=CODE          answer QUIT with this code (default 221)
  cert=PATH key=PATH certificate and key for STARTTLS and implicit TLS
  implicit=1         TLS from the first byte
  silent=1           say nothing at all, only read

Every line received is written to LOGFILE as "C: line" (after a TLS handshake as "T: line"),
the server name of each TLS handshake as "SNI: name"; "<end>" marks the end of each connection.
"""
import base64
import hashlib
import hmac
import socket
import ssl
import sys
import time

USER = "tim"
PASSWORD = "tanstaaftanstaaf"


def main():
    port = int(sys.argv[1])
    log = open(sys.argv[2], "a", buffering=1)
    opts = dict(a.split("=", 1) for a in sys.argv[3:])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    context = None
    if "cert" in opts:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(opts["cert"], opts["key"])

        def note_server_name(sock, name, ctx):
            log.write("SNI: %s\n" % name)
            return None  # anything else would be taken for an alert

        context.sni_callback = note_server_name
    while True:
        conn, _ = listener.accept()
        conn.settimeout(10)
        try:
            Session(conn, opts, context, log).run()
        except (OSError, ValueError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass
            log.write("<end>\n")


class Session:
    def __init__(self, conn, opts, context, log):
        self.conn = conn
        self.opts = opts
        self.context = context
        self.log = log
        self.buffer = b""
        self.tls = False

    def send(self, text):
        self.conn.sendall(text.encode("latin-1"))

    def line(self):
        while b"\n" not in self.buffer:
            data = self.conn.recv(4096)
            if not data:
                return None
            self.buffer += data
        raw, self.buffer = self.buffer.split(b"\n", 1)
        text = raw.rstrip(b"\r").decode("latin-1")
        self.log.write(("T: " if self.tls else "C: ") + text + "\n")
        return text

    def start_tls(self):
        self.conn = self.context.wrap_socket(self.conn, server_side=True)
        self.tls = True

    def caps(self):
        default = "STARTTLS|AUTH CRAM-SHA1 CRAM-MD5 LOGIN PLAIN"
        lines = self.opts.get("caps", default).split("|")
        if self.tls:
            if "tlscaps" in self.opts:
                lines = self.opts["tlscaps"].split("|")
            else:
                lines = [l for l in lines if l.upper() != "STARTTLS"]
        return [l for l in lines if l]

    def reply(self, code, lines):
        out = ""
        for i, text in enumerate(lines):
            out += "%d%s%s\r\n" % (code, " " if i == len(lines) - 1 else "-", text)
        self.send(out)

    def run(self):
        if self.opts.get("implicit") == "1":
            self.start_tls()
        if self.opts.get("silent") == "1":
            while self.line() is not None:
                pass
            return
        greeting = self.opts.get("greeting", "220 mail.test ESMTP ready")
        self.send(greeting.replace("\\n", "\r\n") + "\r\n")
        while True:
            text = self.line()
            if text is None:
                return
            verb = text.split(" ", 1)[0].upper()
            if self.opts.get("close") == verb:
                return
            if self.opts.get("c421") == verb:
                self.send("421 4.3.2 service shutting down\r\n")
                return
            if verb == "EHLO":
                if "ehlo" in self.opts:
                    self.send(self.opts["ehlo"] + " command not recognised\r\n")
                else:
                    self.reply(250, ["mail.test greets " + text[5:]] + self.caps())
                if self.opts.get("hangup") == verb:
                    return
            elif verb == "HELO":
                self.send("250 mail.test\r\n")
            elif verb == "STARTTLS":
                mode = self.opts.get("starttls", "ok")
                if mode == "fake":
                    self.send("220 go ahead\r\n")
                    self.tls = True
                elif mode == "junk":
                    self.send("220 go ahead\r\n")
                    time.sleep(0.3)
                    self.send("250 this is not TLS\r\n" * 600)
                elif mode == "plaintext":
                    self.send("220 go ahead\r\n250 injected\r\n")
                elif mode == "ok":
                    self.send("220 go ahead\r\n")
                    self.start_tls()
                else:
                    self.send(mode + " TLS not available due to temporary reason\r\n")
            elif verb == "AUTH":
                self.auth(text)
            elif verb == "QUIT":
                code = self.opts.get("quit", "221")
                self.send(code + " bye\r\n")
                return
            else:
                self.send("500 unrecognised command\r\n")

    def auth(self, text):
        parts = text.split(" ")
        mech = parts[1].upper() if len(parts) > 1 else ""
        initial = parts[2] if len(parts) > 2 else None
        rejected = self.opts.get("reject", "").split("|")
        ok = False
        if mech == "PLAIN":
            if initial is None:
                self.send("334 \r\n")
                initial = self.line()
            ok = base64.b64decode(initial) == ("\0%s\0%s" % (USER, PASSWORD)).encode()
        elif mech == "LOGIN":
            self.send("334 VXNlcm5hbWU6\r\n")
            user = base64.b64decode(self.line())
            self.send("334 UGFzc3dvcmQ6\r\n")
            password = base64.b64decode(self.line())
            ok = user == USER.encode() and password == PASSWORD.encode()
        elif mech in ("CRAM-MD5", "CRAM-SHA1"):
            challenge = b"<1896.697170952@postoffice.reston.mci.net>"
            self.send("334 " + base64.b64encode(challenge).decode() + "\r\n")
            answer = base64.b64decode(self.line()).decode("latin-1")
            digest = hmac.new(PASSWORD.encode(), challenge,
                              hashlib.md5 if mech == "CRAM-MD5" else hashlib.sha1).hexdigest()
            ok = answer == USER + " " + digest
        elif mech == "XOAUTH2":
            expected = "user=%s\x01auth=Bearer %s\x01\x01" % (USER, PASSWORD)
            ok = initial is not None and base64.b64decode(initial) == expected.encode()
        else:
            self.send("504 5.5.4 unrecognised authentication type\r\n")
            return
        if ok and mech not in rejected:
            self.send("235 2.7.0 authentication successful\r\n")
        else:
            self.send("535 5.7.8 authentication credentials invalid\r\n")


if __name__ == "__main__":
    main()
