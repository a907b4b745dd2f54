"""The engine's local web server for the project settings window.

    python -B -m quillmark_control.web --data-root <folder> serve --port 0

Binds 127.0.0.1, writes its address as one JSON object in one write to
standard output ({"url": "http://127.0.0.1:<port>/"}) and from then on
writes nothing more there. Ends on SIGTERM, and when the process named by
QUILLMARK_DESKTOP_PARENT is no longer its parent.

With QUILLMARK_DESKTOP_GIT_STDIN=1 standard input is a stream socket to the
application: one line "https://<host>[:<port>]/" asks for the Git credential
of that origin, one line back holds it (Base64 of "x-access-token:<token>")
or is empty.

Every request must name the server as Host 127.0.0.1:<port>; every POST must
carry the session's X-Quillmark-CSRF token and a JSON body, and an Origin, if
any, of the server itself.

Standard library only; importing this module has no side effects.
"""

import argparse
import hmac
import html
import http.server
import json
import os
import secrets
import signal
import socket
import sys
import threading
import time
import urllib.parse

from quillmark_control.store import (ENGINES, MAX_JSON_DEPTH, NestedTooDeeply, Refusal, Store, bad_path,
                                     credential_header, decode_json, render_page)

__all__ = ["Store", "main"]

MAX_BODY_BYTES = 1024 * 1024
# A connection that sends nothing for this long is closed, and its thread ends.
READ_TIMEOUT_SECONDS = 30


class GitChannel:
    """The application's Git credential channel on standard input."""

    def __init__(self, fd):
        self._socket = socket.socket(fileno=os.dup(fd))
        self._lock = threading.Lock()
        self._buffer = b""

    def __call__(self, origin):
        # One request in flight at a time: replies come strictly in order.
        with self._lock:
            try:
                self._socket.sendall(origin.encode("utf-8") + b"\n")
                while b"\n" not in self._buffer:
                    chunk = self._socket.recv(4096)
                    if not chunk:
                        return ""
                    self._buffer += chunk
            except OSError:
                return ""
            line, self._buffer = self._buffer.split(b"\n", 1)
            return credential_header(line.decode("ascii", "replace"))


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "quillmark-control"
    sys_version = ""
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass  # no request log: a query may carry a file path, a body a token

    def setup(self):
        self.timeout = self.server.read_timeout
        super().setup()

    @property
    def store(self):
        return self.server.store

    def _send(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.end_headers()
        self.wfile.write(body)

    def _json(self, status, value):
        self._send(status, json.dumps(value, ensure_ascii=False).encode("utf-8"), "application/json")

    def _html(self, text):
        self._send(200, text.encode("utf-8"), "text/html; charset=utf-8")

    def _refuse(self, status, text):
        self._json(status, {"error": text})

    def _expired(self):
        self._refuse(403, self.store.text("The settings session expired. Refresh and try again.",
                                          "Сеанс настроек истёк. Обновите страницу и повторите."))

    def _own_host(self):
        return self.headers.get("Host") == "127.0.0.1:%d" % self.server.server_port

    def do_GET(self):
        self._serve(None)

    def do_POST(self):
        self._serve(self._body())

    def _body(self):
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = -1
        if length < 0 or length > MAX_BODY_BYTES:
            self.close_connection = True
            return Refusal(413, "The request is too large.", "Запрос слишком большой.")
        return self.rfile.read(length)

    def _serve(self, body):
        try:
            if not self._own_host():
                # A page that reached us through another name (DNS rebinding)
                # gets nothing of the state or its token, only a refusal in
                # the setup language.
                raise Refusal(403, "Unknown host.", "Неизвестный хост.")
            if isinstance(body, Refusal):
                raise body
            if body is not None:
                origin = self.headers.get("Origin")
                token = self.headers.get("X-Quillmark-CSRF", "")
                content_type = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
                if ((origin is not None and origin != "http://127.0.0.1:%d" % self.server.server_port)
                        or not hmac.compare_digest(token.encode("utf-8"), self.server.csrf.encode("utf-8"))
                        or content_type != "application/json"):
                    return self._expired()
                try:
                    value = decode_json(body)
                except NestedTooDeeply:
                    raise Refusal(400, "The request nests its JSON deeper than %d levels." % MAX_JSON_DEPTH,
                                  "JSON в запросе вложен глубже %d уровней." % MAX_JSON_DEPTH) from None
                except ValueError:
                    value = None
                if not isinstance(value, dict):
                    raise Refusal(400, "The request body is not a JSON object.",
                                  "Тело запроса не является объектом JSON.")
                body = value
            # An installation whose engine ended before it did is failed here,
            # so that no answer ever shows it installing.
            self.store.recover_interrupted()
            self._route(body)
        except Refusal as refusal:
            self._refuse(refusal.status, refusal.text_in(self.store.language()))
        except Exception:
            self._refuse(500, self.store.text("The engine could not complete the request.",
                                              "Движок не смог выполнить запрос."))

    def _route(self, body):
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path
        store = self.store
        if body is None:
            if path == "/api/state":
                state = store.read_state()
                setup = {engine: {key: value for key, value in entry.items()
                                  if key in ("status", "error", "digest")}
                         for engine, entry in state.get("setup", {}).items() if isinstance(entry, dict)}
                return self._json(200, {"project": state.get("project"), "setup": setup,
                                        "csrf_token": self.server.csrf})
            if path == "/":
                return self._html(process_page(store))
            segments = path.split("/")
            if len(segments) == 5 and segments[:3] == ["", "api", "setup"]:
                engine, what = segments[3], segments[4]
                if what == "files":
                    return self._json(200, {"files": store.setup_files(engine)})
                if what == "file":
                    return self._json(200, store.setup_file(engine, file_query(parts.query)))
                if what == "preview":
                    return self._html(store.preview_page(engine))
            raise Refusal(404, "Not found.", "Не найдено.")
        routes = {
            "/api/setup/init": store.init,
            "/api/config": store.configure,
            "/api/connections/check": store.check_connection,
            "/api/setup/approve": store.approve,
            "/api/settings/stages": store.save_stages,
        }
        if path in routes:
            return self._json(200, routes[path](body))
        if path == "/api/setup/preview":
            engine = body.get("engine")
            if engine not in ENGINES:
                raise Refusal(404, store.text("Unknown engine.", "Неизвестный движок."))
            result = store.refresh_setup(engine)
            return self._json(200, {key: value for key, value in result.items() if value is not None})
        raise Refusal(404, "Not found.", "Не найдено.")


def file_query(query):
    """The "path" query item; "+" stays a plus, as clients send it unencoded."""
    for item in query.split("&"):
        name, _, value = item.partition("=")
        if urllib.parse.unquote(name) == "path":
            try:
                return urllib.parse.unquote(value, errors="strict")
            except UnicodeDecodeError:
                raise bad_path() from None
    raise Refusal(400, "Missing field: path.", "Не заполнено поле: path.")


def process_page(store):
    state = store.read_state()
    project = state.get("project") or {}
    rows = []
    for run in reversed(state.get("runs", [])):
        rows.append("<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>" % tuple(
            html.escape(str(run.get(key, ""))) for key in ("time", "kind", "detail", "status")))
    title = store.text("Process queue", "Очередь процессов", state)
    heading = "<p>%s</p>" % html.escape(project.get("name", ""))
    table = ("<table id=\"runs\"><tr><th>%s</th><th>%s</th><th>%s</th><th>%s</th></tr>%s</table>" % (
        html.escape(store.text("Time", "Время", state)), html.escape(store.text("Run", "Запуск", state)),
        html.escape(store.text("Engine", "Движок", state)), html.escape(store.text("Status", "Статус", state)),
        "".join(rows)))
    return render_page(title, heading + table)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False
    # Room for a burst of connections (a page and its requests, several windows).
    request_queue_size = 128
    read_timeout = READ_TIMEOUT_SECONDS

    def __init__(self, store):
        super().__init__(("127.0.0.1", 0), Handler)
        self.store = store
        self.csrf = secrets.token_urlsafe(32)


def watch_parent(parent, stop):
    while True:
        time.sleep(1)
        if os.getppid() != parent:
            stop()
            return


def serve(data_root, port):
    if port:
        raise SystemExit("only --port 0 is supported")
    channel = GitChannel(0) if os.environ.get("QUILLMARK_DESKTOP_GIT_STDIN") == "1" else None
    store = Store(data_root, require_project=False, credential=channel)
    server = Server(store)
    # The handshake: one write, then standard output goes to standard error
    # so that nothing else ever reaches the application's pipe.
    address = json.dumps({"url": "http://127.0.0.1:%d/" % server.server_port}) + "\n"
    os.write(1, address.encode("ascii"))
    os.dup2(2, 1)

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    parent = os.environ.get("QUILLMARK_DESKTOP_PARENT", "")
    if parent.isdigit():
        threading.Thread(target=watch_parent, args=(int(parent), stop), daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        store.stop()
        server.server_close()


def main(argv=None):
    parser = argparse.ArgumentParser(prog="quillmark_control.web")
    parser.add_argument("--data-root", required=True)
    commands = parser.add_subparsers(dest="command", required=True)
    serving = commands.add_parser("serve")
    serving.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args(argv)
    if arguments.command == "serve":
        serve(arguments.data_root, arguments.port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
