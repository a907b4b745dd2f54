"""The project's engine state: the state file, the engine workspaces and
their setup files, the source snapshot and its installation.

Standard library only; importing this module has no side effects.

Every file this module reads or writes lies below the project's data root,
reached without following a symbolic link. Paths sent by a client are
compared with what the state holds, never used as targets.
"""

import base64
import contextlib
import datetime
import errno
import fcntl
import hashlib
import html
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import threading
import urllib.parse

ENGINES = ("analysis", "documentation")
PLATFORMS = ("local", "jira", "trello")
LANGUAGES = ("en", "ru")

MODEL_FILES = {"analysis": "config/modules.json", "documentation": "analysis/plan.json"}
WORKFLOW_FILES = {"analysis": "config/workflow.json", "documentation": "system/workflow.json"}
ROLE_FOLDERS = {"analysis": "config", "documentation": "system"}
ENGINE_FILES = (".quillmark/system-plan.json", ".quillmark/preview.html", ".quillmark/setup-job.json",
                ".quillmark/artifacts.json", ".quillmark/project.json")
MODEL_PATHS = ("analysis/plan.json", "analysis/inventory.json", "knowledge/inventory.json")

STATE_NAME = "dashboard-state.json"
LOCK_NAME = ".lock"
# Held by the installation that runs, in whichever engine runs it.
INSTALLATION_LOCK_NAME = ".installation.lock"
INCOMING_PREFIX = ".incoming-"
MAX_FILE_BYTES = 10 * 1024 * 1024
# Far beyond any setup file; keeps every JSON value the engine writes back well
# within Python's recursion limit.
MAX_JSON_DEPTH = 100
SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
# Long enough for a window that polls to see the project installing at least once.
INSTALL_PAUSE_SECONDS = 0.5
GIT_TIMEOUT_SECONDS = 600
# How long a stopping engine gives its installation to end and record that.
STOP_WAIT_SECONDS = 10


class Refusal(Exception):
    """A request the engine turns down; the text is meant for the user.

    Where the project's language is at hand the text comes in it; elsewhere
    both texts come and the answer picks one.
    """

    def __init__(self, status, text, russian=None):
        super().__init__(text)
        self.status = status
        self.text = text
        self.russian = text if russian is None else russian

    def text_in(self, language):
        return self.russian if language == "ru" else self.text


def bad_path():
    return Refusal(400, "The file path is not valid.", "Некорректный путь к файлу.")


def _now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def _sha256(data):
    return hashlib.sha256(data).hexdigest()


def is_setup_file(relative):
    """Whether a workspace-relative path names a setup file of an engine."""
    parts = relative.split("/")
    if len(parts) < 2 or any(part in ("", ".", "..") for part in parts):
        return False
    first, last = parts[0], parts[-1]
    if first == ".quillmark":
        return relative in ENGINE_FILES
    if any(part.startswith(".") for part in parts):
        return False
    if first == "templates":
        return last.lower().endswith(".md")
    if first in ("config", "system"):
        return last.lower().endswith(".json")
    return relative in MODEL_PATHS


# Confined file access: each component opened relative to its folder without
# following a link, so a link planted anywhere on the way is refused. A base
# is a folder path (its last component no link either) or an open folder.

_FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


def _components(relative):
    if not isinstance(relative, str) or not relative or relative.startswith("/") or "\0" in relative:
        raise bad_path()
    parts = relative.split("/")
    if any(part in ("", ".", "..") for part in parts):
        raise bad_path()
    return parts


def _open_folder(path, dir_fd=None):
    try:
        return os.open(path, _FOLDER_FLAGS, dir_fd=dir_fd)
    except NotADirectoryError:
        # What a link in place of a folder gives with O_DIRECTORY.
        if stat.S_ISLNK(os.lstat(path, dir_fd=dir_fd).st_mode):
            raise OSError(errno.ELOOP, os.strerror(errno.ELOOP), path) from None
        raise


@contextlib.contextmanager
def _folder(base, parts, create=False):
    fd = _open_folder(base) if isinstance(base, str) else os.dup(base)
    try:
        for part in parts:
            if create:
                try:
                    os.mkdir(part, 0o700, dir_fd=fd)
                except FileExistsError:
                    pass
            inner = _open_folder(part, fd)
            os.close(fd)
            fd = inner
        yield fd
    finally:
        os.close(fd)


@contextlib.contextmanager
def _links_refused(relative):
    """A link met on the way turns into a refusal that names the file."""
    try:
        yield
    except OSError as error:
        if error.errno != errno.ELOOP:
            raise
        raise Refusal(409, "%s is reached through a symbolic link, which the engine does not follow." % relative,
                      "%s находится за символической ссылкой, по которой движок не переходит." % relative) from None


def _read(base, parts):
    """The bytes of a regular file of at most MAX_FILE_BYTES; OSError or ValueError otherwise."""
    with _folder(base, parts[:-1]) as folder:
        fd = os.open(parts[-1], os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=folder)
        with os.fdopen(fd, "rb") as handle:
            info = os.fstat(handle.fileno())
            if not stat.S_ISREG(info.st_mode) or info.st_size > MAX_FILE_BYTES:
                raise ValueError("not a regular file of at most %d bytes" % MAX_FILE_BYTES)
            return handle.read(MAX_FILE_BYTES + 1)


def read_confined(base, relative):
    parts = _components(relative)
    with _links_refused(relative):
        try:
            return _read(base, parts)
        except ValueError:
            raise Refusal(400, "The file is not a regular file of at most 10 MB.",
                          "Файл не является обычным файлом размером до 10 МБ.") from None


def write_confined(base, relative, data, create_folders=False, sync=True):
    """Writes atomically: a temporary file in the same folder renamed into place.

    sync=False leaves the data to the system's own write-back, for files of
    a folder that is itself only renamed into place when complete.
    """
    parts = _components(relative)
    with _links_refused(relative), _folder(base, parts[:-1], create=create_folders) as folder:
        name = ".%s.%s.tmp" % (parts[-1], os.urandom(6).hex())
        fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600,
                     dir_fd=folder)
        try:
            with os.fdopen(fd, "wb") as handle:
                handle.write(data)
                if sync:
                    handle.flush()
                    os.fsync(handle.fileno())
            os.replace(name, parts[-1], src_dir_fd=folder, dst_dir_fd=folder)
        except BaseException:
            with contextlib.suppress(OSError):
                os.unlink(name, dir_fd=folder)
            raise


def exists_confined(base, relative):
    try:
        read_confined(base, relative)
        return True
    except (OSError, Refusal):
        return False


def json_depth(value):
    """How deeply a decoded JSON value nests its arrays and objects."""
    deepest, pending = 0, [(value, 1)]
    while pending:
        item, depth = pending.pop()
        if isinstance(item, (list, dict)):
            deepest = max(deepest, depth)
            pending.extend((inner, depth + 1) for inner in (item.values() if isinstance(item, dict) else item))
    return deepest


class NestedTooDeeply(ValueError):
    pass


def decode_json(data):
    """A JSON document of bounded nesting; ValueError for any other bytes."""
    try:
        value = json.loads(data.decode("utf-8"))
    except RecursionError:
        raise NestedTooDeeply() from None
    if json_depth(value) > MAX_JSON_DEPTH:
        raise NestedTooDeeply()
    return value


def _json_bytes(value):
    return (json.dumps(value, ensure_ascii=False, indent=2) + "\n").encode("utf-8")


def _regular_files(root, skip=(".git",)):
    """Relative paths of the regular files below root, no link followed, sorted."""
    found = []
    for folder, folders, files in os.walk(root, followlinks=False):
        folders[:] = sorted(name for name in folders
                            if name not in skip and not os.path.islink(os.path.join(folder, name)))
        for name in files:
            path = os.path.join(folder, name)
            if stat.S_ISREG(os.lstat(path).st_mode):
                found.append(os.path.relpath(path, root).replace(os.sep, "/"))
    return sorted(found)


def canonical_data_root(path):
    """The data root with the project folder's path resolved and its own name
    kept: a data root that is a link is seen as one, never followed."""
    path = os.path.abspath(path)
    return os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))


class Interrupted(Exception):
    """The installation was asked to end before it was done."""


class Installation:
    """One installation run by this process, from the state's "installing"
    to its end.

    It holds the installation lock all along, so that any engine can tell a
    live installation from one whose engine ended before it did. It can be
    ended early, together with the child process it waits on.
    """

    def __init__(self, lock_fd):
        self._lock_fd = lock_fd
        self._guard = threading.Lock()
        self._child = None
        self.ended = threading.Event()
        self.run_id = None
        self.thread = None

    def release(self):
        os.close(self._lock_fd)

    def end(self):
        with self._guard:
            self.ended.set()
            if self._child is not None and self._child.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(self._child.pid, signal.SIGTERM)

    def check(self):
        if self.ended.is_set():
            raise Interrupted()

    def run(self, command, timeout, **options):
        """A child of the installation, in a process group of its own so that
        ending it also ends the helpers it starts (git's remote helpers)."""
        with self._guard:
            self.check()
            child = subprocess.Popen(command, start_new_session=True, **options)
            self._child = child
        try:
            output, errors = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
            raise
        finally:
            with self._guard:
                self._child = None
        self.check()
        return subprocess.CompletedProcess(command, child.returncode, output, errors)


class Store:
    """The state of one project's engine under its data root.

    Store(data_root) opens an existing project (for the setup script);
    require_project=False lets the server start before the project exists.
    Nothing is cached: the setup script changes the state from another
    process, so every call reads the state file again.
    """

    def __init__(self, data_root, require_project=True, credential=None):
        self.root = canonical_data_root(data_root)
        # Asked for the Git credential of an https origin; None: no channel.
        self.credential = credential
        self._installation = None
        if require_project and self.read_state().get("project") is None:
            raise RuntimeError("no project is set up in " + self.root)

    # State file

    @property
    def state_path(self):
        return os.path.join(self.root, STATE_NAME)

    def _open_root(self):
        """The data root, opened without following a link; FileNotFoundError
        while it is not made."""
        try:
            return os.open(self.root, _FOLDER_FLAGS)
        except OSError as error:
            if error.errno not in (errno.ELOOP, errno.ENOTDIR):
                raise
        raise Refusal(409, "The engine folder %s is a symbolic link or not a folder; the engine does not use it."
                      % self.root,
                      "Папка движка %s — символическая ссылка или не папка; движок её не использует." % self.root)

    def _open_in_root(self, name):
        """A file of the data root itself, made when missing; never through a link."""
        root = self._open_root()
        try:
            with _links_refused(name):
                return os.open(name, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600, dir_fd=root)
        finally:
            os.close(root)

    def read_state(self):
        try:
            root = self._open_root()
        except FileNotFoundError:
            return {"project": None, "setup": {}}
        try:
            state = decode_json(_read(root, [STATE_NAME]))
        except FileNotFoundError:
            return {"project": None, "setup": {}}
        except (OSError, ValueError):
            state = None
        finally:
            os.close(root)
        if not isinstance(state, dict):
            raise Refusal(500, "The engine's state file %s is damaged or cannot be read." % self.state_path,
                          "Файл состояния движка %s повреждён или не читается." % self.state_path)
        state.setdefault("setup", {})
        return state

    @contextlib.contextmanager
    def _locked(self):
        fd = self._open_in_root(LOCK_NAME)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            yield
        finally:
            os.close(fd)

    @contextlib.contextmanager
    def updating(self):
        """The state, read and written back under the lock."""
        with contextlib.ExitStack() as stack:
            try:
                stack.enter_context(self._locked())
            except FileNotFoundError:
                raise Refusal(409, self.text("Create the workflow setup first.",
                                             "Сначала создайте настройку процессов.")) from None
            state = self.read_state()
            yield state
            write_confined(self.root, STATE_NAME, _json_bytes(state))

    def language(self, state=None):
        if state is None:
            try:
                state = self.read_state()
            except Refusal:
                state = {"setup_language": self._recorded_language()}
        return state.get("setup_language") if state.get("setup_language") in LANGUAGES else "en"

    def _recorded_language(self):
        """The language the analysis workspace's setup job holds, for a state
        that cannot be read."""
        try:
            return decode_json(read_confined(self.root, "analysis/.quillmark/setup-job.json")).get("language")
        except (OSError, ValueError, Refusal, AttributeError):
            return None

    def text(self, english, russian, state=None):
        return russian if self.language(state) == "ru" else english

    def _project(self, state):
        project = state.get("project")
        if not isinstance(project, dict):
            raise Refusal(409, self.text("Create the workflow setup first.",
                                         "Сначала создайте настройку процессов.", state))
        return project

    def workspace(self, engine, state=None):
        """The engine's workspace folder, resolved, strictly inside the data root."""
        if engine not in ENGINES:
            raise Refusal(404, self.text("Unknown engine.", "Неизвестный движок.", state))
        state = self.read_state() if state is None else state
        folder = self._project(state).get("workspaces", {}).get(engine)
        if (not isinstance(folder, str) or os.path.realpath(folder) != folder
                or not folder.startswith(self.root + "/") or not os.path.isdir(folder)):
            raise Refusal(409, self.text("The engine workspace is not available.",
                                         "Рабочая папка движка недоступна.", state))
        return folder

    def _record_run(self, state, kind, status, detail=None):
        runs = state.setdefault("runs", [])
        run = {"id": os.urandom(8).hex(), "kind": kind, "status": status, "time": _now()}
        if detail:
            run["detail"] = detail
        runs.append(run)
        del runs[:-50]
        return run

    # Validation of what a client sends

    def _strings(self, body, keys, state):
        for key in keys:
            if not isinstance(body.get(key), str):
                raise Refusal(400, self.text("Missing field: %s." % key, "Не заполнено поле: %s." % key, state))

    def _source(self, body, state):
        self._strings(body, ("source_repo", "source_ref"), state)
        repo, ref = body["source_repo"].strip(), body["source_ref"].strip()
        if repo.lower().startswith("https://"):
            parts = urllib.parse.urlsplit(repo)
            if (not parts.hostname or parts.username is not None or parts.password is not None
                    or parts.query or parts.fragment or re.search(r"[\s\x00-\x1f]", repo)):
                raise Refusal(400, self.text("Enter an HTTPS repository address or a local folder.",
                                             "Укажите HTTPS-адрес репозитория или локальную папку.", state))
        elif not (repo.startswith("/") and os.path.isdir(repo)):
            raise Refusal(400, self.text("Enter an HTTPS repository address or a local folder.",
                                         "Укажите HTTPS-адрес репозитория или локальную папку.", state))
        if not ref:
            ref = "HEAD"
        if ref != "HEAD" and (ref.startswith("-") or re.search(r"[\x00-\x1f\x7f]", ref) or not self._valid_ref(ref)):
            raise Refusal(400, self.text("The branch name is not valid.", "Некорректное имя ветки.", state))
        return repo, ref

    @staticmethod
    def _valid_ref(ref):
        try:
            return subprocess.run(["git", "check-ref-format", "--allow-onelevel", ref],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=30).returncode == 0
        except (OSError, subprocess.SubprocessError):
            return False

    def _board(self, body, state):
        board = body.get("board")
        if not isinstance(board, dict) or board.get("platform") not in PLATFORMS:
            raise Refusal(400, self.text("Choose a board platform.", "Выберите платформу доски.", state))
        self._strings(body, ("project_key",), state)
        self._strings(board, ("url", "name"), state)
        result = {"platform": board["platform"], "url": board["url"].strip(), "name": board["name"].strip()}
        wiki = board.get("confluence")
        if wiki is not None:
            if not isinstance(wiki, dict):
                raise Refusal(400, self.text("Missing field: confluence.", "Не заполнено поле: confluence.", state))
            self._strings(wiki, ("site", "parent_id"), state)
            space = {"site": wiki["site"].strip(), "parent_id": wiki["parent_id"].strip()}
            for key in ("space_key", "space_id"):
                if isinstance(wiki.get(key), str):
                    space[key] = wiki[key].strip()
            if len([key for key in ("space_key", "space_id") if key in space]) != 1:
                raise Refusal(400, self.text("Enter the Confluence space.", "Укажите пространство Confluence.", state))
            result["confluence"] = space
        return result, body["project_key"].strip()

    # Operations

    def init(self, body):
        language = body.get("language") if body.get("language") in LANGUAGES else "en"
        # Checked before anything is made: a refused setup leaves no folder behind.
        given = {"setup_language": language}
        self._strings(body, ("name", "operator"), given)
        name, operator = body["name"].strip(), body["operator"].strip()
        if not name or not operator:
            raise Refusal(400, self.text("Enter the project name and the operator.",
                                         "Укажите название проекта и оператора.", given))
        repo, ref = self._source(body, given)
        board, key = self._board(body, given)
        self._make_root()
        with self._installing() as begin:
            with self.updating() as state:
                if state.get("project") is not None:
                    raise Refusal(409, self.text("The project is already set up.", "Проект уже настроен.", state))
                state["setup_language"] = language
                workspaces = {}
                for engine in ENGINES:
                    with _links_refused(engine), _folder(self.root, [engine], create=True):
                        workspaces[engine] = os.path.join(self.root, engine)
                state["project"] = {"name": name, "operator": operator, "source_repo": repo, "source_ref": ref,
                                    "project_key": key, "status": "installing", "board": board,
                                    "workspaces": workspaces}
                begin(state)
        return {"ok": True}

    def configure(self, body):
        with self._installing() as begin:
            with self.updating() as state:
                project = self._project(state)
                if project.get("status") == "installing":
                    raise self._still_installing(state)
                # A failed installation is tried again on any save.
                reinstall = project.get("status") == "failed"
                changed = False
                if "source_repo" in body or "source_ref" in body:
                    repo, ref = self._source(body, state)
                    if (repo, ref) != (project.get("source_repo"), project.get("source_ref")):
                        project["source_repo"], project["source_ref"] = repo, ref
                        reinstall = True
                    changed = True
                if "board" in body or "project_key" in body:
                    project["board"], project["project_key"] = self._board(body, state)
                    changed = True
                if not changed:
                    raise Refusal(400, self.text("Nothing to save.", "Нечего сохранять.", state))
                if reinstall:
                    begin(state)
        return {"ok": True}

    def check_connection(self, body):
        state = self.read_state()
        project = self._project(state)
        platform = body.get("platform")
        board = project.get("board", {})
        if platform not in ("jira", "trello") or platform != board.get("platform"):
            raise Refusal(400, self.text("The saved board uses another platform.",
                                         "Сохранённая доска использует другую платформу.", state))
        if not board.get("url"):
            raise Refusal(400, self.text("Enter the board address.", "Укажите адрес доски.", state))
        if platform == "jira":
            if not project.get("project_key"):
                raise Refusal(400, self.text("Enter the Jira project key.", "Укажите ключ проекта Jira.", state))
            return {"message": self.text("Jira board settings are complete.", "Настройки доски Jira заполнены.", state)}
        return {"message": self.text("Trello board settings are complete.", "Настройки доски Trello заполнены.", state)}

    def setup_files(self, engine):
        folder = self.workspace(engine)
        return [path for path in _regular_files(folder, skip=()) if is_setup_file(path)]

    def setup_file(self, engine, relative):
        state = self.read_state()
        folder = self.workspace(engine, state)
        if relative not in self.setup_files(engine):
            raise Refusal(404, self.text("No such setup file.", "Такого файла настройки нет.", state))
        data = read_confined(folder, relative)
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            raise Refusal(400, self.text("The setup file is not UTF-8 text.",
                                         "Файл настройки не в кодировке UTF-8.", state)) from None
        return {"path": relative, "text": text, "sha256": _sha256(data)}

    def _digest(self, folder, files):
        lines = []
        for path in files:
            if not path.startswith(".quillmark/"):
                lines.append("%s\0%s\n" % (path, _sha256(read_confined(folder, path))))
        return _sha256("".join(lines).encode("utf-8"))

    def refresh_setup(self, engine):
        """Checks the engine's setup files and renders their preview."""
        if engine not in ENGINES:
            raise ValueError("unknown engine: %r" % (engine,))
        with self.updating() as state:
            project = self._project(state)
            if project.get("status") in ("installing", "failed"):
                raise Refusal(409, self.text("The project is not installed yet.",
                                             "Проект ещё не установлен.", state))
            folder = self.workspace(engine, state)
            files = [path for path in _regular_files(folder, skip=()) if is_setup_file(path)]
            problem = None
            documents = {}
            if MODEL_FILES[engine] not in files:
                problem = self.text("The source analysis has not written %s yet." % MODEL_FILES[engine],
                                    "Анализ источников ещё не записал %s." % MODEL_FILES[engine], state)
            for path in files:
                if path.endswith(".json") and not path.startswith(".quillmark/"):
                    try:
                        documents[path] = decode_json(read_confined(folder, path))
                    except ValueError:
                        problem = problem or self.text("%s is not valid JSON." % path,
                                                       "%s не является корректным JSON." % path, state)
            previous = state["setup"].get(engine, {})
            if problem:
                result = {"status": "needs-analysis", "error": problem}
            else:
                digest = self._digest(folder, files)
                approved = previous.get("status") == "approved" and previous.get("digest") == digest
                result = {"status": "approved" if approved else "ready-for-user-confirmation", "digest": digest}
                plan = {"engine": engine, "project": project.get("name"), "digest": digest, "files": documents}
                write_confined(folder, ".quillmark/system-plan.json", _json_bytes(plan), create_folders=True)
                write_confined(folder, ".quillmark/preview.html",
                               render_preview(engine, project.get("name", ""), documents).encode("utf-8"))
            kept = {key: previous[key] for key in ("approved_by", "approved_at") if key in previous}
            state["setup"][engine] = dict(result, **(kept if result["status"] == "approved" else {}))
            self._record_run(state, "preview", result["status"], engine)
        return dict(result, error=result.get("error"))

    def approve(self, body):
        with self.updating() as state:
            self._project(state)
            engine = body.get("engine")
            self.workspace(engine, state)
            setup = state["setup"].get(engine, {})
            operator = body.get("operator")
            if not isinstance(operator, str) or not operator.strip():
                raise Refusal(409, self.text("Enter the operator's name.", "Укажите имя оператора.", state))
            if setup.get("status") != "ready-for-user-confirmation":
                raise Refusal(409, self.text("Preview the setup before approving it.",
                                             "Просмотрите настройку перед утверждением.", state))
            if body.get("digest") != setup.get("digest"):
                raise Refusal(409, self.text("The setup changed. Preview it again.",
                                             "Настройка изменилась. Просмотрите её снова.", state))
            state["setup"][engine] = {"status": "approved", "digest": setup["digest"],
                                      "approved_by": operator.strip(), "approved_at": _now()}
            self._record_run(state, "approve", "approved", engine)
        return {"ok": True}

    def save_stages(self, body):
        with self.updating() as state:
            project = self._project(state)
            engine = body.get("engine")
            folder = self.workspace(engine, state)
            # Compared, never used: the file written is the engine's own.
            if body.get("workspace") != project["workspaces"].get(engine):
                raise Refusal(409, self.text("The workspace does not belong to this engine.",
                                             "Рабочая папка не относится к этому движку.", state))
            stages = body.get("stages")
            if not isinstance(stages, (list, dict)):
                raise Refusal(400, self.text("The stages must be a JSON array or object.",
                                             "Этапы должны быть массивом или объектом JSON.", state))
            relative = WORKFLOW_FILES[engine]
            try:
                current = read_confined(folder, relative)
            except FileNotFoundError:
                current = b"{}\n"
            if body.get("sha256") != _sha256(current):
                raise Refusal(409, self.text("The workflow file changed. Open it again.",
                                             "Файл процесса изменился. Откройте его снова.", state))
            try:
                workflow = decode_json(current)
            except ValueError:
                workflow = {}
            if not isinstance(workflow, dict):
                workflow = {}
            workflow["stages"] = stages
            data = _json_bytes(workflow)
            write_confined(folder, relative, data, create_folders=True)
            state["setup"][engine] = {"status": "needs-confirmation"}
        return {"path": relative, "text": data.decode("utf-8"), "sha256": _sha256(data)}

    def set_setup_language(self, language):
        if language not in LANGUAGES:
            raise ValueError("unknown language: %r" % (language,))
        with self.updating() as state:
            self._project(state)
            state["setup_language"] = language
            for engine in ENGINES:
                folder = self.workspace(engine, state)
                write_confined(folder, ".quillmark/setup-job.json",
                               _json_bytes(self._setup_job(engine, state)), create_folders=True)

    def preview_page(self, engine):
        state = self.read_state()
        folder = self.workspace(engine, state)
        try:
            return read_confined(folder, ".quillmark/preview.html").decode("utf-8")
        except FileNotFoundError:
            return render_page(self.text("Setup preview", "Предпросмотр настройки", state),
                               "<p>%s</p>" % html.escape(self.text("No preview yet.", "Предпросмотра ещё нет.", state)))

    # Installation

    def _setup_job(self, engine, state):
        project = state.get("project") or {}
        return {"engine": engine, "language": self.language(state), "model": MODEL_FILES[engine],
                "snapshot": (project.get("snapshot") or {}).get("snapshot_path"),
                "source_repo": project.get("source_repo")}

    def _still_installing(self, state=None):
        return Refusal(409, self.text("The project is still installing.", "Проект ещё устанавливается.", state))

    def _interrupted(self, state):
        return self.text("The installation was interrupted because the engine stopped. "
                         "Choose “Save repository” to start it again.",
                         "Установка прервана, потому что движок остановился. "
                         "Нажмите «Сохранить репозиторий», чтобы начать её заново.", state)

    def _make_root(self):
        parent, name = os.path.split(self.root)
        os.makedirs(parent, exist_ok=True)
        fd = os.open(parent, _FOLDER_FLAGS)
        try:
            os.mkdir(name, 0o700, dir_fd=fd)
        except FileExistsError:
            pass
        finally:
            os.close(fd)

    def _claim(self):
        """The installation lock, or None while an installation of any engine holds it."""
        fd = self._open_in_root(INSTALLATION_LOCK_NAME)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            return None
        return Installation(fd)

    @contextlib.contextmanager
    def _installing(self):
        """Yields begin(state), which claims the installation and marks the
        project installing in that state. The installation starts once the
        state is written; when it is not, the claim is given up."""
        claimed = []

        def begin(state):
            installation = self._claim()
            if installation is None:
                raise self._still_installing(state)
            claimed.append(installation)
            state["project"]["status"] = "installing"
            for engine in ENGINES:
                state["setup"][engine] = {"status": "installing"}
            installation.run_id = self._record_run(state, "installation", "running")["id"]

        try:
            yield begin
        except BaseException:
            for installation in claimed:
                installation.release()
            raise
        for installation in claimed:
            installation.thread = threading.Thread(target=self._install, args=(installation,),
                                                   name="installation", daemon=True)
            self._installation = installation
            try:
                installation.thread.start()
            except BaseException:
                self._installation = None
                installation.release()  # the next request then fails the installation
                raise

    def recover_interrupted(self):
        """Fails an installation whose engine ended before it did (killed, or
        quit mid-way), so that a project never stays installing without one,
        and removes what its snapshot left behind."""
        project = self.read_state().get("project")
        if not isinstance(project, dict) or project.get("status") != "installing":
            return
        installation = self._claim()
        if installation is None:
            return  # alive, in this engine or another
        try:
            with self.updating() as state:
                if (state.get("project") or {}).get("status") == "installing":
                    self._finish(state, None, self._interrupted(state))
            with contextlib.suppress(FileNotFoundError), _folder(self.root, ["snapshots"]) as snapshots:
                for name in os.listdir(snapshots):
                    if name.startswith(INCOMING_PREFIX):
                        shutil.rmtree(name, dir_fd=snapshots, ignore_errors=True)
        finally:
            installation.release()

    def stop(self):
        """Ends this engine's installation, if one runs, and lets it record that."""
        installation = self._installation
        if installation is not None:
            installation.end()
            installation.thread.join(STOP_WAIT_SECONDS)

    def _install(self, installation):
        try:
            snapshot = None
            try:
                if installation.ended.wait(INSTALL_PAUSE_SECONDS):
                    raise Interrupted()
                project = self.read_state().get("project") or {}
                snapshot = self._snapshot(project.get("source_repo", ""), project.get("source_ref", "HEAD"),
                                          installation)
                error = None
            except Interrupted:
                error = self._interrupted(None)
            except Exception as failure:  # reported in the state, never raised
                error = self._failure_text(failure)
            with self.updating() as state:
                project = state.get("project")
                if not isinstance(project, dict):
                    return
                if error is None:
                    # A workspace that refuses its files (a link planted in it,
                    # a full disk) fails the installation.
                    try:
                        self._prepare_workspaces(state)
                    except Exception as failure:  # reported in the state, never raised
                        error = self._failure_text(failure)
                self._finish(state, installation.run_id, error, snapshot)
        except Exception:
            pass  # a state that cannot be written: the released lock lets the next request fail it
        finally:
            if self._installation is installation:
                self._installation = None
            installation.release()

    def _failure_text(self, failure):
        if isinstance(failure, Refusal):
            return failure.text_in(self.language())
        return str(failure) or failure.__class__.__name__

    def _prepare_workspaces(self, state):
        project = state["project"]
        for engine in ENGINES:
            folder = self.workspace(engine, state)
            self._seed(engine, folder)
            for name, value in ((".quillmark/setup-job.json", self._setup_job(engine, state)),
                                (".quillmark/project.json", {"name": project["name"],
                                                             "project_key": project["project_key"]}),
                                (".quillmark/artifacts.json", {"artifacts": []})):
                write_confined(folder, name, _json_bytes(value), create_folders=True)

    @staticmethod
    def _finish(state, run_id, error, snapshot=None):
        """The installation's end in the state; run_id None ends every installation run still running."""
        project = state["project"]
        if error is None:
            project["snapshot"] = snapshot
            project["status"] = "ready"
            for engine in ENGINES:
                state["setup"][engine] = {"status": "needs-analysis"}
        else:
            project["status"] = "failed"
            for engine in ENGINES:
                state["setup"][engine] = {"status": "failed", "error": error}
        for run in state.get("runs", []):
            if run.get("id") == run_id or (run_id is None and run.get("kind") == "installation"
                                           and run.get("status") == "running"):
                run["status"] = "failed" if error else "finished"
                if error:
                    run["detail"] = error

    @staticmethod
    def _seed(engine, folder):
        seeds = os.path.join(SEEDS, engine)
        for relative in _regular_files(seeds, skip=()):
            if not exists_confined(folder, relative):
                with open(os.path.join(seeds, relative), "rb") as handle:
                    write_confined(folder, relative, handle.read(), create_folders=True)

    def _snapshot(self, repo, ref, installation):
        """The source copied into snapshots/<commit>, through an .incoming- folder
        that only a complete copy leaves; no link followed on the way."""
        with _links_refused("snapshots"), _folder(self.root, ["snapshots"], create=True) as snapshots:
            incoming = INCOMING_PREFIX + os.urandom(8).hex()
            os.mkdir(incoming, 0o700, dir_fd=snapshots)
            try:
                if repo.lower().startswith("https://"):
                    head = self._clone(repo, ref, snapshots, incoming, installation)
                else:
                    head = self._copy(repo, snapshots, incoming, installation)
                with contextlib.suppress(FileNotFoundError):
                    shutil.rmtree(head, dir_fd=snapshots)
                os.rename(incoming, head, src_dir_fd=snapshots, dst_dir_fd=snapshots)
            finally:
                shutil.rmtree(incoming, dir_fd=snapshots, ignore_errors=True)
            with _folder(snapshots, [head]) as target:
                count = len(_regular_files("/proc/self/fd/%d" % target))
        return {"snapshot_path": os.path.join(self.root, "snapshots", head), "snapshot_commit": head,
                "source_head": head, "file_count": count}

    @staticmethod
    def _copy(source, snapshots, incoming, installation):
        """A local folder without .git and without links; its commit is a manifest digest."""
        manifest = []
        for relative in _regular_files(source):
            installation.check()
            with open(os.path.join(source, relative), "rb") as inner:
                data = inner.read()
            write_confined(snapshots, incoming + "/" + relative, data, create_folders=True, sync=False)
            manifest.append("%s\0%s\n" % (relative, _sha256(data)))
        return hashlib.sha1("".join(manifest).encode("utf-8")).hexdigest()

    def _clone(self, repo, ref, snapshots, incoming, installation):
        parts = urllib.parse.urlsplit(repo)
        origin = "https://%s/" % parts.netloc
        environment = dict(os.environ, GIT_TERMINAL_PROMPT="0", GIT_ALLOW_PROTOCOL="https",
                           GIT_CONFIG_COUNT="1", GIT_CONFIG_KEY_0="http.followRedirects",
                           GIT_CONFIG_VALUE_0="false")
        reply = self.credential(origin) if self.credential else ""
        installation.check()
        if reply:
            # The credential goes to git through its environment only: never on
            # an argument vector, never in a file.
            environment.update(GIT_CONFIG_COUNT="2", GIT_CONFIG_KEY_1="http.%s.extraHeader" % origin,
                               GIT_CONFIG_VALUE_1="Authorization: Basic " + reply)
        command = ["git", "clone", "--quiet", "--depth", "1", "--no-tags"]
        if ref != "HEAD":
            command += ["--branch", ref]
        # Git works inside the snapshots folder already opened, whatever its path holds by now.
        inside = dict(env=environment, cwd="/proc/self/fd/%d" % snapshots, pass_fds=(snapshots,),
                      stdin=subprocess.DEVNULL)
        result = installation.run(command + ["--", repo, incoming], GIT_TIMEOUT_SECONDS,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **inside)
        if result.returncode != 0:
            lines = [line for line in result.stderr.decode("utf-8", "replace").splitlines() if line.strip()]
            raise RuntimeError(self.text("Could not clone the repository", "Не удалось клонировать репозиторий")
                               + (": " + lines[-1] if lines else "."))
        head = installation.run(["git", "-C", incoming, "rev-parse", "HEAD"], 60, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, **inside).stdout.decode("ascii", "replace").strip()
        if not re.fullmatch(r"[0-9a-f]{40}|[0-9a-f]{64}", head):
            raise RuntimeError(self.text("Could not read the repository's commit.",
                                         "Не удалось прочитать коммит репозитория."))
        with _folder(snapshots, [incoming]) as target:
            shutil.rmtree(".git", dir_fd=target)
        return head


def render_page(title, body):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>"
            "<style>body{font-family:sans-serif;margin:24px}pre{background:#f4f4f4;padding:8px}</style>"
            "</head><body><h1>%s</h1>%s</body></html>\n") % (html.escape(title), html.escape(title), body)


def render_preview(engine, project, documents):
    sections = []
    for path, value in sorted(documents.items()):
        sections.append("<h2>%s</h2><pre>%s</pre>" % (
            html.escape(path), html.escape(json.dumps(value, ensure_ascii=False, indent=2))))
    return render_page("%s · %s" % (project, engine), "".join(sections))


def credential_header(reply):
    """The Basic credential of a channel reply line, or empty."""
    text = reply.strip()
    try:
        base64.b64decode(text, validate=True)
    except ValueError:
        return ""
    return text
