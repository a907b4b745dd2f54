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
folder-relative paths it wrote. Failure: exit status 1 and a one-line message.

Confinement: everything happens below <folder>/deliverables, opened without
following a symbolic link (a link there, or at any file name used, is refused);
files are written to a new hidden temporary file that is renamed into place,
so a reader sees the old file or the new one, never a torn one, and a link
planted at the target name is replaced, not followed.

The scene (JSON):

    {"title": str,
     "frames": [{"name": str, "width": num, "height": num, "fill": "#RRGGBB",
                 "layers": [layer, ...]}, ...]}
    layer: {"type": "text" | "rect" | "frame", "name": str,
            "x": num, "y": num, "width": num, "height": num, "fill": "#RRGGBB",
            "text": str?, "fontSize": num?, "bold": bool?, "radius": num?,
            "layers": [layer, ...]?}

Layer coordinates are relative to the frame or layer that holds them. "fill"
may be left out (white frames, grey rectangles, black text).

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
FRAME_GAP = 80
COLOR = re.compile(r"#[0-9A-Fa-f]{6}\Z")
ZIP_TIME = (1980, 1, 1, 0, 0, 0)
DEFAULT_FILL = {"frame": "#FFFFFF", "rect": "#D9D9D9", "text": "#000000"}


class ExportError(Exception):
    pass


class Stopped(Exception):
    pass


def bare_name(name, suffix, what):
    if (not name or "/" in name or "\\" in name or "\0" in name or name.startswith(".")
            or not name.endswith(suffix) or len(name) <= len(suffix)):
        raise ExportError(f"The {what} must be a file name in deliverables/ ending in {suffix}.")
    return name


# ---------------------------------------------------------------- files


def open_deliverables(folder):
    try:
        root = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        raise ExportError("The design folder cannot be opened.")
    try:
        return os.open("deliverables", os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                       dir_fd=root)
    except OSError:
        raise ExportError("The folder deliverables/ is missing or is a link.")
    finally:
        os.close(root)


def read_file(folder_fd, name, limit, missing):
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NONBLOCK, dir_fd=folder_fd)
    except OSError:
        raise ExportError(missing)
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise ExportError(missing)
        if info.st_size > limit:
            raise ExportError(f"deliverables/{name} is too large.")
        chunks = []
        total = 0
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            total += len(chunk)
            if total > limit:
                raise ExportError(f"deliverables/{name} is too large.")
            chunks.append(chunk)
        return b"".join(chunks)
    finally:
        os.close(fd)


def write_file(folder_fd, name, data):
    temporary = f".{name}.{secrets.token_hex(8)}.tmp"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600,
                 dir_fd=folder_fd)
    try:
        try:
            view = memoryview(data)
            while view:
                written = os.write(fd, view)
                view = view[written:]
            os.fsync(fd)
        finally:
            os.close(fd)
        # rename replaces whatever is at the name, a planted link included,
        # without following it.
        os.rename(temporary, name, src_dir_fd=folder_fd, dst_dir_fd=folder_fd)
    except BaseException:
        try:
            os.unlink(temporary, dir_fd=folder_fd)
        except OSError:
            pass
        raise


# ---------------------------------------------------------------- scene


def number(value, where, positive=False):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise ExportError(f"{where} must be a number.")
    if abs(value) > MAX_SIZE or (positive and value <= 0):
        raise ExportError(f"{where} is out of range.")
    return int(value) if float(value).is_integer() else float(value)


def color(value, where, kind):
    if value is None:
        return DEFAULT_FILL[kind]
    if not isinstance(value, str) or not COLOR.match(value):
        raise ExportError(f"{where} must be a colour written #RRGGBB.")
    return value.upper()


def text_value(value, where, required=True):
    if value is None and not required:
        return ""
    if not isinstance(value, str):
        raise ExportError(f"{where} must be text.")
    return value


class Counter:
    def __init__(self):
        self.next = 1

    def take(self):
        if self.next > MAX_NODES:
            raise ExportError("The scene has too many layers.")
        node = f"1:{self.next}"
        self.next += 1
        return node


def layer_node(layer, where, counter, depth):
    if depth > MAX_DEPTH:
        raise ExportError(f"{where} is nested too deeply.")
    if not isinstance(layer, dict):
        raise ExportError(f"{where} must be an object.")
    kind = layer.get("type")
    if kind not in ("text", "rect", "frame"):
        raise ExportError(f"{where}: type must be text, rect or frame.")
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
            raise ExportError(f"{where}: bold must be true or false.")
        node["fontWeight"] = 700 if bold else 400
    children = layer.get("layers")
    if children is not None:
        if not isinstance(children, list):
            raise ExportError(f"{where}: layers must be a list.")
        node["children"] = [layer_node(child, f"{where} > layer {i + 1}", counter, depth + 1)
                            for i, child in enumerate(children)]
    return node


def canvas(scene):
    """The canvas document of a scene; raises ExportError for a bad scene."""
    if not isinstance(scene, dict):
        raise ExportError("The scene must be a JSON object.")
    title = text_value(scene.get("title", ""), "The scene's title")
    frames = scene.get("frames")
    if not isinstance(frames, list) or not frames:
        raise ExportError("The scene has no frames.")
    counter = Counter()
    nodes = []
    left = 0
    for index, frame in enumerate(frames):
        where = f"Frame {index + 1}"
        if not isinstance(frame, dict):
            raise ExportError(f"{where} must be an object.")
        name = text_value(frame.get("name"), f"{where}: name")
        if not name.strip():
            raise ExportError(f"{where} needs a name.")
        width = number(frame.get("width"), f"{where}: width", positive=True)
        height = number(frame.get("height"), f"{where}: height", positive=True)
        layers = frame.get("layers", [])
        if not isinstance(layers, list):
            raise ExportError(f"{where}: layers must be a list.")
        node = {
            "id": counter.take(),
            "type": "FRAME",
            "name": name,
            "x": left,
            "y": 0,
            "width": width,
            "height": height,
            "fills": [{"type": "SOLID", "color": color(frame.get("fill"), f"{where}: fill", "frame")}],
            "children": [layer_node(layer, f"{where} > layer {i + 1}", counter, 1)
                         for i, layer in enumerate(layers)],
        }
        nodes.append(node)
        left += width + FRAME_GAP
    return title, {"document": {"id": "0:0", "type": "DOCUMENT", "name": title, "children": [
        {"id": "0:1", "type": "CANVAS", "name": "Page 1", "children": nodes}]}}


def load_scene(folder_fd, name):
    data = read_file(folder_fd, name, MAX_SCENE_BYTES, f"Scene not found: deliverables/{name}")
    try:
        scene = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise ExportError(f"deliverables/{name} is not valid JSON.")
    return scene


def compact(value):
    return json.dumps(value, ensure_ascii=False, sort_keys=True, separators=(",", ":")).encode("utf-8")


# ---------------------------------------------------------------- Figma file


def frame_names(document):
    pages = document["document"]["children"]
    return [node["name"] for page in pages for node in page["children"] if node["type"] == "FRAME"]


def fig_bytes(title, document, scene):
    meta = {"format": FORMAT, "version": VERSION, "title": title, "frames": frame_names(document),
            "scene_sha256": hashlib.sha256(compact(scene)).hexdigest()}
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content in (("meta.json", meta), ("canvas.json", document)):
            entry = zipfile.ZipInfo(name, date_time=ZIP_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            archive.writestr(entry, compact(content))
    return buffer.getvalue()


def read_fig(data, name):
    """Frame names of a Figma file of ours, with its meta and canvas."""
    invalid = ExportError(f"deliverables/{name} is not a Quillmark Figma file.")
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            names = sorted(archive.namelist())
            if names != ["canvas.json", "meta.json"]:
                raise invalid
            entries = {}
            for entry in archive.infolist():
                if entry.file_size > MAX_FIG_BYTES:
                    raise invalid
                entries[entry.filename] = json.loads(archive.read(entry).decode("utf-8"))
    except (zipfile.BadZipFile, UnicodeDecodeError, ValueError, KeyError, EOFError):
        raise invalid
    meta, document = entries["meta.json"], entries["canvas.json"]
    if not isinstance(meta, dict) or meta.get("format") != FORMAT or meta.get("version") != VERSION:
        raise invalid
    try:
        frames = frame_names(document)
    except (KeyError, TypeError, AttributeError):
        raise invalid
    if meta.get("frames") != frames or not frames:
        raise invalid
    return meta, document, frames


def verify(folder_fd, scene_name, fig_name):
    data = read_file(folder_fd, fig_name, MAX_FIG_BYTES, f"Figma file not found: deliverables/{fig_name}")
    meta, document, frames = read_fig(data, fig_name)
    scene = load_scene(folder_fd, scene_name)
    _, expected = canvas(scene)
    if document != json.loads(compact(expected)) or meta.get("scene_sha256") != hashlib.sha256(
            compact(scene)).hexdigest():
        raise ExportError(f"deliverables/{fig_name} does not match deliverables/{scene_name}.")
    return {"frames": frames, "sha256": hashlib.sha256(data).hexdigest()}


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
        raise ExportError("Usage: export_fig.py [--verify] -- <folder> <scene> <figma file>")
    folder, scene_name, fig_name = argv[1:]
    bare_name(scene_name, ".design.json", "scene")
    bare_name(fig_name, ".fig", "Figma file")
    deliverables = open_deliverables(folder)
    try:
        if verify_only:
            return verify(deliverables, scene_name, fig_name)
        scene = load_scene(deliverables, scene_name)
        title, document = canvas(scene)
        svg_name = fig_name[: -len(".fig")] + ".svg"
        write_file(deliverables, svg_name, svg_text(title, document).encode("utf-8"))
        write_file(deliverables, fig_name, fig_bytes(title, document, scene))
        receipt = verify(deliverables, scene_name, fig_name)
        receipt["figma"] = "deliverables/" + fig_name
        receipt["svg"] = "deliverables/" + svg_name
        return receipt
    finally:
        os.close(deliverables)


if __name__ == "__main__":
    try:
        result = main(sys.argv[1:])
    except ExportError as error:
        print(error)
        sys.exit(1)
    except Stopped:
        print("The export was stopped.")
        sys.exit(1)
    except OSError as error:
        print(f"The export failed: {error.strerror or error}.")
        sys.exit(1)
    print(json.dumps(result, ensure_ascii=False))
