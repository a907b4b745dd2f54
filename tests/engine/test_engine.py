"""The engine stand-in as the application meets it: its launch and address
handshake, its HTTP API with the CSRF, Host and Origin rules, its state file,
the setup script's Store, and a clone over the Git credential channel."""

import base64
import contextlib
import ctypes
import glob
import hashlib
import http.client
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "resources", "engine")
sys.path.insert(0, HERE)
import git_server  # noqa: E402

# The setup operations' script, exactly as the application runs it.
SCRIPT = "\n".join([
    "import json, sys",
    "sys.path.insert(0, sys.argv[1])",
    "from quillmark_control.web import Store",
    "store = Store(sys.argv[2])",
    "if sys.argv[3] == 'language':",
    "    store.set_setup_language(sys.argv[4])",
    "    result = {'status': 'configured'}",
    "else:",
    "    result = store.refresh_setup(sys.argv[4])",
    "print(json.dumps({key: result.get(key) for key in ('status', 'error')}))",
])


class FolderWatch:
    """Files renamed into one folder, through inotify: a test waits for the
    engine to write its state instead of polling against a clock."""

    _libc = ctypes.CDLL(None, use_errno=True)
    IN_MOVED_TO = 0x80  # how the engine's atomic writes land

    def __init__(self, folder):
        self._fd = self._libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self._fd < 0 or self._libc.inotify_add_watch(self._fd, os.fsencode(folder), self.IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def close(self):
        os.close(self._fd)

    def wait(self, alive):
        """Returns once a file was renamed in; fails when alive() turns false first."""
        while not select.select([self._fd], [], [], 1)[0]:
            if not alive():
                raise AssertionError("the engine ended")
        with contextlib.suppress(BlockingIOError):
            while os.read(self._fd, 65536):
                pass


class Engine:
    """One engine server on a fresh data root."""

    def __init__(self, project, stdin=subprocess.DEVNULL, environment=None):
        self.project = project
        self.root = os.path.join(project, ".quillmark-dashboard")
        env = dict(os.environ, PYTHONNOUSERSITE="1", QUILLMARK_DESKTOP_PARENT=str(os.getpid()))
        env.pop("QUILLMARK_DESKTOP_GIT_STDIN", None)
        env.update(environment or {})
        self.process = subprocess.Popen(
            [sys.executable, "-B", "-m", "quillmark_control.web", "--data-root", self.root, "serve", "--port", "0"],
            cwd=ENGINE, stdin=stdin, stdout=subprocess.PIPE, env=env)
        # Read once, as the launcher does.
        self.handshake = os.read(self.process.stdout.fileno(), 65536)
        self.url = json.loads(self.handshake)["url"]
        self.port = urllib.parse.urlsplit(self.url).port
        self.token = None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(20)
        self.process.stdout.close()

    def request(self, method, path, body=None, headers=None, raw=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        sent = {}
        if body is not None or raw is not None:
            sent = {"Content-Type": "application/json"}
            if self.token:
                sent["X-Quillmark-CSRF"] = self.token
        sent.update(headers or {})
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        connection.putrequest(method, path, skip_host="Host" in sent)
        for name, value in sent.items():
            if value is not None:
                connection.putheader(name, value)
        if data is not None and "Content-Length" not in sent:
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
        answer = connection.getresponse()
        payload = answer.read()
        connection.close()
        return answer.status, answer.getheader("Content-Type", ""), payload

    def json(self, method, path, body=None, status=200, **options):
        code, _, payload = self.request(method, path, body, **options)
        value = json.loads(payload)
        if code != status:
            raise AssertionError("%s %s: %d %r" % (method, path, code, value))
        return value

    def state(self):
        value = self.json("GET", "/api/state")
        self.token = value["csrf_token"]
        return value

    def wait_installed(self):
        """The project once its installation ended, however long that takes:
        each look at the state follows a write to the data root."""
        watch = FolderWatch(self.root)
        try:
            while True:
                project = self.state()["project"]
                if project and project["status"] != "installing":
                    return project
                watch.wait(lambda: self.process.poll() is None)
        finally:
            watch.close()


def read_json(path):
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


def read_bytes(path):
    with open(path, "rb") as handle:
        return handle.read()


def init_body(source, **changes):
    body = {"board": {"platform": "jira", "url": "https://example.atlassian.net", "name": "Board",
                      "confluence": {"site": "https://example.atlassian.net/wiki", "space_key": "DOC",
                                     "parent_id": "42"}},
            "project_key": "QM", "name": "Quill", "operator": "Olga", "source_repo": source,
            "source_ref": "HEAD", "language": "en"}
    body.update(changes)
    return body


def check_state_file(test, root):
    """The state file as the project configuration reader and the chat's
    workflow context decode it."""
    path = os.path.join(root, "dashboard-state.json")
    test.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
    test.assertEqual(os.stat(root).st_mode & 0o777, 0o700)
    state = read_json(path)
    project = state["project"]
    for key in ("name", "operator", "source_repo", "project_key", "status"):
        test.assertIsInstance(project[key], str, key)
    test.assertIsInstance(project["board"]["platform"], str)
    for key in ("url", "name"):
        test.assertIsInstance(project["board"].get(key, ""), str)
    if "confluence" in project["board"]:
        test.assertIsInstance(project["board"]["confluence"]["site"], str)
    real = os.path.realpath(root)
    paths = list(project["workspaces"].values())
    test.assertEqual(sorted(project["workspaces"]), ["analysis", "documentation"])
    if "snapshot" in project:
        snapshot = project["snapshot"]
        test.assertRegex(snapshot["snapshot_commit"], r"^(?:[0-9a-f]{40}|[0-9a-f]{64})$")
        test.assertIsInstance(snapshot["source_head"], str)
        test.assertIsInstance(snapshot["file_count"], int)
        paths.append(snapshot["snapshot_path"])
    for folder in paths:
        test.assertTrue(os.path.isabs(folder), folder)
        test.assertEqual(os.path.realpath(folder), folder)
        test.assertTrue(folder.startswith(real + "/"), folder)
    test.assertIsInstance(state["setup"], dict)
    return state


class EngineTestCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="engine-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.source = os.path.join(self.folder, "source")
        os.makedirs(os.path.join(self.source, "src"))
        os.makedirs(os.path.join(self.source, ".git"))
        with open(os.path.join(self.source, "src", "main.py"), "w") as handle:
            handle.write("print('hello')\n")
        with open(os.path.join(self.source, ".git", "HEAD"), "w") as handle:
            handle.write("ref: refs/heads/main\n")
        self.project = os.path.join(self.folder, "project")
        os.makedirs(self.project)

    def start(self, project=None, **options):
        engine = Engine(project or self.project, **options)
        self.addCleanup(engine.stop)
        return engine

    def new_project(self):
        return tempfile.mkdtemp(prefix="project-", dir=self.folder)

    def outside(self):
        """A folder beside the project that the engine must never write to."""
        return tempfile.mkdtemp(prefix="outside-", dir=self.folder)

    def planted(self, name):
        """A data root made ahead whose entry `name` links to a folder outside."""
        root = os.path.join(self.project, ".quillmark-dashboard")
        os.makedirs(root, mode=0o700)
        outside = self.outside()
        os.symlink(outside, os.path.join(root, name))
        return outside

    def installed(self, project=None, **changes):
        engine = self.start(project)
        engine.state()
        engine.json("POST", "/api/setup/init", init_body(self.source, **changes))
        self.assertEqual(engine.wait_installed()["status"], "ready")
        return engine

    def write(self, engine, relative, text):
        path = os.path.join(engine.root, engine_name(relative), relative.split(":", 1)[1])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)


def engine_name(relative):
    return relative.split(":", 1)[0]


class Launch(EngineTestCase):
    def test_handshake_is_one_json_line_with_a_loopback_address_and_nothing_follows(self):
        engine = self.start()
        self.assertRegex(engine.handshake, rb'^\{"url": "http://127\.0\.0\.1:\d+/"\}\n$')
        engine.state()
        engine.json("POST", "/api/setup/init", init_body(self.source))
        engine.wait_installed()
        engine.process.send_signal(signal.SIGTERM)
        self.assertEqual(engine.process.wait(20), 0)
        self.assertEqual(engine.process.stdout.read(), b"")
        # The data root is the engine's to make, not the launcher's.
        self.assertTrue(os.path.isdir(engine.root))

    def test_without_its_parent_the_engine_ends(self):
        engine = Engine(self.project, environment={"QUILLMARK_DESKTOP_PARENT": "1"})
        self.addCleanup(engine.stop)
        self.assertEqual(engine.process.wait(20), 0)

    def test_an_empty_data_root_answers_an_empty_state(self):
        state = self.start().state()
        self.assertIsNone(state["project"])
        self.assertEqual(state["setup"], {})
        self.assertGreaterEqual(len(state["csrf_token"]), 32)
        self.assertFalse(os.path.exists(os.path.join(self.project, ".quillmark-dashboard")))


class RequestRules(EngineTestCase):
    def test_refusals(self):
        engine = self.start()
        own = "127.0.0.1:%d" % engine.port
        engine.state()
        cases = [
            # (name, method, headers, raw body, expected status)
            ("no token", "POST", {"X-Quillmark-CSRF": None}, b"{}", 403),
            ("wrong token", "POST", {"X-Quillmark-CSRF": "x" * 43}, b"{}", 403),
            ("token of another length", "POST", {"X-Quillmark-CSRF": "x"}, b"{}", 403),
            ("form body", "POST", {"Content-Type": "application/x-www-form-urlencoded"}, b"{}", 403),
            ("foreign origin", "POST", {"Origin": "http://evil.example"}, b"{}", 403),
            ("origin by name", "POST", {"Origin": "http://localhost:%d" % engine.port}, b"{}", 403),
            ("host by name", "GET", {"Host": "localhost:%d" % engine.port}, None, 403),
            ("rebound host", "GET", {"Host": "evil.example"}, None, 403),
            ("host without port", "GET", {"Host": "127.0.0.1"}, None, 403),
            ("not an object", "POST", {}, b"[1]", 400),
            ("not JSON", "POST", {}, b"{", 400),
            ("own origin passes the checks", "POST", {"Origin": "http://" + own}, b"{}", 409),
        ]
        for name, method, headers, raw, expected in cases:
            with self.subTest(name):
                path = "/api/state" if method == "GET" else "/api/config"
                status, content_type, payload = engine.request(method, path, headers=headers, raw=raw)
                self.assertEqual(status, expected)
                self.assertEqual(content_type, "application/json")
                self.assertIsInstance(json.loads(payload)["error"], str)
                self.assertNotIn(engine.token.encode(), payload)
        status, _, payload = engine.request("POST", "/api/config", headers={"X-Quillmark-CSRF": None}, raw=b"{}")
        self.assertEqual(json.loads(payload), {"error": "The settings session expired. Refresh and try again."})

    def test_the_token_is_per_server(self):
        first = self.start().state()["csrf_token"]
        second = self.start().state()["csrf_token"]
        self.assertNotEqual(first, second)


class Endpoints(EngineTestCase):
    def test_init_installs_a_local_folder_without_git_and_refuses_a_second_init(self):
        engine = self.start()
        self.assertEqual(engine.state()["project"], None)
        engine.json("POST", "/api/setup/init", init_body(self.source))
        state = engine.state()
        self.assertEqual(state["project"]["status"], "installing")
        self.assertEqual(state["setup"]["analysis"], {"status": "installing"})
        project = engine.wait_installed()
        self.assertEqual(project["status"], "ready")
        self.assertEqual(engine.state()["setup"], {"analysis": {"status": "needs-analysis"},
                                                   "documentation": {"status": "needs-analysis"}})
        snapshot = project["snapshot"]["snapshot_path"]
        self.assertEqual(sorted(os.listdir(snapshot)), ["src"])
        self.assertEqual(project["snapshot"]["file_count"], 1)
        check_state_file(self, engine.root)
        refusal = engine.json("POST", "/api/setup/init", init_body(self.source), status=409)
        self.assertEqual(refusal, {"error": "The project is already set up."})

    def test_a_workspace_that_refuses_its_files_fails_the_installation(self):
        engine = self.start()
        engine.state()
        engine.json("POST", "/api/setup/init", init_body(self.source))
        # Planted during the installation's pause: the seeding must not follow it.
        outside = os.path.join(self.folder, "outside")
        os.makedirs(outside)
        os.symlink(outside, os.path.join(engine.root, "analysis", ".quillmark"))
        project = engine.wait_installed()
        self.assertEqual(project["status"], "failed")
        setup = engine.state()["setup"]["analysis"]
        self.assertEqual(setup["status"], "failed")
        self.assertTrue(setup["error"])
        self.assertEqual(os.listdir(outside), [])

    def test_init_refusals(self):
        engine = self.start()
        engine.state()
        cases = [
            ("relative source", {"source_repo": "source"}, "Enter an HTTPS repository address or a local folder."),
            ("plain http", {"source_repo": "http://example.com/r.git"},
             "Enter an HTTPS repository address or a local folder."),
            ("user in the address", {"source_repo": "https://me@example.com/r.git"},
             "Enter an HTTPS repository address or a local folder."),
            ("option as ref", {"source_ref": "--upload-pack=touch /tmp/x"}, "The branch name is not valid."),
            ("dash ref", {"source_ref": "-b"}, "The branch name is not valid."),
            ("bad ref", {"source_ref": "a..b"}, "The branch name is not valid."),
            ("NUL in the ref", {"source_ref": "ma\0in"}, "The branch name is not valid."),
            ("no operator", {"operator": "  "}, "Enter the project name and the operator."),
            ("no platform", {"board": {"platform": "asana", "url": "", "name": ""}}, "Choose a board platform."),
        ]
        for name, changes, text in cases:
            with self.subTest(name):
                refusal = engine.json("POST", "/api/setup/init", init_body(self.source, **changes), status=400)
                self.assertEqual(refusal, {"error": text})
                self.assertIsNone(engine.state()["project"])
                # Checked before anything is made.
                self.assertFalse(os.path.lexists(engine.root))

    def test_a_russian_setup_refuses_in_russian(self):
        engine = self.installed(language="ru")
        refusal = engine.json("POST", "/api/setup/init", init_body(self.source), status=409)
        self.assertEqual(refusal, {"error": "Проект уже настроен."})

    def test_config_updates_the_source_and_the_board(self):
        engine = self.installed()
        other = os.path.join(self.folder, "other")
        os.makedirs(other)
        with open(os.path.join(other, "b.txt"), "w") as handle:
            handle.write("b")
        engine.json("POST", "/api/config", {"source_repo": other, "source_ref": "HEAD"})
        self.assertEqual(engine.state()["project"]["status"], "installing")
        project = engine.wait_installed()
        self.assertEqual(project["source_repo"], other)
        self.assertEqual(sorted(os.listdir(project["snapshot"]["snapshot_path"])), ["b.txt"])
        engine.json("POST", "/api/config", {"board": {"platform": "trello", "url": "https://trello.com/b/x",
                                                      "name": "T"}, "project_key": ""})
        project = engine.state()["project"]
        self.assertEqual(project["board"], {"platform": "trello", "url": "https://trello.com/b/x", "name": "T"})
        self.assertEqual(project["source_repo"], other)
        refusal = engine.json("POST", "/api/config", {"source_repo": other, "source_ref": "-x"}, status=400)
        self.assertEqual(refusal, {"error": "The branch name is not valid."})
        check_state_file(self, engine.root)

    def test_connection_check(self):
        engine = self.installed()
        self.assertEqual(engine.json("POST", "/api/connections/check", {"platform": "jira"}),
                         {"message": "Jira board settings are complete."})
        refusal = engine.json("POST", "/api/connections/check", {"platform": "trello"}, status=400)
        self.assertEqual(refusal, {"error": "The saved board uses another platform."})

    def test_setup_files_and_one_file(self):
        engine = self.installed()
        name = "templates/a+b c ü.md"
        self.write(engine, "analysis:" + name, "# Plus ü\n")
        self.write(engine, "analysis:templates/.hidden.md", "hidden")
        self.write(engine, "analysis:notes.txt", "not a setup file")
        os.symlink(os.path.join(engine.root, "dashboard-state.json"),
                   os.path.join(engine.root, "analysis", "templates", "link.md"))
        files = engine.json("GET", "/api/setup/analysis/files")["files"]
        self.assertIn("config/workflow.json", files)
        self.assertIn(".quillmark/setup-job.json", files)
        self.assertIn(name, files)
        for absent in ("templates/.hidden.md", "notes.txt", "templates/link.md", "AGENTS.md"):
            self.assertNotIn(absent, files)
        # Encoded as the application's client does: "+" stays literal.
        query = urllib.parse.quote(name, safe="/+")
        answer = engine.json("GET", "/api/setup/analysis/file?path=" + query)
        self.assertEqual(answer, {"path": name, "text": "# Plus ü\n",
                                  "sha256": hashlib.sha256("# Plus ü\n".encode()).hexdigest()})
        for path in ("templates/link.md", "../dashboard-state.json", "/etc/passwd", "notes.txt"):
            with self.subTest(path):
                refusal = engine.json("GET", "/api/setup/analysis/file?path=" + urllib.parse.quote(path),
                                      status=404)
                self.assertEqual(refusal, {"error": "No such setup file."})
        for path in ("/api/setup/source/files", "/api/setup/destinations/file?path=x"):
            with self.subTest(path):
                self.assertEqual(engine.json("GET", path, status=404), {"error": "Unknown engine."})

    def test_preview_approval_and_stages(self):
        engine = self.installed()
        answer = engine.json("POST", "/api/setup/preview", {"engine": "analysis"})
        self.assertEqual(answer["status"], "needs-analysis")
        self.assertIn("config/modules.json", answer["error"])
        self.write(engine, "analysis:config/modules.json", json.dumps({"modules": [{"id": "<script>x</script>"}]}))
        answer = engine.json("POST", "/api/setup/preview", {"engine": "analysis"})
        self.assertEqual(answer["status"], "ready-for-user-confirmation")
        self.assertRegex(answer["digest"], "^[0-9a-f]{64}$")
        self.assertNotIn("error", answer)
        self.assertEqual(engine.state()["setup"]["analysis"], answer)
        self.assertIn(".quillmark/preview.html", engine.json("GET", "/api/setup/analysis/files")["files"])
        status, content_type, page = engine.request("GET", "/api/setup/analysis/preview")
        self.assertEqual((status, content_type), (200, "text/html; charset=utf-8"))
        self.assertNotIn(b"<script>", page)
        self.assertIn(b"&lt;script&gt;", page)

        refusal = engine.json("POST", "/api/setup/approve",
                              {"engine": "analysis", "operator": "Olga", "digest": "0" * 64}, status=409)
        self.assertEqual(refusal, {"error": "The setup changed. Preview it again."})
        engine.json("POST", "/api/setup/approve", {"engine": "analysis", "operator": "Olga",
                                                   "digest": answer["digest"]})
        self.assertEqual(engine.state()["setup"]["analysis"], {"status": "approved", "digest": answer["digest"]})
        # An unchanged setup stays approved on a new preview.
        self.assertEqual(engine.json("POST", "/api/setup/preview", {"engine": "analysis"})["status"], "approved")

        workflow = engine.json("GET", "/api/setup/analysis/file?path=config/workflow.json")
        workspace = engine.state()["project"]["workspaces"]["analysis"]
        stages = [{"id": "only", "title": "Only"}]
        refusals = [
            ({"sha256": "0" * 64}, "The workflow file changed. Open it again."),
            ({"workspace": os.path.join(self.folder, "elsewhere")}, "The workspace does not belong to this engine."),
            ({"workspace": engine.state()["project"]["workspaces"]["documentation"]},
             "The workspace does not belong to this engine."),
        ]
        for changes, text in refusals:
            with self.subTest(text):
                body = dict({"workspace": workspace, "engine": "analysis", "sha256": workflow["sha256"],
                             "stages": stages}, **changes)
                self.assertEqual(engine.json("POST", "/api/settings/stages", body, status=409), {"error": text})
        self.assertFalse(os.path.exists(os.path.join(self.folder, "elsewhere")))
        saved = engine.json("POST", "/api/settings/stages", {"workspace": workspace, "engine": "analysis",
                                                             "sha256": workflow["sha256"], "stages": stages})
        self.assertEqual(saved["path"], "config/workflow.json")
        self.assertEqual(json.loads(saved["text"])["stages"], stages)
        self.assertEqual(saved["sha256"], hashlib.sha256(saved["text"].encode()).hexdigest())
        self.assertEqual(engine.state()["setup"]["analysis"], {"status": "needs-confirmation"})
        refusal = engine.json("POST", "/api/setup/approve", {"engine": "analysis", "operator": "Olga",
                                                             "digest": answer["digest"]}, status=409)
        self.assertEqual(refusal, {"error": "Preview the setup before approving it."})
        check_state_file(self, engine.root)

    def test_broken_json_keeps_the_setup_in_analysis(self):
        engine = self.installed()
        self.write(engine, "documentation:analysis/plan.json", json.dumps({"article_types": [], "pages": []}))
        self.write(engine, "documentation:system/personas.json", "{broken")
        answer = engine.json("POST", "/api/setup/preview", {"engine": "documentation"})
        self.assertEqual(answer, {"status": "needs-analysis", "error": "system/personas.json is not valid JSON."})

    def test_process_queue_page_escapes_what_it_shows(self):
        engine = self.installed(name="<img src=x onerror=alert(1)>")
        status, content_type, page = engine.request("GET", "/")
        self.assertEqual((status, content_type), (200, "text/html; charset=utf-8"))
        self.assertIn(b'id="runs"', page)
        self.assertIn(b"installation", page)
        self.assertNotIn(b"<img", page)
        self.assertIn(b"&lt;img", page)


class SetupScript(EngineTestCase):
    def run_script(self, engine, *arguments):
        return subprocess.run([sys.executable, "-I", "-B", "-c", SCRIPT, ENGINE, os.path.realpath(engine.root)]
                              + list(arguments), cwd=ENGINE, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)

    def test_language_and_preview_print_one_json_line(self):
        engine = self.installed()
        result = self.run_script(engine, "language", "ru")
        self.assertEqual((result.returncode, result.stdout), (0, b'{"status": "configured", "error": null}\n'))
        job = read_json(os.path.join(engine.root, "analysis", ".quillmark", "setup-job.json"))
        self.assertEqual(job["language"], "ru")
        self.assertEqual(engine.state()["setup"]["analysis"], {"status": "needs-analysis"})
        result = self.run_script(engine, "preview", "analysis")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(json.loads(result.stdout), {"status": "needs-analysis",
                                                     "error": "Анализ источников ещё не записал config/modules.json."})
        self.write(engine, "analysis:config/modules.json", "{}")
        result = self.run_script(engine, "preview", "analysis")
        self.assertEqual(json.loads(result.stdout), {"status": "ready-for-user-confirmation", "error": None})
        self.assertEqual(len(result.stdout.splitlines()), 1)
        # The server sees what the script wrote.
        self.assertEqual(engine.state()["setup"]["analysis"]["status"], "ready-for-user-confirmation")
        check_state_file(self, engine.root)

    def test_failures_exit_non_zero(self):
        engine = self.installed()
        for arguments in (("preview", "source"), ("language", "de")):
            with self.subTest(arguments):
                result = self.run_script(engine, *arguments)
                self.assertNotEqual(result.returncode, 0)
        empty = os.path.join(self.folder, "empty", ".quillmark-dashboard")
        result = subprocess.run([sys.executable, "-I", "-B", "-c", SCRIPT, ENGINE, empty, "language", "en"],
                                cwd=ENGINE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertNotEqual(result.returncode, 0)

    def test_import_prints_nothing(self):
        result = subprocess.run([sys.executable, "-I", "-B", "-W", "default", "-c",
                                 "import sys; sys.path.insert(0, sys.argv[1]); import quillmark_control.web", ENGINE],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (0, b""))


class GitChannelClone(EngineTestCase):
    """A clone over https that takes its credential from the channel."""

    def serve_git(self, token):
        repositories = os.path.join(self.folder, "repositories")
        os.makedirs(repositories)
        head = git_server.make_bare_repository(repositories, "repo.git", {"README.md": "readme\n", "a/b.txt": "b\n"})
        server = git_server.GitServer(repositories, self.folder, token)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return server, head

    def channel(self, reply):
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        asked = []

        def answer():
            buffer = b""
            while True:
                chunk = ours.recv(4096)
                if not chunk:
                    return
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    asked.append(line)
                    ours.sendall(reply + b"\n")

        threading.Thread(target=answer, daemon=True).start()
        return theirs, asked

    def clone(self, token, reply):
        server, head = self.serve_git(token)
        theirs, asked = self.channel(reply)
        engine = Engine(self.project, stdin=theirs, environment={
            "QUILLMARK_DESKTOP_GIT_STDIN": "1", "GIT_SSL_CAINFO": server.certificate})
        theirs.close()
        self.addCleanup(engine.stop)
        engine.state()
        source = "https://127.0.0.1:%d/repo.git" % server.server_port
        engine.json("POST", "/api/setup/init", init_body(source, source_ref="main"))
        return engine, server, head, asked

    def test_a_clone_with_the_channel_credential_never_shows_the_token_on_an_argument_vector(self):
        token = "glpat-" + os.urandom(12).hex()
        reply = base64.b64encode(("x-access-token:" + token).encode())
        engine, server, head, asked = self.clone(token, reply)
        project = engine.wait_installed()
        self.assertEqual(project["status"], "ready", engine.state()["setup"])
        self.assertEqual(asked, [("https://127.0.0.1:%d/" % server.server_port).encode()])
        self.assertEqual(project["snapshot"]["snapshot_commit"], head)
        snapshot = project["snapshot"]["snapshot_path"]
        self.assertEqual(sorted(os.listdir(snapshot)), ["README.md", "a"])
        self.assertTrue(server.requests and all(entry["authorized"] for entry in server.requests))
        self.assertEqual(server.leaks, [])
        # Nor in any file the engine wrote.
        for folder, _, files in os.walk(engine.root):
            for name in files:
                data = read_bytes(os.path.join(folder, name))
                self.assertNotIn(token.encode(), data)
                self.assertNotIn(reply, data)
        check_state_file(self, engine.root)

    def test_an_empty_reply_fails_the_installation(self):
        engine, server, _, asked = self.clone("secret-token", b"")
        project = engine.wait_installed()
        self.assertEqual(project["status"], "failed")
        setup = engine.state()["setup"]["analysis"]
        self.assertEqual(setup["status"], "failed")
        self.assertTrue(setup["error"].startswith("Could not clone the repository"), setup["error"])
        self.assertEqual(len(asked), 1)
        self.assertFalse(any(entry["authorized"] for entry in server.requests))

LINKED = "%s is reached through a symbolic link, which the engine does not follow."
INTERRUPTED = ("The installation was interrupted because the engine stopped. "
               "Choose “Save repository” to start it again.")


class StalledServer:
    """A loopback listener that accepts and never answers: a clone of it
    lasts until its git is ended."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.accepted = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(connection)
            self.accepted.set()

    def first(self):
        if not self.accepted.wait(60):
            raise AssertionError("git never connected")
        return self.connections[0]

    @staticmethod
    def ended(connection):
        """Whether the peer closed the connection (its process ended)."""
        connection.settimeout(20)
        try:
            while connection.recv(4096):
                pass  # what git sent before it ended (its TLS greeting)
            return True
        except (socket.timeout, ConnectionResetError):
            return False

    def close(self):
        self.listener.close()
        for connection in self.connections:
            connection.close()


class Interruptions(EngineTestCase):
    """Installations whose engine ends before they do."""

    def stalled_clone(self, engine):
        stall = StalledServer()
        self.addCleanup(stall.close)
        engine.state()
        engine.json("POST", "/api/setup/init",
                    init_body("https://127.0.0.1:%d/repo.git" % stall.port, source_ref="main"))
        git = stall.first()
        self.assertEqual(len(self.incoming()), 1)
        return git

    def incoming(self):
        return glob.glob(os.path.join(self.project, ".quillmark-dashboard", "snapshots", ".incoming-*"))

    def assert_interrupted(self, state):
        self.assertEqual(state["project"]["status"], "failed")
        self.assertEqual(state["setup"], {engine: {"status": "failed", "error": INTERRUPTED}
                                          for engine in ("analysis", "documentation")})
        self.assertEqual([run["status"] for run in read_json(os.path.join(
            self.project, ".quillmark-dashboard", "dashboard-state.json"))["runs"]], ["failed"])
        self.assertEqual(self.incoming(), [])

    def test_quitting_during_a_clone_ends_git_and_fails_the_installation(self):
        engine = self.start()
        git = self.stalled_clone(engine)
        engine.process.send_signal(signal.SIGTERM)
        self.assertEqual(engine.process.wait(60), 0)
        self.assertTrue(StalledServer.ended(git), "git outlived the engine")
        self.assert_interrupted(read_json(os.path.join(engine.root, "dashboard-state.json")))

    def test_an_installation_whose_engine_was_killed_fails_in_the_engine_that_remains(self):
        first = self.start()
        self.stalled_clone(first)
        # Another engine on the same project leaves a live installation alone.
        second = self.start()
        self.assertEqual(second.state()["project"]["status"], "installing")
        self.assertEqual(len(self.incoming()), 1)
        first.process.kill()
        first.process.wait(60)
        self.assert_interrupted(second.state())
        third = self.start()
        self.assert_interrupted(third.state())
        # The window then offers what a failed project offers: saving the
        # repository again installs it again.
        third.json("POST", "/api/config", {"source_repo": self.source, "source_ref": "HEAD"})
        self.assertEqual(third.wait_installed()["status"], "ready")

    def test_a_failed_installation_installs_again_on_a_save_of_the_same_repository(self):
        outside = self.planted("snapshots")
        engine = self.start()
        engine.state()
        engine.json("POST", "/api/setup/init", init_body(self.source))
        self.assertEqual(engine.wait_installed()["status"], "failed")
        self.assertEqual(engine.state()["setup"]["analysis"]["error"], LINKED % "snapshots")
        self.assertEqual(os.listdir(outside), [])
        os.unlink(os.path.join(engine.root, "snapshots"))
        engine.json("POST", "/api/config", {"source_repo": self.source, "source_ref": "HEAD"})
        self.assertEqual(engine.state()["project"]["status"], "installing")
        self.assertEqual(engine.wait_installed()["status"], "ready")
        check_state_file(self, engine.root)


class Links(EngineTestCase):
    """Links on the engine's own paths are refused, never followed."""

    def test_a_data_root_that_is_a_link_is_refused(self):
        for name, before_start in (("before the engine starts", True), ("after the engine started", False)):
            with self.subTest(name):
                project, outside = self.new_project(), self.outside()
                root = os.path.join(project, ".quillmark-dashboard")
                if before_start:
                    os.symlink(outside, root)
                engine = self.start(project)
                if not before_start:
                    engine.state()
                    os.symlink(outside, root)
                text = ("The engine folder %s is a symbolic link or not a folder; the engine does not use it."
                        % os.path.join(os.path.realpath(project), ".quillmark-dashboard"))
                self.assertEqual(engine.json("GET", "/api/state", status=409), {"error": text})
                if not before_start:
                    self.assertEqual(engine.json("POST", "/api/setup/init", init_body(self.source), status=409),
                                     {"error": text})
                self.assertEqual(os.listdir(outside), [])

    def test_a_workspace_folder_that_is_a_link_refuses_the_setup(self):
        outside = self.planted("analysis")
        engine = self.start()
        engine.state()
        refusal = engine.json("POST", "/api/setup/init", init_body(self.source), status=409)
        self.assertEqual(refusal, {"error": LINKED % "analysis"})
        self.assertEqual(os.listdir(outside), [])
        self.assertIsNone(engine.state()["project"])

    def test_a_stage_save_through_a_link_is_refused(self):
        engine = self.installed()
        workspace = engine.state()["project"]["workspaces"]["analysis"]
        workflow = engine.json("GET", "/api/setup/analysis/file?path=config/workflow.json")
        outside = self.outside()
        shutil.copytree(os.path.join(workspace, "config"), os.path.join(outside, "config"))
        planted = {
            "config/workflow.json": (os.path.join(workspace, "config", "workflow.json"),
                                     os.path.join(outside, "config", "workflow.json")),
            "config": (os.path.join(workspace, "config"), os.path.join(outside, "config")),
        }
        for name, (path, target) in planted.items():
            with self.subTest(name):
                os.rename(path, path + ".kept")
                os.symlink(target, path)
                before = read_bytes(os.path.join(outside, "config", "workflow.json"))
                refusal = engine.json("POST", "/api/settings/stages", {
                    "workspace": workspace, "engine": "analysis", "sha256": workflow["sha256"],
                    "stages": [{"id": "only"}]}, status=409)
                self.assertEqual(refusal, {"error": LINKED % "config/workflow.json"})
                self.assertEqual(read_bytes(os.path.join(outside, "config", "workflow.json")), before)
                os.unlink(path)
                os.rename(path + ".kept", path)


class BadInput(EngineTestCase):
    """Input the engine cannot use gets a clear refusal, never a generic failure."""

    def test_refusals(self):
        engine = self.installed()
        workspace = engine.state()["project"]["workspaces"]["analysis"]
        workflow = engine.json("GET", "/api/setup/analysis/file?path=config/workflow.json")
        deep = b'{"engine": "analysis", "stages": ' + b"[" * 200000 + b"]" * 200000 + b"}"
        stages = {"workspace": workspace, "engine": "analysis", "sha256": workflow["sha256"],
                  "stages": json.loads("[" * 150 + "]" * 150)}
        nested = "The request nests its JSON deeper than 100 levels."
        cases = [
            ("NUL in the branch", "POST", "/api/config", {"source_repo": self.source, "source_ref": "ma\0in"},
             None, 400, "The branch name is not valid."),
            ("path not UTF-8", "GET", "/api/setup/analysis/file?path=%ff%fe", None, None, 400,
             "The file path is not valid."),
            ("JSON 200,000 deep", "POST", "/api/settings/stages", None, deep, 400, nested),
            ("stages 150 deep", "POST", "/api/settings/stages", stages, None, 400, nested),
        ]
        for name, method, path, body, raw, status, text in cases:
            with self.subTest(name):
                self.assertEqual(engine.json(method, path, body, status=status, raw=raw), {"error": text})
        self.assertEqual(engine.json("GET", "/api/setup/analysis/file?path=config/workflow.json"), workflow)

    def test_a_russian_setup_refuses_in_russian(self):
        engine = self.installed(language="ru")
        self.write(engine, "analysis:templates/large.md", "x" * (10 * 1024 * 1024 + 1))
        cases = [
            ("unknown host", "GET", "/api/state", {"Host": "evil.example"}, None, 403, "Неизвестный хост."),
            ("not found", "GET", "/nowhere", {}, None, 404, "Не найдено."),
            ("too large", "POST", "/api/config", {"Content-Length": str(2 * 1024 * 1024)}, b"{}", 413,
             "Запрос слишком большой."),
            ("bad path", "GET", "/api/setup/analysis/file?path=%ff", {}, None, 400, "Некорректный путь к файлу."),
            ("not a setup file", "GET", "/api/setup/analysis/file?path=templates/large.md", {}, None, 400,
             "Файл не является обычным файлом размером до 10 МБ."),
            ("not an object", "POST", "/api/config", {}, b"[]", 400, "Тело запроса не является объектом JSON."),
        ]
        for name, method, path, headers, raw, status, text in cases:
            with self.subTest(name):
                code, _, payload = engine.request(method, path, headers=headers, raw=raw)
                self.assertEqual((code, json.loads(payload)), (status, {"error": text}))

    def test_an_unreadable_state_file_is_named_in_the_answer(self):
        texts = {"en": "The engine's state file %s is damaged or cannot be read.",
                 "ru": "Файл состояния движка %s повреждён или не читается."}
        for language, text in texts.items():
            project = self.new_project()
            engine = self.installed(project, language=language)
            path = os.path.join(engine.root, "dashboard-state.json")
            text %= os.path.join(os.path.realpath(project), ".quillmark-dashboard", "dashboard-state.json")
            good = read_bytes(path)
            for damage in (good[:len(good) // 2], b"[]", b"\xff\xfe{}"):
                with open(path, "wb") as handle:
                    handle.write(damage)
                for method, where, body in (("GET", "/api/state", None), ("GET", "/", None),
                                            ("POST", "/api/config", {"source_repo": self.source,
                                                                     "source_ref": "HEAD"})):
                    with self.subTest(language=language, damage=damage[:8], path=where):
                        code, _, payload = engine.request(method, where, body)
                        self.assertEqual((code, json.loads(payload)), (500, {"error": text}))
                self.assertEqual(read_bytes(path), damage)


class ServerLimits(unittest.TestCase):
    """The server in this process, with its connection limits."""

    def serve(self, start=True):
        sys.path.insert(0, ENGINE)
        from quillmark_control import web
        folder = tempfile.mkdtemp(prefix="engine-test-")
        self.addCleanup(shutil.rmtree, folder, True)
        server = web.Server(web.Store(os.path.join(folder, ".quillmark-dashboard"), require_project=False))
        self.addCleanup(server.server_close)
        if start:
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.addCleanup(server.shutdown)
        return server

    def test_a_connection_that_stops_sending_is_closed(self):
        server = self.serve()
        server.read_timeout = 0.2
        with socket.create_connection(("127.0.0.1", server.server_port), timeout=20) as connection:
            connection.sendall(b"GET /api/state HTTP/1.1\r\n")
            self.assertEqual(connection.recv(1), b"")

    def test_a_burst_of_connections_waits_in_the_queue(self):
        server = self.serve(start=False)  # accepts nothing: every connection waits in the queue
        connections = []
        try:
            for _ in range(100):
                connections.append(socket.create_connection(("127.0.0.1", server.server_port), timeout=5))
        finally:
            for connection in connections:
                connection.close()
        self.assertEqual(len(connections), 100)


if __name__ == "__main__":
    unittest.main()
