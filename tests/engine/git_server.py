"""A loopback HTTPS Git server for the engine's clone tests.

Serves the bare repositories below a folder over Git's smart HTTP protocol
(through `git http-backend`), with a certificate made at start by openssl.
Every request must carry "Authorization: Basic <base64 of
x-access-token:<token>>"; others get 401. While it answers a request it looks
at the argument vector of every process it can see and notes any that holds
the token, plain or encoded.

As a program (for the C++ tests): reads the token from its standard input's
first line, prints {"port": <n>, "ca": <certificate path>} once and logs one
JSON line per request to <folder>/requests.log.

    git_server.py <repositories folder> <work folder>
"""

import base64
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import urllib.parse


def make_certificate(folder):
    key, certificate = os.path.join(folder, "server.key"), os.path.join(folder, "server.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", certificate],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return key, certificate


def argument_vectors():
    vectors = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/cmdline" % name, "rb") as handle:
                    vectors.append(handle.read())
            except OSError:
                pass
    return vectors


def make_bare_repository(folder, name, files):
    """A bare repository <folder>/<name> whose one commit holds the files."""
    work = os.path.join(folder, name + ".work")
    os.makedirs(work)
    for relative, text in files.items():
        path = os.path.join(work, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
    environment = dict(os.environ, GIT_AUTHOR_NAME="T", GIT_AUTHOR_EMAIL="t@example.invalid",
                       GIT_COMMITTER_NAME="T", GIT_COMMITTER_EMAIL="t@example.invalid")
    for command in (["git", "init", "-q", "-b", "main", work], ["git", "-C", work, "add", "."],
                    ["git", "-C", work, "commit", "-q", "-m", "one"],
                    ["git", "clone", "-q", "--bare", work, os.path.join(folder, name)]):
        subprocess.run(command, check=True, env=environment, stdout=subprocess.DEVNULL)
    head = subprocess.run(["git", "-C", work, "rev-parse", "HEAD"], check=True, stdout=subprocess.PIPE)
    return head.stdout.decode().strip()


class GitServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, repositories, work, token):
        super().__init__(("127.0.0.1", 0), GitHandler)
        self.repositories = repositories
        self.token = token
        self.expected = "Basic " + base64.b64encode(("x-access-token:" + token).encode()).decode()
        self.requests = []
        self.leaks = []
        self.lock = threading.Lock()
        key, self.certificate = make_certificate(work)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.certificate, key)
        self.socket = context.wrap_socket(self.socket, server_side=True)

    def note(self, entry):
        secrets = (self.token.encode(), self.expected.split(" ", 1)[1].encode())
        leaks = [vector for vector in argument_vectors() if any(secret in vector for secret in secrets)]
        with self.lock:
            self.requests.append(entry)
            self.leaks.extend(leaks)
        return leaks


class GitHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self._answer()

    def do_POST(self):
        self._answer()

    def _answer(self):
        authorized = self.headers.get("Authorization") == self.server.expected
        parts = urllib.parse.urlsplit(self.path)
        leaks = self.server.note({"path": parts.path, "authorized": authorized})
        if getattr(self.server, "log", None):
            with open(self.server.log, "a", encoding="utf-8") as handle:
                handle.write(json.dumps({"path": parts.path, "authorized": authorized,
                                         "leaks": len(leaks)}) + "\n")
        if not authorized:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="git"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "GIT_PROJECT_ROOT": self.server.repositories,
                       "GIT_HTTP_EXPORT_ALL": "1", "PATH_INFO": urllib.parse.unquote(parts.path),
                       "QUERY_STRING": parts.query, "REQUEST_METHOD": self.command, "REMOTE_USER": "x-access-token",
                       "CONTENT_TYPE": self.headers.get("Content-Type", ""), "CONTENT_LENGTH": str(len(body)),
                       "HTTP_CONTENT_ENCODING": self.headers.get("Content-Encoding", ""),
                       "GIT_PROTOCOL": self.headers.get("Git-Protocol", "")}
        output = subprocess.run(["git", "http-backend"], input=body, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        head, _, content = output.partition(b"\r\n\r\n")
        if not content and b"\n\n" in output:
            head, _, content = output.partition(b"\n\n")
        status, headers = 200, []
        for line in head.decode("latin-1").splitlines():
            name, _, value = line.partition(":")
            if name.lower() == "status":
                status = int(value.strip().split()[0])
            elif name:
                headers.append((name, value.strip()))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)


def main():
    repositories, work = sys.argv[1], sys.argv[2]
    token = sys.stdin.readline().strip()
    server = GitServer(repositories, work, token)
    server.log = os.path.join(work, "requests.log")
    os.write(1, (json.dumps({"port": server.server_port, "ca": server.certificate}) + "\n").encode())
    server.serve_forever()


if __name__ == "__main__":
    main()
