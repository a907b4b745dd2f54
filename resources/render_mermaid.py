"""Renders a Mermaid flowchart (or graph) read from standard input as SVG.

Standard library only. On success the SVG document is the whole standard
output and the exit status is 0; on failure a short message for the agent is
printed instead and the status is 1.

Supported: the "flowchart" and "graph" headers with a direction (TB, TD, BT,
LR, RL), node shapes ([ ], ( ), ([ ]), [[ ]], [( )], (( )), ((( ))), { },
{{ }}, > ], [/ /], [\\ \\], [/ \\], [\\ /]), chains and "&" groups, links with
their arrow forms (-->, ---, -.->, ==>, ~~~, --o, --x, <-->, o--o, x--x,
longer forms) and labels (-- text -->, -->|text|), subgraph titles (drawn as
frames), comments (%%). Styling statements are read and ignored.
"""

import html
import re
import sys

DIRECTIONS = {"TB", "TD", "BT", "LR", "RL"}

SHAPES = [
    ("(((", ")))", "double-circle"),
    ("((", "))", "circle"),
    ("([", "])", "stadium"),
    ("[[", "]]", "subroutine"),
    ("[(", ")]", "cylinder"),
    ("{{", "}}", "hexagon"),
    ("[/", "/]", "parallelogram"),
    ("[\\", "\\]", "parallelogram-alt"),
    ("[/", "\\]", "trapezoid"),
    ("[\\", "/]", "trapezoid-alt"),
    ("[", "]", "rect"),
    ("(", ")", "round"),
    ("{", "}", "diamond"),
    (">", "]", "asymmetric"),
]

NODE_ID = re.compile(r"[^\s\[\](){}<>&;|\"'=~.-][^\s\[\](){}<>&;|\"'=~]*?(?=$|[\s\[\](){}<>&;|]|-[-.>ox]|=|~|:::)")
CLASS_SUFFIX = re.compile(r":::[\w-]+")
# A link: optional start mark, a line of dashes, dots, equals or tildes with
# an optional inline label, an optional end mark, then an optional |label|.
LINK = re.compile(
    r"\s*(?:"
    r"(?P<ls>[<ox]?)(?P<lo>--|==|-\.)(?!-|=|\.|>)\s*(?P<lt>[^|]*?)\s*(?P<lc>-{2,}|={2,}|\.+-)(?P<le>[>ox]?)"
    r"|(?P<s>[<ox]?)(?P<body>-{2,}|={2,}|-\.+-|~{3,})(?P<e>[>ox]?)"
    r")(?=[\s|\w\"]|$)\s*(?:\|(?P<pt>[^|]*)\|)?\s*"
)


class DiagramError(Exception):
    pass


class Node:
    def __init__(self, key, order):
        self.key = key
        self.label = key
        self.shape = "rect"
        self.order = order
        self.rank = 0
        self.x = self.y = 0.0
        self.width = self.height = 0.0
        self.group = None


class Edge:
    def __init__(self, source, target, kind, start, end, label):
        self.source = source
        self.target = target
        self.kind = kind  # solid, dotted, thick, invisible
        self.start = start
        self.end = end
        self.label = label


def clean_label(text):
    text = text.strip()
    if len(text) >= 2 and text[0] == text[-1] == '"':
        text = text[1:-1]
    text = re.sub(r"<br\s*/?>", "\n", text, flags=re.IGNORECASE)
    text = re.sub(r"</?(b|i|strong|em)>", "", text, flags=re.IGNORECASE)
    return html.unescape(text.replace("#quot;", '"'))


class Diagram:
    def __init__(self):
        self.direction = "TB"
        self.nodes = {}
        self.edges = []
        self.groups = []
        self.stack = []

    def node(self, key):
        if key not in self.nodes:
            self.nodes[key] = Node(key, len(self.nodes))
            if self.stack:
                self.nodes[key].group = self.stack[-1]
        return self.nodes[key]

    def parse_node(self, text, position):
        match = NODE_ID.match(text, position)
        if not match:
            raise DiagramError("a node name is missing")
        node = self.node(match.group(0))
        position = match.end()
        for opening, closing, shape in SHAPES:
            if text.startswith(opening, position):
                end = self.closing(text, position + len(opening), closing)
                if end < 0:
                    continue
                node.label = clean_label(text[position + len(opening):end])
                node.shape = shape
                position = end + len(closing)
                break
        suffix = CLASS_SUFFIX.match(text, position)
        if suffix:
            position = suffix.end()
        return node, position

    @staticmethod
    def closing(text, start, closing):
        if start < len(text) and text[start] == '"':
            quote = text.find('"', start + 1)
            if quote < 0:
                return -1
            return text.find(closing, quote + 1) if text.startswith(closing, quote + 1) else -1
        return text.find(closing, start)

    def parse_group(self, text, position):
        nodes = []
        while True:
            while position < len(text) and text[position].isspace():
                position += 1
            node, position = self.parse_node(text, position)
            nodes.append(node)
            rest = re.compile(r"\s*&\s*").match(text, position)
            if not rest:
                return nodes, position
            position = rest.end()

    def statement(self, text):
        words = text.split()
        keyword = words[0] if words else ""
        if keyword == "subgraph":
            title = text[len("subgraph"):].strip()
            found = re.match(r"^([^\s\[]+)\s*\[(.*)\]$", title)
            label = clean_label(found.group(2)) if found else clean_label(title)
            self.groups.append({"label": label or "subgraph", "nodes": []})
            self.stack.append(len(self.groups) - 1)
            return
        if keyword == "end" and len(words) == 1:
            if self.stack:
                self.stack.pop()
            return
        if keyword in ("classDef", "class", "style", "linkStyle", "click", "direction", "accTitle:", "accDescr:"):
            return
        left, position = self.parse_group(text, 0)
        while position < len(text):
            match = LINK.match(text, position)
            if not match or match.end() == position:
                raise DiagramError("cannot read \u201c" + text[position:position + 30] + "\u201d")
            if match.group("lo"):
                opening, closing = match.group("lo"), match.group("lc")
                start, end = match.group("ls"), match.group("le")
                label = match.group("lt")
                kind = "thick" if opening == "==" else "dotted" if opening == "-." else "solid"
            else:
                body = match.group("body")
                start, end = match.group("s"), match.group("e")
                label = None
                kind = ("thick" if body.startswith("=") else "invisible" if body.startswith("~")
                        else "dotted" if "." in body else "solid")
            if match.group("pt") is not None:
                label = match.group("pt")
            position = match.end()
            right, position = self.parse_group(text, position)
            for source in left:
                for target in right:
                    self.edges.append(Edge(source, target, kind, start, end, clean_label(label) if label else ""))
            left = right

    def parse(self, source):
        lines = []
        for raw in source.replace("\r\n", "\n").split("\n"):
            line = raw.split("%%", 1)[0].strip()
            if line:
                lines.append(line)
        if lines and lines[0] == "---":
            closing = lines.index("---", 1) if "---" in lines[1:] else len(lines)
            lines = lines[closing + 1:]
        if not lines:
            raise DiagramError("The diagram is empty.")
        header = lines[0].rstrip(";").split()
        if header[0] not in ("flowchart", "graph", "flowchart-elk"):
            raise DiagramError("Only flowchart and graph diagrams can be rendered; this one starts with \u201c"
                               + header[0] + "\u201d.")
        if len(header) > 1:
            if header[1] not in DIRECTIONS:
                raise DiagramError("Unknown direction \u201c" + header[1] + "\u201d.")
            self.direction = "TB" if header[1] == "TD" else header[1]
        body = lines[1:]
        if len(header) > 2:
            body.insert(0, " ".join(lines[0].split()[2:]))
        for number, line in enumerate(body, start=2):
            for piece in re.split(r";\s*(?=(?:[^\"]*\"[^\"]*\")*[^\"]*$)", line):
                piece = piece.strip()
                if not piece:
                    continue
                try:
                    self.statement(piece)
                except DiagramError as error:
                    raise DiagramError(f"Line {number}: {error}.") from None
        if not self.nodes:
            raise DiagramError("The diagram has no nodes.")
        for node in self.nodes.values():
            if node.group is not None:
                self.groups[node.group]["nodes"].append(node)


FONT = 14
LINE = 18


def measure(node):
    lines = node.label.split("\n") or [""]
    width = max(len(line) for line in lines) * FONT * 0.6 + 32
    height = len(lines) * LINE + 20
    width = max(width, 60)
    if node.shape in ("circle", "double-circle"):
        width = height = max(width, height)
    elif node.shape == "diamond":
        width, height = width * 1.4, max(height * 1.6, width * 0.6)
    elif node.shape == "hexagon":
        width += 24
    elif node.shape in ("parallelogram", "parallelogram-alt", "trapezoid", "trapezoid-alt", "asymmetric"):
        width += 28
    node.width, node.height = width, height


def layout(diagram):
    nodes = sorted(diagram.nodes.values(), key=lambda n: n.order)
    for node in nodes:
        measure(node)
    outgoing = {n.key: [] for n in nodes}
    incoming = {n.key: 0 for n in nodes}
    for edge in diagram.edges:
        if edge.source is not edge.target:
            outgoing[edge.source.key].append(edge.target)
            incoming[edge.target.key] += 1
    # Kahn's order; a cycle is broken at its earliest node.
    placed, order = set(), []
    remaining = dict(incoming)
    ready = [n for n in nodes if remaining[n.key] == 0]
    while len(order) < len(nodes):
        if not ready:
            ready = [min((n for n in nodes if n.key not in placed), key=lambda n: n.order)]
        ready.sort(key=lambda n: n.order)
        node = ready.pop(0)
        if node.key in placed:
            continue
        placed.add(node.key)
        order.append(node)
        for target in outgoing[node.key]:
            remaining[target.key] -= 1
            if remaining[target.key] == 0 and target.key not in placed:
                ready.append(target)
    position = {n.key: i for i, n in enumerate(order)}
    for node in order:
        for target in outgoing[node.key]:
            if position[target.key] > position[node.key]:
                target.rank = max(target.rank, node.rank + 1)
    ranks = {}
    for node in order:
        ranks.setdefault(node.rank, []).append(node)
    # One pass of barycentres keeps children under their parents.
    for rank in sorted(ranks)[1:]:
        previous = {n.key: i for i, n in enumerate(ranks.get(rank - 1, []))}
        def weight(node):
            parents = [previous[e.source.key] for e in diagram.edges if e.target is node and e.source.key in previous]
            return (sum(parents) / len(parents)) if parents else len(previous) + node.order
        ranks[rank].sort(key=weight)

    vertical = diagram.direction in ("TB", "BT")
    gap_rank, gap_node, margin = 64, 36, 24
    levels = [ranks[r] for r in sorted(ranks)]
    if diagram.direction in ("BT", "RL"):
        levels.reverse()
    breadth = [sum((n.width if vertical else n.height) for n in level) + gap_node * (len(level) - 1)
               for level in levels]
    widest = max(breadth)
    along = margin
    for level, size in zip(levels, breadth):
        depth = max((n.height if vertical else n.width) for n in level)
        across = margin + (widest - size) / 2
        for node in level:
            extent = node.width if vertical else node.height
            if vertical:
                node.x, node.y = across + extent / 2, along + depth / 2
            else:
                node.x, node.y = along + depth / 2, across + extent / 2
            across += extent + gap_node
        along += depth + gap_rank
    total_along = along - gap_rank + margin
    total_across = widest + 2 * margin
    width, height = (total_across, total_along) if vertical else (total_along, total_across)
    return width, height


def boundary(node, toward_x, toward_y):
    dx, dy = toward_x - node.x, toward_y - node.y
    if dx == 0 and dy == 0:
        return node.x, node.y
    half_w, half_h = node.width / 2, node.height / 2
    if node.shape in ("circle", "double-circle"):
        length = (dx * dx + dy * dy) ** 0.5
        return node.x + dx / length * half_w, node.y + dy / length * half_h
    if node.shape == "diamond":
        scale = 1 / (abs(dx) / half_w + abs(dy) / half_h)
    else:
        scale = min(half_w / abs(dx) if dx else float("inf"), half_h / abs(dy) if dy else float("inf"))
    return node.x + dx * scale, node.y + dy * scale


FONT_FAMILY = "DejaVu Sans, Arial, sans-serif"
NODE_STYLE = 'fill="#ECECFF" stroke="#9370DB" stroke-width="1.5"'
INK = "#333333"


def text_block(x, y, label, size=FONT):
    # Presentation attributes only (no CSS, no markers), so that every SVG
    # renderer, SVG Tiny ones included, draws the same picture.
    lines = label.split("\n")
    top = y - (len(lines) - 1) * LINE / 2 + size * 0.35
    spans = "".join(
        f'<tspan x="{x:.1f}" y="{top + i * LINE:.1f}">{html.escape(line)}</tspan>' for i, line in enumerate(lines))
    return (f'<text text-anchor="middle" font-family="{FONT_FAMILY}" font-size="{size}" fill="#1f2329">'
            f"{spans}</text>")


def shape(node):
    x, y, w, h = node.x, node.y, node.width, node.height
    left, top, right, bottom = x - w / 2, y - h / 2, x + w / 2, y + h / 2

    def polygon(points):
        return f'<polygon {NODE_STYLE} points="' + " ".join(f"{px:.1f},{py:.1f}" for px, py in points) + '"/>'

    if node.shape in ("circle", "double-circle"):
        out = f'<circle {NODE_STYLE} cx="{x:.1f}" cy="{y:.1f}" r="{w / 2:.1f}"/>'
        if node.shape == "double-circle":
            out += f'<circle {NODE_STYLE} cx="{x:.1f}" cy="{y:.1f}" r="{w / 2 - 5:.1f}"/>'
        return out
    if node.shape == "diamond":
        return polygon([(x, top), (right, y), (x, bottom), (left, y)])
    if node.shape == "hexagon":
        return polygon([(left + 14, top), (right - 14, top), (right, y), (right - 14, bottom), (left + 14, bottom),
                        (left, y)])
    if node.shape == "parallelogram":
        return polygon([(left + 14, top), (right, top), (right - 14, bottom), (left, bottom)])
    if node.shape == "parallelogram-alt":
        return polygon([(left, top), (right - 14, top), (right, bottom), (left + 14, bottom)])
    if node.shape == "trapezoid":
        return polygon([(left + 14, top), (right - 14, top), (right, bottom), (left, bottom)])
    if node.shape == "trapezoid-alt":
        return polygon([(left, top), (right, top), (right - 14, bottom), (left + 14, bottom)])
    if node.shape == "asymmetric":
        return polygon([(left, top), (right, top), (right, bottom), (left, bottom), (left + 14, y)])
    if node.shape == "cylinder":
        ry = 7
        return (f'<path {NODE_STYLE} d="M{left:.1f},{top + ry:.1f} A{w / 2:.1f},{ry} 0 0 1 {right:.1f},{top + ry:.1f} '
                f'L{right:.1f},{bottom - ry:.1f} A{w / 2:.1f},{ry} 0 0 1 {left:.1f},{bottom - ry:.1f} Z"/>'
                f'<path fill="none" stroke="#9370DB" stroke-width="1.5" d="M{left:.1f},{top + ry:.1f} '
                f'A{w / 2:.1f},{ry} 0 0 0 {right:.1f},{top + ry:.1f}"/>')
    radius = {"round": 10, "stadium": h / 2}.get(node.shape, 0)
    out = (f'<rect {NODE_STYLE} x="{left:.1f}" y="{top:.1f}" width="{w:.1f}" height="{h:.1f}" rx="{radius:.1f}" '
           f'ry="{radius:.1f}"/>')
    if node.shape == "subroutine":
        out += (f'<line stroke="#9370DB" stroke-width="1.5" x1="{left + 8:.1f}" y1="{top:.1f}" x2="{left + 8:.1f}" '
                f'y2="{bottom:.1f}"/><line stroke="#9370DB" stroke-width="1.5" x1="{right - 8:.1f}" y1="{top:.1f}" '
                f'x2="{right - 8:.1f}" y2="{bottom:.1f}"/>')
    return out


def head(mark, tip_x, tip_y, from_x, from_y, width):
    """The end mark of a link at its tip; returns the mark and where the line stops."""
    dx, dy = tip_x - from_x, tip_y - from_y
    length = (dx * dx + dy * dy) ** 0.5 or 1
    ux, uy = dx / length, dy / length
    if mark in (">", "<"):
        size = 10 + width
        base_x, base_y = tip_x - ux * size, tip_y - uy * size
        points = [(tip_x, tip_y), (base_x - uy * size / 2, base_y + ux * size / 2),
                  (base_x + uy * size / 2, base_y - ux * size / 2)]
        return ('<polygon fill="' + INK + '" points="' + " ".join(f"{px:.1f},{py:.1f}" for px, py in points) + '"/>',
                base_x, base_y)
    if mark == "o":
        cx, cy = tip_x - ux * 5, tip_y - uy * 5
        return (f'<circle cx="{cx:.1f}" cy="{cy:.1f}" r="4.5" fill="#ffffff" stroke="{INK}" stroke-width="1.5"/>',
                cx - ux * 4.5, cy - uy * 4.5)
    if mark == "x":
        cx, cy = tip_x - ux * 6, tip_y - uy * 6
        return (f'<path stroke="{INK}" stroke-width="2" d="M{cx - 4:.1f},{cy - 4:.1f} L{cx + 4:.1f},{cy + 4:.1f} '
                f'M{cx + 4:.1f},{cy - 4:.1f} L{cx - 4:.1f},{cy + 4:.1f}"/>', tip_x, tip_y)
    return "", tip_x, tip_y


def frames(diagram):
    """Subgraph frames, kept only where they hold no other node."""
    result = []
    for group in diagram.groups:
        members = group["nodes"]
        if not members:
            continue
        left = min(n.x - n.width / 2 for n in members) - 12
        top = min(n.y - n.height / 2 for n in members) - 28
        right = max(n.x + n.width / 2 for n in members) + 12
        bottom = max(n.y + n.height / 2 for n in members) + 10
        intruders = [n for n in diagram.nodes.values() if n not in members
                     and n.x + n.width / 2 > left and n.x - n.width / 2 < right
                     and n.y + n.height / 2 > top and n.y - n.height / 2 < bottom]
        if not intruders:
            result.append((left, top, right, bottom, group["label"]))
    return result


def render(diagram):
    width, height = layout(diagram)
    boxes = frames(diagram)
    shift_y = max([0] + [8 - top for _, top, _, _, _ in boxes])
    height += shift_y
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:.0f}" height="{height:.0f}" '
        f'viewBox="0 0 {width:.0f} {height:.0f}">',
        f'<rect width="{width:.0f}" height="{height:.0f}" fill="#ffffff"/>',
        f'<g transform="translate(0,{shift_y:.1f})">',
    ]
    for left, top, right, bottom, label in boxes:
        parts.append(f'<rect fill="#ffffde" stroke="#aaaa33" stroke-width="1" x="{left:.1f}" y="{top:.1f}" '
                     f'width="{right - left:.1f}" height="{bottom - top:.1f}"/>'
                     + text_block((left + right) / 2, top + 13, label, 12))
    for edge in diagram.edges:
        if edge.kind == "invisible":
            continue
        source, target = edge.source, edge.target
        stroke = 3.5 if edge.kind == "thick" else 1.5
        dash = ' stroke-dasharray="3,4"' if edge.kind == "dotted" else ""
        marks = ""
        if source is target:
            x, y = source.x + source.width / 2, source.y
            path = f"M{x:.1f},{y - 8:.1f} C{x + 40:.1f},{y - 30:.1f} {x + 40:.1f},{y + 30:.1f} {x:.1f},{y + 8:.1f}"
            if edge.end:
                mark, _, _ = head(edge.end, x, y + 8, x + 20, y + 20, stroke)
                marks += mark
            mid_x, mid_y = x + 30, y
        else:
            x1, y1 = boundary(source, target.x, target.y)
            x2, y2 = boundary(target, source.x, source.y)
            mid_x, mid_y = (x1 + x2) / 2, (y1 + y2) / 2
            mark, end_x, end_y = head(edge.end, x2, y2, x1, y1, stroke)
            marks += mark
            mark, start_x, start_y = head(edge.start, x1, y1, x2, y2, stroke)
            marks += mark
            path = f"M{start_x:.1f},{start_y:.1f} L{end_x:.1f},{end_y:.1f}"
        parts.append(f'<path fill="none" stroke="{INK}" stroke-width="{stroke}"{dash} d="{path}"/>' + marks)
        if edge.label:
            lines = edge.label.split("\n")
            box_w = max(len(line) for line in lines) * 12 * 0.6 + 10
            box_h = len(lines) * LINE + 4
            parts.append(f'<rect fill="#ffffff" fill-opacity="0.9" x="{mid_x - box_w / 2:.1f}" '
                         f'y="{mid_y - box_h / 2:.1f}" width="{box_w:.1f}" height="{box_h:.1f}"/>'
                         + text_block(mid_x, mid_y, edge.label, 12))
    for node in sorted(diagram.nodes.values(), key=lambda n: n.order):
        parts.append(f'<g id="node-{html.escape(node.key, quote=True)}">' + shape(node)
                     + text_block(node.x, node.y, node.label) + "</g>")
    parts.append("</g></svg>\n")
    return "".join(parts)


def main():
    data = sys.stdin.buffer.read()
    try:
        source = data.decode("utf-8")
    except UnicodeDecodeError:
        sys.stdout.write("The diagram is not UTF-8 text.\n")
        return 1
    diagram = Diagram()
    try:
        diagram.parse(source)
    except DiagramError as error:
        sys.stdout.write(str(error) + "\n")
        return 1
    sys.stdout.write(render(diagram))
    return 0


if __name__ == "__main__":
    sys.exit(main())
