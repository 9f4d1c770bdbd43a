#!/usr/bin/python3
"""Servers that alerts are sent to in the tests, on a free port of 127.0.0.1; each prints
"PORT <n>" once it listens (on --port N when given) and appends one JSON line per message it accepted to --log.

  smtp  [--tls CERT KEY] [--require-tls] [--auth USER PASSWORD]
        Debian's aiosmtpd; STARTTLS with the given certificate. A line holds the envelope, the
        decoded subject and text (read back with Python's email parser), the raw headers, and
        whether the session was under TLS and logged in.
  https --tls CERT KEY [--refuse N]
        http.server over TLS standing in for the Telegram Bot API: records the method, the path,
        the headers and the body of each request and answers {"ok": true}; with --refuse N the
        first N requests are answered 400 {"ok": false, "description": ...}.
"""
import argparse
import asyncio
import email
import email.policy
import json
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def append(log, record):
    with open(log, "a", encoding="utf-8") as f:
        f.write(json.dumps(record, ensure_ascii=False) + "\n")


def run_smtp(args):
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            raw = envelope.original_content or envelope.content
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            append(args.log, {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "subject": str(msg["subject"]),
                "subject_raw": raw.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace"),
                "text": msg.get_content(),
                "content_type": msg.get_content_type(),
                "charset": msg.get_content_charset(),
                "date": str(msg["date"]),
                "message_id": str(msg["message-id"]),
                "from": str(msg["from"]),
                "to": str(msg["to"]),
                "tls": session.ssl is not None,
                "authenticated": bool(session.authenticated),
            })
            return "250 2.0.0 Ok: queued as test"

    def authenticator(server, session, envelope, mechanism, auth_data):
        if (args.auth and isinstance(auth_data, LoginPassword)
                and auth_data.login.decode() == args.auth[0]
                and auth_data.password.decode() == args.auth[1]):
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)

    context = None
    if args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls[0], args.tls[1])

    def factory():
        return SMTP(Handler(), tls_context=context, require_starttls=args.require_tls,
                    authenticator=authenticator if args.auth else None,
                    auth_require_tls=bool(context), hostname="mail.test")

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", args.port))
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


def run_https(args):
    refusals = [args.refuse]
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            append(args.log, {"method": "POST", "path": self.path,
                              "headers": {k.lower(): v for k, v in self.headers.items()},
                              "body": body.decode("utf-8", "replace")})
            with lock:
                refuse = refusals[0] > 0
                refusals[0] -= 1 if refuse else 0
            if refuse:
                answer, status = {"ok": False, "error_code": 400,
                                  "description": "Bad Request: chat not found"}, 400
            else:
                answer, status = {"ok": True, "result": {"message_id": 1}}, 200
            data = json.dumps(answer).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *a):
            pass

    httpd = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.tls[0], args.tls[1])
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    print("PORT", httpd.server_address[1], flush=True)
    httpd.serve_forever()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("kind", choices=["smtp", "https"])
    p.add_argument("--log", required=True)
    p.add_argument("--tls", nargs=2)
    p.add_argument("--require-tls", action="store_true")
    p.add_argument("--auth", nargs=2)
    p.add_argument("--refuse", type=int, default=0)
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()
    (run_smtp if args.kind == "smtp" else run_https)(args)


if __name__ == "__main__":
    sys.exit(main())
