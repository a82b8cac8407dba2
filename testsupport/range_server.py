#!/usr/bin/env python3
"""A web server for tests that serves a folder with byte ranges and injects faults.

    range_server.py [--root DIR] -- COMMAND [ARGS...]

Serves DIR (a new temporary folder when not given, removed afterwards) on a free port of
127.0.0.1, runs COMMAND with RANGE_SERVER_PORT, RANGE_SERVER_ROOT (the folder as a Wine path) and
RANGE_SERVER_LOG (the request log, also as a Wine path) in its environment, stops and exits with
COMMAND's exit code.

Every request adds one line to the log: "<method> <path> <range header or ->".

Faults are chosen by the path: "/_f/<faults>/<file path>", faults separated by ",":
  404, 500             that status for every request
  redirect             302 to the plain file path
  norange              200 with the whole file for a ranged GET
  badstart             Content-Range starting one byte after the asked start
  badtotal             Content-Range whose total is one more than the file's length
  badlength            Content-Length one more than the body
  drop=N               the first response holding file offset N closes the connection there
  dropall=N            every response does
  corrupt=N            the first response holding file offset N has that byte inverted
  corruptall=N         every response does
  stall=N              a response reaching file offset N stops sending there and keeps the
                       connection open (until the client gives up)
  throttle=N           at most N body bytes a second
  bighead              a header line of 20,000 bytes
  from=N               once-only faults skip responses that start before file offset N
  id=X                 no effect: keeps the once-only faults of different tests apart
"""
import http.server
import os
import re
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

ROOT = None
LOG = None
LOG_LOCK = threading.Lock()
FIRED = set()  # once-only faults that have happened, by (fault text, kind)
FIRED_LOCK = threading.Lock()


def fire_once(key):
    with FIRED_LOCK:
        if key in FIRED:
            return False
        FIRED.add(key)
        return True


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def note(self):
        with LOG_LOCK:
            with open(LOG, "a", encoding="utf-8") as log:
                log.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Range", "-")))

    def do_HEAD(self):
        self.serve(False)

    def do_GET(self):
        self.serve(True)

    def reply_status(self, status, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def serve(self, with_body):
        self.note()
        faults, fault_text, relative = {}, "", self.path
        match = re.match(r"^/_f/([^/]*)(/.*)$", self.path)
        if match:
            fault_text, relative = match.group(1), match.group(2)
            for item in fault_text.split(","):
                name, _, value = item.partition("=")
                faults[name] = value
        path = os.path.realpath(os.path.join(ROOT, relative.lstrip("/")))
        if not path.startswith(os.path.realpath(ROOT) + os.sep) or not os.path.isfile(path):
            return self.reply_status(404)
        for status in ("404", "500"):
            if status in faults:
                return self.reply_status(int(status))
        if "redirect" in faults:
            return self.reply_status(302, [("Location", relative)])
        total = os.path.getsize(path)
        asked = self.headers.get("Range")
        start, end = 0, total  # end exclusive
        ranged = False
        if asked and "norange" not in faults:
            m = re.match(r"^bytes=(\d+)-(\d*)$", asked.strip())
            if not m:
                return self.reply_status(400)
            start = int(m.group(1))
            end = int(m.group(2)) + 1 if m.group(2) else total
            end = min(end, total)
            if start >= total or start >= end:
                return self.reply_status(416, [("Content-Range", "bytes */%d" % total)])
            ranged = True
        # Once-only faults hit the first response that holds their offset and starts at or after
        # "from" (a client may abandon a response before it reaches the offset).
        after = int(faults.get("from", "0") or 0)

        def hits(kind):
            offset = int(faults[kind])
            if kind in faults and start <= offset < end:
                return kind.endswith("all") or (start >= after and fire_once((fault_text, kind)))
            return False

        # The body is read from the file block by block as it is sent: a whole range read first
        # would make every request wait for it.
        inverted = [int(faults[kind]) - start for kind in ("corrupt", "corruptall")
                    if kind in faults and with_body and hits(kind)]
        cut = None  # body bytes after which the connection closes
        for kind in ("drop", "dropall"):
            if kind in faults and with_body and int(faults[kind]) > start and hits(kind):
                cut = int(faults[kind]) - start
        stall = None
        if "stall" in faults and start <= int(faults["stall"]) < end:
            stall = int(faults["stall"]) - start
        length = end - start + (1 if "badlength" in faults else 0)
        self.send_response(206 if ranged else 200)
        self.send_header("Content-Length", str(length))
        self.send_header("Accept-Ranges", "bytes")
        if "bighead" in faults:
            self.send_header("X-Filler", "x" * 20000)
        if ranged:
            first = start + (1 if "badstart" in faults else 0)
            shown_total = total + (1 if "badtotal" in faults else 0)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, end - 1, shown_total))
        self.end_headers()
        if not with_body:
            return
        size = end - start
        limit = size
        if cut is not None:
            limit = cut
        if stall is not None:
            limit = min(limit, stall)
        rate = int(faults["throttle"]) if "throttle" in faults else 0
        try:
            position = 0
            block = 65536 if not rate else max(1, rate // 10)
            with open(path, "rb") as f:
                f.seek(start)
                while position < limit:
                    stop = min(limit, position + block)
                    data = f.read(stop - position)
                    for at in inverted:
                        if position <= at < position + len(data):
                            data = bytearray(data)
                            data[at - position] ^= 0xFF
                    self.wfile.write(data)
                    position = stop
                    if rate:
                        self.wfile.flush()
                        time.sleep(block / rate)
            self.wfile.flush()
            if stall is not None and limit == stall and (cut is None or stall < cut):
                time.sleep(3600)
            if limit < size or "badlength" in faults:
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients drop the rest of a response they no longer need.
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)


def main():
    global ROOT, LOG
    args = sys.argv[1:]
    root = None
    if args[:1] == ["--root"]:
        root, args = args[1], args[2:]
    if args[:1] == ["--"]:
        args = args[1:]
    if not args:
        sys.exit(__doc__)
    scratch = tempfile.mkdtemp(prefix="range-server-")
    ROOT = root or os.path.join(scratch, "served")
    os.makedirs(ROOT, exist_ok=True)
    LOG = os.path.join(scratch, "requests.log")
    open(LOG, "w").close()
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ)
    env["RANGE_SERVER_PORT"] = str(server.server_address[1])
    env["RANGE_SERVER_ROOT"] = wine_path(ROOT)
    env["RANGE_SERVER_LOG"] = wine_path(LOG)
    try:
        code = subprocess.call(args, env=env)
    finally:
        server.shutdown()
        server.server_close()
        shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(code)


if __name__ == "__main__":
    main()
