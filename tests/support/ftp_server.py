#!/usr/bin/python3
# A real FTP server (pyftpdlib) on 127.0.0.1 for the publishing tests and the upload benchmark, with
# switches for the faults a well-behaved server never shows. Prints "PORT <n>" once it accepts.
import argparse
import os
import sys

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--truncate", action="append", default=[],
                        help="file name stored one byte short")
    parser.add_argument("--deny", action="append", default=[],
                        help="file name whose STOR is refused")
    parser.add_argument("--stall-stor", action="store_true",
                        help="never answer a STOR")
    parser.add_argument("--echo-password", action="store_true",
                        help="quote the offered password in the login refusal")
    parser.add_argument("--quick-refusal", action="store_true",
                        help="refuse a bad login at once instead of after 3 s")
    args = parser.parse_args()

    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if args.echo_password and password != args.password:
                raise AuthenticationFailed("password %s refused" % password)
            super().validate_authentication(username, password, handler)

    class Handler(FTPHandler):
        def ftp_STOR(self, file, mode="w"):
            name = os.path.basename(file)
            if args.stall_stor:
                return None
            if name in args.deny:
                self.respond("550 Not allowed.")
                return None
            return super().ftp_STOR(file, mode)

        def on_file_received(self, file):
            if os.path.basename(file) in args.truncate:
                size = os.path.getsize(file)
                os.truncate(file, max(0, size - 1))

    authorizer = Authorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    if args.quick_refusal or args.echo_password:
        Handler.auth_failed_timeout = 0

    import logging
    logging.basicConfig(level=logging.CRITICAL)
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
