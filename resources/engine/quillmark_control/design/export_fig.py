"""Exports a design scene to an editable Figma file and an SVG picture.

Standard library only.

    export_fig.py [--verify] -- <folder> <scene> <figma file>

<scene> and <figma file> are bare names of files in <folder>/deliverables:
no folder part, no leading ".", the scene ending in ".design.json" and the
Figma file in ".fig". Without --verify the scene becomes the Figma file and,
beside it, the SVG picture of the same base name (settings.fig ->
settings.svg); the new Figma file is then verified. With --verify only the
existing Figma file is checked against its scene.

Success, in both modes: exit status 0 and one JSON object on standard output,
the receipt

    {"frames": [<frame name>, ...], "sha256": "<64 hex digits>", ...}

where "frames" are the frame names read back from the Figma file, "sha256" is
the SHA-256 of its bytes, and an export adds "figma" and "svg", the
folder-relative paths it wrote. Failure: exit status 1 and one line in the
interface language that QUILLMARK_LANGUAGE names ("en" or "ru"; English when
unset), never a traceback. Everything printed is UTF-8, whatever the locale;
the names given are read as UTF-8 too.

Confinement: everything happens below <folder>/deliverables, opened without
following a symbolic link (a link there, or at any file name used, is refused).
Both files are first written in full to new hidden temporary files and checked,
then renamed into place, the Figma file last, with a stop held off in between:
a reader sees the old pair or the new one, never a torn file or a picture
without its Figma file, and a link planted at a target name is replaced, not
followed.

The scene (JSON):

    {"title": str,
     "frames": [{"name": str, "width": num, "height": num, "fill": "#RRGGBB",
                 "layers": [layer, ...]}, ...]}
    layer: {"type": "text" | "rect" | "frame", "name": str,
            "x": num, "y": num, "width": num, "height": num, "fill": "#RRGGBB",
            "text": str?, "fontSize": num?, "bold": bool?, "radius": num?,
            "layers": [layer, ...]?}

Layer coordinates are relative to the frame or layer that holds them. "fill"
may be left out (white frames, grey rectangles, black text). Texts hold only
characters that XML can carry, so the picture is always well-formed.

The Figma file is Quillmark's own container, not Figma's binary format: a ZIP
archive (entries stored with a fixed time stamp, so the same scene always
gives the same bytes) holding

    meta.json    {"format": "quillmark-fig", "version": 1, "title": str,
                  "frames": [str, ...], "scene_sha256": "<hex of the scene's
                  normalized JSON>"}
    canvas.json  {"document": {"id": "0:0", "type": "DOCUMENT", "name": title,
                  "children": [{"id": "0:1", "type": "CANVAS", "name": "Page 1",
                  "children": [node, ...]}]}}

where a frame becomes a node {"id": "1:<n>", "type": "FRAME", "name",
"x", "y", "width", "height", "fills": [{"type": "SOLID", "color": "#RRGGBB"}],
"children": [...]}, a "rect" layer a RECTANGLE node (with "cornerRadius"), a
"text" layer a TEXT node (with "characters", "fontSize", "fontWeight" 400 or
700) and a "frame" layer a FRAME node; ids count up depth first. Frames lie
side by side on the canvas, 80 units apart. Verifying reads both entries,
checks the format, rebuilds the canvas from the scene and requires it to be
identical.
"""

import hashlib
import io
import json
import math
import os
import re
import secrets
import signal
import stat
import sys
import zipfile

FORMAT = "quillmark-fig"
VERSION = 1
MAX_SCENE_BYTES = 10 * 1024 * 1024
MAX_FIG_BYTES = 64 * 1024 * 1024
MAX_NODES = 20000
MAX_DEPTH = 32
MAX_SIZE = 100000
# The longest file name the file system takes, in bytes. Temporary names are
# of a fixed length, so every name up to it can be written.
MAX_NAME_BYTES = 255
FRAME_GAP = 80
COLOR = re.compile(r"#[0-9A-Fa-f]{6}\Z")
# What XML 1.0 cannot carry, lone surrogates included.
NOT_XML = re.compile("[^\t\n\r\u0020-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")
ZIP_TIME = (1980, 1, 1, 0, 0, 0)
DEFAULT_FILL = {"frame": "#FFFFFF", "rect": "#D9D9D9", "text": "#000000"}
RUSSIAN = os.environ.get("QUILLMARK_LANGUAGE") == "ru"


def t(english, russian):
    """The text in the interface language."""
    return russian if RUSSIAN else english


class ExportError(Exception):
    pass


class Stopped(Exception):
    pass


def bare_name(argument, suffix, what):
    """A name from the command line as text; its UTF-8 bytes name the file."""
    try:
        name = os.fsencode(argument).decode("utf-8")
    except UnicodeDecodeError:
        name = ""
    english, russian = what
    if (not name or "/" in name or "\\" in name or "\0" in name or name.startswith(".")
            or not name.endswith(suffix) or len(name) <= len(suffix)):
        raise ExportError(t(f"{english} must be a file name in deliverables/ ending in {suffix}.",
                            f"{russian} должно быть именем файла в deliverables/ с окончанием {suffix}."))
    if len(fs(name)) > MAX_NAME_BYTES:
        raise ExportError(t(f"{english}'s name is longer than {MAX_NAME_BYTES} bytes.",
                            f"{russian} длиннее {MAX_NAME_BYTES} байт."))
    return name


def fs(name):
    return name.encode("utf-8")


# ---------------------------------------------------------------- files


def open_deliverables(folder):
    try:
        root = os.open(os.fsencode(folder), os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        raise ExportError(t("The design folder cannot be opened.", "Не удаётся открыть папку дизайна."))
    try:
        return os.open(b"deliverables", os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                       dir_fd=root)
    except OSError:
        raise ExportError(t("The folder deliverables/ is missing or is a link.",
                            "Папка deliverables/ отсутствует или является ссылкой."))
    finally:
        os.close(root)


def read_file(folder_fd, name, limit, missing):
    try:
        fd = os.open(fs(name), os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK, dir_fd=folder_fd)
    except OSError:
        raise ExportError(missing)
    too_large = ExportError(t(f"deliverables/{name} is too large.",
                              f"Файл deliverables/{name} слишком велик."))
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise ExportError(missing)
        if info.st_size > limit:
            raise too_large
        chunks = []
        total = 0
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            total += len(chunk)
            if total > limit:
                raise too_large
            chunks.append(chunk)
        return b"".join(chunks)
    finally:
        os.close(fd)


class Staged:
    """New files under hidden temporary names, put in place together by
    commit(); whatever was not put in place is removed on leaving."""

    def __init__(self, folder_fd):
        self.folder_fd = folder_fd
        self.files = []

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        for temporary, _ in self.files:
            try:
                os.unlink(temporary, dir_fd=self.folder_fd)
            except OSError:
                pass

    def add(self, name, data):
        temporary = f".export-{secrets.token_hex(8)}.tmp".encode()
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600,
                     dir_fd=self.folder_fd)
        self.files.append((temporary, name))
        try:
            view = memoryview(data)
            while view:
                written = os.write(fd, view)
                view = view[written:]
            os.fsync(fd)
        finally:
            os.close(fd)

    def commit(self):
        """Renames the files into place in the order added. A stop meanwhile
        would part them, so it takes effect only once all are in place.
        rename replaces whatever is at a name, a planted link included,
        without following it; only a folder there would stop it halfway."""
        for _, name in self.files:
            try:
                folder = stat.S_ISDIR(os.lstat(fs(name), dir_fd=self.folder_fd).st_mode)
            except FileNotFoundError:
                folder = False
            if folder:
                raise ExportError(t(f"deliverables/{name} is a folder.", f"deliverables/{name} — это папка."))
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        try:
            while self.files:
                temporary, name = self.files[0]
                os.rename(temporary, fs(name), src_dir_fd=self.folder_fd, dst_dir_fd=self.folder_fd)
                self.files.pop(0)
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})


# ---------------------------------------------------------------- scene


def number(value, where, positive=False):
    # An integer is compared as it is: one too large for a float is simply
    # out of range.
    if isinstance(value, bool) or not isinstance(value, (int, float)) or (
            isinstance(value, float) and not math.isfinite(value)):
        raise ExportError(where + t(" must be a number.", " — должно быть число."))
    if abs(value) > MAX_SIZE or (positive and value <= 0):
        raise ExportError(where + t(" is out of range.", " — значение вне допустимых пределов."))
    return int(value) if float(value).is_integer() else float(value)


def color(value, where, kind):
    if value is None:
        return DEFAULT_FILL[kind]
    if not isinstance(value, str) or not COLOR.match(value):
        raise ExportError(where + t(" must be a colour written #RRGGBB.",
                                    " — цвет нужно записать как #RRGGBB."))
    return value.upper()


def text_value(value, where, required=True):
    if value is None and not required:
        return ""
    if not isinstance(value, str):
        raise ExportError(where + t(" must be text.", " — должен быть текст."))
    if NOT_XML.search(value):
        raise ExportError(where + t(" holds a character that the picture cannot carry.",
                                    " — содержит символ, недопустимый в изображении."))
    return value


class Counter:
    def __init__(self):
        self.next = 1

    def take(self):
        if self.next > MAX_NODES:
            raise ExportError(t("The scene has too many layers.", "В сцене слишком много слоёв."))
        node = f"1:{self.next}"
        self.next += 1
        return node


def layer_where(where, index):
    return where + t(" > layer ", " > слой ") + str(index + 1)


def layer_node(layer, where, counter, depth):
    if depth > MAX_DEPTH:
        raise ExportError(where + t(" is nested too deeply.", " — слишком глубокая вложенность."))
    if not isinstance(layer, dict):
        raise ExportError(where + t(" must be an object.", " — должен быть объект."))
    kind = layer.get("type")
    if kind not in ("text", "rect", "frame"):
        raise ExportError(where + t(": type must be text, rect or frame.",
                                    ": type должен быть text, rect или frame."))
    name = text_value(layer.get("name", kind), f"{where}: name")
    node = {
        "id": counter.take(),
        "type": {"text": "TEXT", "rect": "RECTANGLE", "frame": "FRAME"}[kind],
        "name": name,
        "x": number(layer.get("x", 0), f"{where}: x"),
        "y": number(layer.get("y", 0), f"{where}: y"),
        "width": number(layer.get("width"), f"{where}: width", positive=True),
        "height": number(layer.get("height"), f"{where}: height", positive=True),
        "fills": [{"type": "SOLID", "color": color(layer.get("fill"), f"{where}: fill", kind)}],
    }
    if "radius" in layer:
        node["cornerRadius"] = number(layer["radius"], f"{where}: radius")
    if kind == "text":
        node["characters"] = text_value(layer.get("text"), f"{where}: text", required=False)
        node["fontSize"] = number(layer.get("fontSize", 14), f"{where}: fontSize", positive=True)
        bold = layer.get("bold", False)
        if not isinstance(bold, bool):
            raise ExportError(where + t(": bold must be true or false.",
                                        ": bold должен быть true или false."))
        node["fontWeight"] = 700 if bold else 400
    children = layer.get("layers")
    if children is not None:
        if not isinstance(children, list):
            raise ExportError(where + t(": layers must be a list.", ": layers должен быть списком."))
        node["children"] = [layer_node(child, layer_where(where, i), counter, depth + 1)
                            for i, child in enumerate(children)]
    return node


def canvas(scene):
    """The canvas document of a scene; raises ExportError for a bad scene."""
    if not isinstance(scene, dict):
        raise ExportError(t("The scene must be a JSON object.", "Сцена должна быть объектом JSON."))
    title = text_value(scene.get("title", ""), t("The scene's title", "Заголовок сцены"))
    frames = scene.get("frames")
    if not isinstance(frames, list) or not frames:
        raise ExportError(t("The scene has no frames.", "В сцене нет кадров."))
    counter = Counter()
    nodes = []
    left = 0
    for index, frame in enumerate(frames):
        where = t("Frame ", "Кадр ") + str(index + 1)
        if not isinstance(frame, dict):
            raise ExportError(where + t(" must be an object.", " — должен быть объект."))
        name = text_value(frame.get("name"), f"{where}: name")
        if not name.strip():
            raise ExportError(where + t(" needs a name.", " — нужно имя."))
        width = number(frame.get("width"), f"{where}: width", positive=True)
        height = number(frame.get("height"), f"{where}: height", positive=True)
        layers = frame.get("layers", [])
        if not isinstance(layers, list):
            raise ExportError(where + t(": layers must be a list.", ": layers должен быть списком."))
        node = {
            "id": counter.take(),
            "type": "FRAME",
            "name": name,
            "x": left,
            "y": 0,
            "width": width,
            "height": height,
            "fills": [{"type": "SOLID", "color": color(frame.get("fill"), f"{where}: fill", "frame")}],
            "children": [layer_node(layer, layer_where(where, i), counter, 1)
                         for i, layer in enumerate(layers)],
        }
        nodes.append(node)
        left += width + FRAME_GAP
    return title, {"document": {"id": "0:0", "type": "DOCUMENT", "name": title, "children": [
        {"id": "0:1", "type": "CANVAS", "name": "Page 1", "children": nodes}]}}


class Scene:
    """A scene as read, with the digest of its normalized JSON."""

    def __init__(self, folder_fd, name):
        self.name = name
        data = read_file(folder_fd, name, MAX_SCENE_BYTES,
                         t(f"Scene not found: deliverables/{name}", f"Сцена не найдена: deliverables/{name}"))
        try:
            self.value = json.loads(data.decode("utf-8"))
            # Normalizing also refuses text that is no Unicode, such as a
            # lone surrogate escape, wherever it stands.
            self.digest = hashlib.sha256(compact(self.value)).hexdigest()
        except RecursionError:
            raise ExportError(t(f"deliverables/{name} is nested too deeply.",
                                f"В файле deliverables/{name} слишком глубокая вложенность."))
        except (UnicodeError, ValueError):
            raise ExportError(t(f"deliverables/{name} is not valid JSON.",
                                f"Файл deliverables/{name} не является корректным JSON."))


def compact(value):
    return json.dumps(value, ensure_ascii=False, sort_keys=True, separators=(",", ":")).encode("utf-8")


# ---------------------------------------------------------------- Figma file


def frame_names(document):
    pages = document["document"]["children"]
    return [node["name"] for page in pages for node in page["children"] if node["type"] == "FRAME"]


def fig_bytes(title, document, scene):
    meta = {"format": FORMAT, "version": VERSION, "title": title, "frames": frame_names(document),
            "scene_sha256": scene.digest}
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content in (("meta.json", meta), ("canvas.json", document)):
            entry = zipfile.ZipInfo(name, date_time=ZIP_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            archive.writestr(entry, compact(content))
    return buffer.getvalue()


def read_fig(data):
    """Meta, canvas and frame names of a Figma file of ours; None for any
    other file, however it is broken (any compression method, any depth)."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            if sorted(archive.namelist()) != ["canvas.json", "meta.json"]:
                return None
            entries = {}
            for entry in archive.infolist():
                if entry.file_size > MAX_FIG_BYTES:
                    return None
                entries[entry.filename] = json.loads(archive.read(entry).decode("utf-8"))
        meta, document = entries["meta.json"], entries["canvas.json"]
        if not isinstance(meta, dict) or meta.get("format") != FORMAT or meta.get("version") != VERSION:
            return None
        frames = frame_names(document)
        if meta.get("frames") != frames or not frames:
            return None
        return meta, document, frames
    except Exception:
        return None


def check(data, fig_name, scene, expected):
    """The receipt of the bytes of a Figma file made from the scene;
    `expected()` gives the scene's canvas document, asked for once the bytes
    read as a Figma file."""
    fig = read_fig(data)
    if fig is None:
        raise ExportError(t(f"deliverables/{fig_name} is not a Quillmark Figma file.",
                            f"Файл deliverables/{fig_name} не является файлом Figma от Quillmark."))
    meta, document, frames = fig
    wanted = expected()
    try:
        matches = document == json.loads(compact(wanted)) and meta.get("scene_sha256") == scene.digest
    except RecursionError:
        matches = False
    if not matches:
        raise ExportError(t(f"deliverables/{fig_name} does not match deliverables/{scene.name}.",
                            f"Файл deliverables/{fig_name} не соответствует deliverables/{scene.name}."))
    return {"frames": frames, "sha256": hashlib.sha256(data).hexdigest()}


def verify(folder_fd, scene_name, fig_name):
    data = read_file(folder_fd, fig_name, MAX_FIG_BYTES,
                     t(f"Figma file not found: deliverables/{fig_name}",
                       f"Файл Figma не найден: deliverables/{fig_name}"))
    scene = Scene(folder_fd, scene_name)
    return check(data, fig_name, scene, lambda: canvas(scene.value)[1])


# ---------------------------------------------------------------- SVG


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def fmt(value):
    return str(int(value)) if float(value).is_integer() else repr(float(value))


def svg_node(node, out, indent):
    pad = "  " * indent
    x, y, w, h = fmt(node["x"]), fmt(node["y"]), fmt(node["width"]), fmt(node["height"])
    fill = node["fills"][0]["color"]
    if node["type"] == "TEXT":
        size = node["fontSize"]
        weight = ' font-weight="bold"' if node["fontWeight"] == 700 else ""
        lines = node["characters"].split("\n") or [""]
        out.append(f'{pad}<text x="{x}" y="{fmt(node["y"] + size)}" font-family="sans-serif" '
                   f'font-size="{fmt(size)}"{weight} fill="{fill}">')
        for i, line in enumerate(lines):
            dy = "0" if i == 0 else fmt(size * 1.25)
            out.append(f'{pad}  <tspan x="{x}" dy="{dy}">{escape(line)}</tspan>')
        out.append(f"{pad}</text>")
        return
    radius = f' rx="{fmt(node["cornerRadius"])}"' if "cornerRadius" in node else ""
    out.append(f'{pad}<g transform="translate({x} {y})">')
    out.append(f'{pad}  <title>{escape(node["name"])}</title>')
    out.append(f'{pad}  <rect width="{w}" height="{h}"{radius} fill="{fill}"/>')
    for child in node.get("children", []):
        svg_node(child, out, indent + 1)
    out.append(f"{pad}</g>")


def svg_text(title, document):
    frames = document["document"]["children"][0]["children"]
    width = max(node["x"] + node["width"] for node in frames)
    height = max(node["height"] for node in frames)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{fmt(width)}" height="{fmt(height)}" '
           f'viewBox="0 0 {fmt(width)} {fmt(height)}">']
    if title:
        out.append(f"  <title>{escape(title)}</title>")
    for node in frames:
        svg_node(node, out, 1)
    out.append("</svg>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- main


def stop(signum, frame):
    raise Stopped()


def main(argv):
    signal.signal(signal.SIGTERM, stop)
    verify_only = False
    if argv[:1] == ["--verify"]:
        verify_only = True
        argv = argv[1:]
    if len(argv) != 4 or argv[0] != "--" or not argv[1].startswith("/"):
        raise ExportError(t("Usage: export_fig.py [--verify] -- <folder> <scene> <figma file>",
                            "Вызов: export_fig.py [--verify] -- <папка> <сцена> <файл Figma>"))
    scene_name = bare_name(argv[2], ".design.json", ("The scene", "Имя сцены"))
    fig_name = bare_name(argv[3], ".fig", ("The Figma file", "Имя файла Figma"))
    deliverables = open_deliverables(argv[1])
    try:
        if verify_only:
            return verify(deliverables, scene_name, fig_name)
        scene = Scene(deliverables, scene_name)
        title, document = canvas(scene.value)
        svg_name = fig_name[: -len(".fig")] + ".svg"
        fig = fig_bytes(title, document, scene)
        with Staged(deliverables) as staged:
            staged.add(svg_name, svg_text(title, document).encode("utf-8"))
            staged.add(fig_name, fig)
            receipt = check(fig, fig_name, scene, lambda: document)
            staged.commit()
        receipt["figma"] = "deliverables/" + fig_name
        receipt["svg"] = "deliverables/" + svg_name
        return receipt
    finally:
        os.close(deliverables)


def outcome(argv):
    """The line to print and the exit status: the receipt, or one line on
    any failure at all, never a traceback."""
    try:
        return json.dumps(main(argv), ensure_ascii=False), 0
    except ExportError as error:
        return str(error), 1
    except Stopped:
        return t("The export was stopped.", "Экспорт остановлен."), 1
    except OSError as error:
        return t("The export failed: ", "Экспорт не удался: ") + f"{error.strerror or error}.", 1
    except Exception:
        return t("The export failed on an unexpected error.",
                 "Экспорт не удался из-за непредвиденной ошибки."), 1


def run():
    text, status = outcome(sys.argv[1:])
    # The line goes out whole even when a stop comes now; as UTF-8 bytes,
    # whatever the locale's encoding.
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    sys.stdout.buffer.write(text.encode("utf-8", "replace") + b"\n")
    sys.stdout.buffer.flush()
    sys.exit(status)


if __name__ == "__main__":
    run()
