#!/usr/bin/python3
# A real FTP server (pyftpdlib) on 127.0.0.1 for the publishing tests and benchmarks, with switches
# for TLS and for the faults a well-behaved server never shows. Prints "PORT <n>" once it accepts.
import argparse
import itertools
import os
import socket
import stat
import sys
import time

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def names_file(name, wanted):
    """True for a file named in wanted, or for a client's hidden temporary name of one
    (".NAME.tmp-..."), so that faults meant for a page also hit its upload under another name."""
    for n in wanted:
        if name == n or name.startswith("." + n + ".tmp-"):
            return True
    return False


def serve_dead(port):
    """Accepts connections and never sends a byte."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = listener.accept()
        held.append(conn)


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
    parser.add_argument("--deny-rename", action="append", default=[],
                        help="file name that RNTO may not create")
    parser.add_argument("--busy-rename", action="append", default=[],
                        help="file name that RNTO may not create for now (450)")
    parser.add_argument("--windows-rename", action="store_true",
                        help="refuse RNTO onto an existing file, as Windows file systems do")
    parser.add_argument("--stall-stor", action="store_true",
                        help="never answer a STOR")
    parser.add_argument("--close-after-stor", action="store_true",
                        help="close the control connection after every completed STOR")
    parser.add_argument("--echo-password", action="store_true",
                        help="quote the offered password in the login refusal")
    parser.add_argument("--quick-refusal", action="store_true",
                        help="refuse a bad login at once instead of after 3 s")
    parser.add_argument("--tls", nargs=2, metavar=("CERT_PEM", "KEY_PEM"),
                        help="offer explicit TLS (AUTH TLS) with this certificate and key")
    parser.add_argument("--tls-required", action="store_true",
                        help="with --tls: refuse login and data without TLS")
    parser.add_argument("--no-size", action="store_true",
                        help="answer SIZE with 502, as servers without it do")
    parser.add_argument("--list-style", choices=["unix", "unix-nogroup", "dos"], default="unix",
                        help="the form of LIST lines")
    parser.add_argument("--extra-listing", metavar="FILE",
                        help="append the bytes of FILE to every LIST reply, as a hostile or broken "
                             "server lists entries that are not there")
    parser.add_argument("--command-log", metavar="FILE",
                        help="append every command line received as '<connection> <line>', "
                             "the PASS argument replaced by ***")
    parser.add_argument("--dead", action="store_true",
                        help="accept connections and never send a byte")
    parser.add_argument("--slow", type=float, default=0.0, metavar="SECONDS",
                        help="hold back everything sent on the control connection this long "
                             "(plain FTP only)")
    args = parser.parse_args()

    if args.dead:
        serve_dead(args.port)
        return 0

    import logging
    logging.basicConfig(level=logging.CRITICAL)

    command_log = open(args.command_log, "a", buffering=1) if args.command_log else None
    connections = itertools.count(1)

    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if args.echo_password and password != args.password:
                raise AuthenticationFailed("password %s refused" % password)
            super().validate_authentication(username, password, handler)

    extra_listing = b""
    if args.extra_listing:
        with open(args.extra_listing, "rb") as f:
            extra_listing = f.read()

    class ListingFS(AbstractedFS):
        def format_list(self, basedir, listing, ignore_err=True):
            yield from self.format_real_list(basedir, listing, ignore_err)
            if extra_listing:
                yield extra_listing

        def format_real_list(self, basedir, listing, ignore_err):
            if args.list_style == "unix":
                yield from super().format_list(basedir, listing, ignore_err)
                return
            for name in listing:
                try:
                    st = self.lstat(os.path.join(basedir, name))
                except OSError:
                    if ignore_err:
                        continue
                    raise
                t = time.localtime(st.st_mtime)
                folder = stat.S_ISDIR(st.st_mode)
                if args.list_style == "dos":
                    hour = t.tm_hour % 12 or 12
                    line = "%02d-%02d-%02d  %02d:%02d%s  %14s %s" % (
                        t.tm_mon, t.tm_mday, t.tm_year % 100, hour, t.tm_min,
                        "PM" if t.tm_hour >= 12 else "AM",
                        "<DIR>         " if folder else str(st.st_size), name)
                else:
                    mode = ("d" if folder else "-") + "rw-r--r--"
                    line = "%s %3d %-8s %8d %s %2d %02d:%02d %s" % (
                        mode, st.st_nlink, "washer", st.st_size, MONTHS[t.tm_mon - 1],
                        t.tm_mday, t.tm_hour, t.tm_min, name)
                yield (line + "\r\n").encode("utf8", self.cmd_channel.unicode_errors)

    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler as Base
    else:
        Base = FTPHandler

    class Handler(Base):
        def on_connect(self):
            self.connection_number = next(connections)
            super().on_connect()

        def pre_process_command(self, line, cmd, arg):
            if command_log:
                shown = "PASS ***" if cmd == "PASS" else line
                command_log.write("%d %s\n" % (getattr(self, "connection_number", 0), shown))
            return super().pre_process_command(line, cmd, arg)

        def push(self, s):
            if args.slow > 0:
                self.ioloop.call_later(args.slow, self._push_now, s, _errback=self.handle_error)
            else:
                super().push(s)

        def _push_now(self, s):
            if not self._closed:
                super().push(s)

        def ftp_STOR(self, file, mode="w"):
            name = os.path.basename(file)
            if args.stall_stor:
                return None
            if names_file(name, args.deny):
                self.respond("550 Not allowed.")
                return None
            return super().ftp_STOR(file, mode)

        def ftp_RNTO(self, path):
            if names_file(os.path.basename(path), args.deny_rename):
                self._rnfr = None
                self.respond("550 Rename not allowed.")
                return None
            if names_file(os.path.basename(path), args.busy_rename):
                self._rnfr = None
                self.respond("450 File busy, try again later.")
                return None
            if args.windows_rename and os.path.exists(path):
                self._rnfr = None
                self.respond("550 Cannot create a file when that file already exists. (183)")
                return None
            return super().ftp_RNTO(path)

        def ftp_SIZE(self, path):
            if args.no_size:
                self.respond("502 Command not implemented.")
                return None
            return super().ftp_SIZE(path)

        def on_file_received(self, file):
            if names_file(os.path.basename(file), args.truncate):
                size = os.path.getsize(file)
                os.truncate(file, max(0, size - 1))
            if args.close_after_stor:
                # Once the transfer's own closing is over, after the 226 already queued.
                self.ioloop.call_later(0, self.close_when_done, _errback=self.handle_error)

    authorizer = Authorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.abstracted_fs = ListingFS
    Handler.passive_ports = None
    if args.quick_refusal or args.echo_password:
        Handler.auth_failed_timeout = 0
    if args.tls:
        from pyftpdlib.handlers import TLS_DTPHandler

        class DataHandler(TLS_DTPHandler):
            # A client may start the data connection's handshake before it sends STOR (curl
            # does); pyftpdlib takes early bytes on an idle data channel for a hang-up and closes
            # it, so the handshake is let through here.
            def readable(self):
                return self._ssl_accepting or super().readable()

        Handler.dtp_handler = DataHandler
        Handler.certfile, Handler.keyfile = args.tls
        if args.tls_required:
            Handler.tls_control_required = True
            Handler.tls_data_required = True

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
