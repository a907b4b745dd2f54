"""Atlassian's remote MCP server inside the fake world.

POST /v2/mcp?tools=all on mcp.atlassian.com speaks JSON-RPC 2.0 and answers
with one JSON body or an event stream: initialize (with a session and a
protocol version), the initialized notification, paged tools/list and the
Jira and Confluence tools Quillmark calls. The tools read the world's one
store of sites, projects, issues, spaces and pages (store "atlassian"), so
whatever the REST faces show, the MCP tools show too. Every site also
answers the unauthenticated GET /_edge/tenant_info.

The server is strict about what the client sends: a missing or unknown
bearer token is a 401, "initialize" must come without MCP-Protocol-Version,
every later message must carry the chosen version and the session, and a
tool argument the schema does not declare (or a missing required one, or a
value outside an enumeration) is an "Invalid params" error.

Created issues carry their labels, project, type and parent in "fields";
created pages keep their body per representation under "body". A page's
"_parent" is a parent that the CQL search knows but the page does not report.

Knobs (store "mcp"):
  tokens          bearer tokens accepted; tokens the fake OAuth server issued
                  ("at-...") are accepted as well
  version         the protocol version chosen (null: the client's own)
  session         whether initialize hands out an Mcp-Session-Id
  answer          "json" or "sse"
  sse             quirks of the event stream, any of: "crlf" (CR LF line
                  ends), "comments" (a comment, event:, id: and retry: lines),
                  "split" (the reply over two data: lines), "notification"
                  (a server notification event first), "other_id" (a reply
                  to another id first), "no_final_blank" (the reply's event
                  ends without its blank line), "no_final_lf" (...nor its LF)
  dialect         "snake" (listJiraProjects, content_id, ...) or "camel"
                  (getVisibleJiraProjects, pageId, ...)
  page_size       tools per tools/list page; 0 for one page
  cursors         "normal", "repeat" (the first cursor again and again) or
                  "endless" (a new cursor on every page)
  extra_tools     more tool entries, listed after the usual ones; one named
                  like a usual tool takes its place
  publishing      whether the tools that create and search for published
                  items are offered (createJiraIssue, the issue type
                  metadata, createConfluencePage, the CQL search)
  issue_hides     fields that getJiraIssue leaves out of an issue
  lagging         per issue key or page id, the searches that still miss it
                  (a create sets it to index_lag)
  index_lag       how many matching searches miss an issue or page after it
                  was created (the search index lags behind the create)
  payload         how a tool answer carries its value: "text" (JSON in a
                  text item), "structured" (structuredContent.result),
                  "fenced" (a JSON code fence after a label), "labelled" (a
                  label line, then JSON) or "double" (a JSON string of JSON)
  hidden_sites    hosts that getAccessibleAtlassianResources leaves out
  resources       a value that getAccessibleAtlassianResources returns as it is
  notification_status  202 (empty body) or 200 (with a body never to be read)
  script          one-shot answers: {"method", "tool" (for tools/call),
                  "times" (default 1)} to match, then any of "status",
                  "error" (the JSON-RPC error object), "reply_id" (the id the
                  reply carries), "reply" (the whole reply object), "result"
                  (the reply's result), "body" and "content_type" (a raw
                  body), "answer" and "sse" (as above, for this answer),
                  "pad_to" (the reply text padded to exactly that many bytes),
                  "hold_ms" (JSON: wait before answering; stream: keep it
                  open that long after the reply)
"""

import copy
import json
import re
import secrets
import time

HOST = "mcp.atlassian.com"
PATH = "/v2/mcp"
VERSIONS = ("2025-03-26", "2025-06-18", "2025-11-25")

SEED = {
    "tokens": ["mcp-access-token"],
    "version": "2025-06-18",
    "session": True,
    "answer": "json",
    "sse": [],
    "dialect": "snake",
    "page_size": 0,
    "cursors": "normal",
    "extra_tools": [],
    "payload": "text",
    "hidden_sites": [],
    "resources": None,
    "notification_status": 202,
    "script": [],
    "publishing": False,
    "index_lag": 0,
    "issue_hides": [],
    "lagging": {},
    "user": {"account_id": "5b10ac8d82e05b22cc7d4ef5", "name": "Analyst", "email": "analyst@example.com"},
    "sessions": {},
}

STRING = {"type": "string"}
NUMBER = {"type": "number"}
STRINGS = {"type": "array", "items": STRING}
PAGE_TYPE = {"type": "string", "enum": ["page", "blogpost"]}


def tool(name, properties=None, required=()):
    return {"name": name, "description": name,
            "inputSchema": {"type": "object", "properties": properties or {}, "required": list(required)}}


OBJECT = {"type": "object"}


def publishing_tools(dialect):
    cloud = {"cloudId": STRING}
    return [
        tool("createJiraIssue",
             dict(cloud, projectKey=STRING, issueTypeName=STRING, summary=STRING, description=STRING,
                  labels=STRINGS, parent=STRING, additional_fields=OBJECT),
             ["cloudId", "projectKey", "issueTypeName", "summary"]),
        tool("getJiraProjectIssueTypesMetadata" if dialect == "camel" else "listJiraProjectIssueTypesMetadata",
             dict(cloud, projectIdOrKey=STRING, maxResults=NUMBER), ["cloudId", "projectIdOrKey"]),
        tool("createConfluencePage",
             dict(cloud, spaceId=STRING, title=STRING, body=STRING, parentId=STRING, status=STRING,
                  contentFormat={"type": "string", "enum": ["markdown"]}),
             ["cloudId", "spaceId", "title", "body"]),
        tool("searchConfluenceUsingCql", dict(cloud, cql=STRING, limit=NUMBER), ["cloudId", "cql"]),
    ]


def offered(mcp):
    extra = list(mcp["extra_tools"])
    names = {entry.get("name") for entry in extra}
    usual = tool_table(mcp["dialect"]) + (publishing_tools(mcp["dialect"]) if mcp["publishing"] else [])
    return [entry for entry in usual if entry["name"] not in names] + extra


def tool_table(dialect):
    cloud = {"cloudId": STRING}
    common = [tool("atlassianUserInfo"), tool("getAccessibleAtlassianResources"),
              tool("searchJiraIssuesUsingJql",
                   dict(cloud, jql=STRING, fields=STRINGS, maxResults=NUMBER, nextPageToken=STRING),
                   ["cloudId", "jql"]),
              tool("getJiraIssue", dict(cloud, issueIdOrKey=STRING, fields=STRINGS), ["cloudId", "issueIdOrKey"])]
    if dialect == "camel":
        return common + [
            tool("getVisibleJiraProjects", dict(cloud, maxResults=NUMBER), ["cloudId"]),
            tool("getConfluenceSpaces", dict(cloud, limit=NUMBER), ["cloudId"]),
            tool("getPagesInConfluenceSpace", dict(cloud, spaceId=STRING, limit=NUMBER), ["cloudId", "spaceId"]),
            tool("getConfluencePage", dict(cloud, pageId=STRING), ["cloudId", "pageId"]),
        ]
    return common + [
        tool("listJiraProjects", dict(cloud, maxResults=NUMBER), ["cloudId"]),
        tool("listConfluenceSpaces", dict(cloud, limit=NUMBER), ["cloudId"]),
        tool("listConfluenceContent", dict(cloud, space_id=STRING, content_type=PAGE_TYPE, limit=NUMBER),
             ["cloudId", "space_id"]),
        tool("getConfluenceContent",
             dict(cloud, content_id=STRING, content_type=PAGE_TYPE,
                  content_format={"type": "string", "enum": ["markdown", "storage", "adf"]},
                  detail={"type": "string", "enum": ["full", "summary"]}),
             ["cloudId", "content_id"]),
    ]


class Refusal(Exception):
    """A JSON-RPC error reply."""

    def __init__(self, code, message):
        super().__init__(message)
        self.error = {"code": code, "message": message}


class ToolFailure(Exception):
    """A tool result flagged as an error."""


def check_arguments(schema, arguments):
    if not isinstance(arguments, dict):
        raise Refusal(-32602, "Invalid params: arguments")
    properties = schema.get("properties", {})
    for name, value in arguments.items():
        declared = properties.get(name)
        if declared is None:
            raise Refusal(-32602, f"Invalid params: unknown argument {name}")
        kind = declared.get("type")
        if kind == "string" and not isinstance(value, str) or kind == "array" and not isinstance(value, list) \
                or kind == "number" and (not isinstance(value, (int, float)) or isinstance(value, bool)):
            raise Refusal(-32602, f"Invalid params: {name} is not a {kind}")
        if "enum" in declared and value not in declared["enum"]:
            raise Refusal(-32602, f"Invalid params: {name} outside its enumeration")
    for name in schema.get("required", []):
        if name not in arguments:
            raise Refusal(-32602, f"Invalid params: {name} is required")


def site_of(store, cloud):
    for host, site in store["atlassian"]["sites"].items():
        if site["cloudId"] == cloud:
            return host, site
    raise ToolFailure(f"No site with cloud ID {cloud}")


def limited(rows, arguments, name):
    count = arguments.get(name)
    return rows[:int(count)] if isinstance(count, (int, float)) else rows


def only_fields(issue, fields):
    if not isinstance(fields, list):
        return issue
    return dict(issue, fields={k: v for k, v in issue.get("fields", {}).items() if k in fields})


ISSUE_TYPES = [{"id": "10100", "name": "Epic", "subtask": False},
               {"id": "10101", "name": "Task", "subtask": False},
               {"id": "10102", "name": "Sub-task", "subtask": True}]

# The query forms the destination sends, and nothing more.
LABEL_JQL = re.compile(r'project = "([^"]*)" AND labels = "([^"]*)"')
SCOPED_JQL = re.compile(r'key = "([^"]*)" AND project = "([^"]*)" AND issuetype = "([^"]*)" AND '
                        r'labels = "([^"]*)" AND (?:parent = "([^"]*)"|(parent IS EMPTY))')
CQL_TEXT = r'"((?:[^"\\]|\\.)*)"'
TITLE_CQL = re.compile(r'space = ' + CQL_TEXT + r' AND type = page AND title = ' + CQL_TEXT)
PARENT_CQL = re.compile(r'type = page AND id = (\S+) AND parent = (\S+) AND space = ' + CQL_TEXT)


def cql_text(escaped):
    return re.sub(r'\\(.)', r'\1', escaped)


def indexed(mcp, key):
    """Whether a search sees the item yet; each search that misses it counts."""
    left = mcp["lagging"].get(key, 0)
    if left > 0:
        mcp["lagging"][key] = left - 1
        return False
    return True


def search_issues(store, site, jql):
    mcp = store["mcp"]
    match = re.fullmatch(r'project = "([A-Za-z0-9_-]+)" ORDER BY updated DESC', jql)
    if match:
        return site["issues"].get(match.group(1), []), False
    everything = [issue for issues in site["issues"].values() for issue in issues]
    match = LABEL_JQL.fullmatch(jql)
    if match:
        project, label = match.groups()
        found = [issue for issue in site["issues"].get(project, [])
                 if label in issue.get("fields", {}).get("labels", [])]
        return found, True
    match = SCOPED_JQL.fullmatch(jql)
    if match:
        key, project, issuetype, label, parent, empty = match.groups()

        def fits(issue):
            fields = issue.get("fields", {})
            shown = fields.get("parent", {}).get("key") if isinstance(fields.get("parent"), dict) else None
            return issue["key"] == key and fields.get("project", {}).get("id") == project \
                and fields.get("issuetype", {}).get("id") == issuetype and label in fields.get("labels", []) \
                and (shown is None if empty else shown == parent)
        return [issue for issue in everything if fits(issue)], True
    raise ToolFailure("Unsupported JQL")


def search_pages(site, cql):
    match = TITLE_CQL.fullmatch(cql)
    if match:
        key, title = cql_text(match.group(1)), cql_text(match.group(2))
        space = next((s["id"] for s in site["spaces"] if s.get("key") == key), None)
        return [page for page in site["pages"].get(space, []) if page.get("title") == title]
    match = PARENT_CQL.fullmatch(cql)
    if match:
        page_id, parent, key = match.group(1), match.group(2), cql_text(match.group(3))
        space = next((s["id"] for s in site["spaces"] if s.get("key") == key), None)
        return [page for page in site["pages"].get(space, [])
                if page["id"] == page_id and page.get("_parent", page.get("parentId")) == parent]
    raise ToolFailure("Unsupported CQL")


def next_id(store):
    atlassian = store["atlassian"]
    atlassian["next_id"] = atlassian.get("next_id", 20000) + 1
    return str(atlassian["next_id"])


def create_issue(store, site, arguments):
    project = next((p for p in site["projects"] if p["key"] == arguments["projectKey"]), None)
    if project is None:
        raise ToolFailure("Project does not exist")
    kinds = project.get("issueTypes", ISSUE_TYPES)
    kind = next((t for t in kinds if t["name"] == arguments["issueTypeName"]), None)
    if kind is None:
        raise ToolFailure("Issue type does not exist")
    extra = arguments.get("additional_fields", {})
    labels = arguments.get("labels", extra.get("labels", []))
    parent = arguments.get("parent", extra.get("parent", {}).get("key") if isinstance(extra.get("parent"), dict)
                           else None)
    issues = site["issues"].setdefault(project["key"], [])
    key = f'{project["key"]}-{len(issues) + 1}'
    fields = {"summary": arguments["summary"], "description": arguments.get("description", ""),
              "project": {"id": project["id"], "key": project["key"]},
              "issuetype": {"id": kind["id"], "name": kind["name"]}, "labels": labels,
              "status": {"name": "To Do"}}
    if parent:
        fields["parent"] = {"key": parent}
    issue = {"id": next_id(store), "key": key, "fields": fields}
    issues.append(issue)
    store["mcp"]["lagging"][key] = store["mcp"]["index_lag"]
    return {"id": issue["id"], "key": key, "self": f"https://api.atlassian.com/rest/api/3/issue/{issue['id']}"}


def create_page(store, site, arguments):
    space = arguments["spaceId"]
    if not any(s["id"] == space for s in site["spaces"]):
        raise ToolFailure("Space does not exist")
    pages = site["pages"].setdefault(space, [])
    if any(page.get("title") == arguments["title"] for page in pages):
        raise ToolFailure("A page with this title already exists")
    page = {"id": next_id(store), "title": arguments["title"], "spaceId": space, "status": "current",
            "type": "page", "parentId": arguments.get("parentId"),
            "body": {"markdown": {"representation": "markdown", "value": arguments["body"]}}}
    pages.append(page)
    store["mcp"]["lagging"][page["id"]] = store["mcp"]["index_lag"]
    return {"id": page["id"], "title": page["title"], "status": "current"}


def run_tool(store, name, arguments):
    mcp = store["mcp"]
    sites = store["atlassian"]["sites"]
    if name == "atlassianUserInfo":
        return mcp["user"]
    if name == "getAccessibleAtlassianResources":
        if mcp["resources"] is not None:
            return mcp["resources"]
        return [{"id": site["cloudId"], "url": f"https://{host}", "name": host.split(".")[0],
                 "scopes": ["read:jira-work", "read:confluence-content.all"],
                 "avatarUrl": "https://site-admin-avatar-cdn.prod.public.atl-paas.net/avatars/240/rocket.png"}
                for host, site in sorted(sites.items()) if host not in mcp["hidden_sites"]]
    _, site = site_of(store, arguments.get("cloudId"))
    if name in ("listJiraProjects", "getVisibleJiraProjects"):
        projects = limited(site["projects"], arguments, "maxResults")
        return {"values": projects, "total": len(site["projects"]), "isLast": True}
    if name == "searchJiraIssuesUsingJql":
        found, lagging = search_issues(store, site, arguments["jql"])
        if lagging:
            found = [issue for issue in found if indexed(mcp, issue["key"])]
        issues = limited(found, arguments, "maxResults")
        return {"issues": [only_fields(issue, arguments.get("fields")) for issue in issues], "isLast": True}
    if name == "createJiraIssue":
        return create_issue(store, site, arguments)
    if name in ("listJiraProjectIssueTypesMetadata", "getJiraProjectIssueTypesMetadata"):
        wanted = arguments["projectIdOrKey"]
        project = next((p for p in site["projects"] if wanted in (p["key"], p["id"])), None)
        if project is None:
            raise ToolFailure("Project does not exist")
        return {"issueTypes": limited(project.get("issueTypes", ISSUE_TYPES), arguments, "maxResults")}
    if name == "createConfluencePage":
        return create_page(store, site, arguments)
    if name == "searchConfluenceUsingCql":
        found = [page for page in search_pages(site, arguments["cql"]) if indexed(mcp, page["id"])]
        return {"results": [{"content": page} for page in limited(found, arguments, "limit")]}
    if name == "getJiraIssue":
        for issues in site["issues"].values():
            for issue in issues:
                if arguments["issueIdOrKey"] in (issue["key"], issue["id"]):
                    shown = only_fields(issue, arguments.get("fields"))
                    if not mcp["issue_hides"]:
                        return shown
                    fields = {k: v for k, v in shown.get("fields", {}).items() if k not in mcp["issue_hides"]}
                    return dict(shown, fields=fields)
        raise ToolFailure("Issue does not exist or you do not have permission to see it.")
    if name in ("listConfluenceSpaces", "getConfluenceSpaces"):
        return {"results": limited(site["spaces"], arguments, "limit")}
    if name in ("listConfluenceContent", "getPagesInConfluenceSpace"):
        space = arguments.get("space_id", arguments.get("spaceId"))
        return {"results": limited(site["pages"].get(space, []), arguments, "limit")}
    if name in ("getConfluenceContent", "getConfluencePage"):
        wanted = arguments.get("content_id", arguments.get("pageId"))
        for pages in site["pages"].values():
            for page in pages:
                if page["id"] == wanted:
                    return page
        raise ToolFailure("Page not found")
    raise Refusal(-32602, f"Unknown tool {name}")


def wrapped(mcp, value):
    text = json.dumps(value, ensure_ascii=False)
    style = mcp["payload"]
    if style == "structured":
        return {"content": [{"type": "text", "text": text}], "structuredContent": {"result": value}}
    if style == "fenced":
        text = "Here is what Atlassian returned:\n```json\n" + json.dumps(value, indent=2) + "\n```"
    elif style == "labelled":
        text = "Result:\n" + json.dumps(value, indent=2)
    elif style == "double":
        text = json.dumps(text)
    return {"content": [{"type": "text", "text": text}]}


def tools_page(mcp, cursor):
    tools = offered(mcp)
    size = mcp["page_size"] or len(tools) or 1
    page = int(cursor.split("-")[1]) if isinstance(cursor, str) and cursor.startswith("page-") else 0
    result = {"tools": tools[page * size:(page + 1) * size]}
    if mcp["cursors"] == "repeat":
        result["nextCursor"] = "page-1"
    elif mcp["cursors"] == "endless" or (page + 1) * size < len(tools):
        result["nextCursor"] = f"page-{page + 1}"
    return result


def take_script(mcp, method, params):
    for rule in mcp["script"]:
        if rule.get("method") not in (None, method):
            continue
        if "tool" in rule and (not isinstance(params, dict) or params.get("name") != rule["tool"]):
            continue
        if rule.get("times", 1) <= 0:
            continue
        rule["times"] = rule.get("times", 1) - 1
        return dict(rule)
    return {}


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def padded(text, size):
    # Two halves, so that a reply split after its first comma has two
    # lines of about the same length.
    room = size - len(text.encode("utf-8")) - 22
    if room < 0:
        raise ValueError("pad_to is too small for the reply")
    half = room // 2
    return '{"pad_a":"' + "a" * half + '","pad_b":"' + "b" * (room - half) + '",' + text[1:]


class Exchange:
    """What one POST is answered with, decided under the world's lock."""

    def __init__(self):
        self.status = 200
        self.headers = {}
        self.text = None          # the reply text; None for an empty body
        self.raw = None           # a raw body instead of a reply
        self.content_type = None
        self.stream = False
        self.quirks = []
        self.hold_ms = 0
        self.other_id = None


def decide(store, headers, query, body):
    mcp = store["mcp"]
    out = Exchange()
    if query != {"tools": "all"}:
        out.status, out.raw = 404, '{"error":"unknown MCP endpoint"}'
        return out
    token = headers.get("authorization", "")
    token = token[len("Bearer "):] if token.startswith("Bearer ") else None
    if token is None or not (token in mcp["tokens"] or token.startswith("at-")):
        out.status, out.raw = 401, '{"error":"invalid_token"}'
        out.headers["WWW-Authenticate"] = 'Bearer resource_metadata="https://mcp.atlassian.com/' \
                                          '.well-known/oauth-protected-resource/v2/mcp"'
        return out
    try:
        message = json.loads(body)
    except ValueError:
        out.status, out.raw = 400, '{"error":"not JSON"}'
        return out
    method = message.get("method")
    params = message.get("params")
    rule = take_script(mcp, method, params)
    if "id" not in message:
        out.status = rule.get("status", mcp["notification_status"])
        if out.status == 200:
            out.raw, out.content_type = "this body is never read", "text/plain"
        return check_session(mcp, headers, method, out) or out
    refused = check_session(mcp, headers, method, out)
    if refused:
        return refused
    reply = {"jsonrpc": "2.0", "id": message["id"]}
    try:
        if method == "initialize":
            asked = (params or {}).get("protocolVersion")
            version = mcp["version"] or asked
            result = {"protocolVersion": version, "capabilities": {"tools": {}},
                      "serverInfo": {"name": "atlassian-mcp-fake", "version": "1.0"}}
            if mcp["session"]:
                session = "s-" + secrets.token_hex(8)
                mcp["sessions"][session] = version
                out.headers["Mcp-Session-Id"] = session
        elif method == "tools/list":
            result = tools_page(mcp, (params or {}).get("cursor"))
        elif method == "tools/call":
            name = params.get("name")
            known = {entry["name"]: entry for entry in offered(mcp)}
            if name not in known:
                raise Refusal(-32602, f"Unknown tool {name}")
            arguments = params.get("arguments", {})
            check_arguments(known[name]["inputSchema"], arguments)
            try:
                result = wrapped(mcp, run_tool(store, name, arguments))
            except ToolFailure as failure:
                result = {"content": [{"type": "text", "text": str(failure)}], "isError": True}
        else:
            raise Refusal(-32601, "Method not found")
        reply["result"] = result
    except Refusal as refusal:
        reply["error"] = refusal.error
    if "result" in rule:
        reply.pop("error", None)
        reply["result"] = rule["result"]
    if "error" in rule:
        reply.pop("result", None)
        reply["error"] = rule["error"]
    if "reply_id" in rule:
        reply["id"] = rule["reply_id"]
    if "reply" in rule:
        reply = rule["reply"]
    out.status = rule.get("status", 200)
    if out.status in (301, 302, 303, 307, 308):
        out.headers["Location"] = "https://mcp.atlassian.com/elsewhere"
    out.stream = rule.get("answer", mcp["answer"]) == "sse"
    out.quirks = list(rule.get("sse", mcp["sse"]))
    out.hold_ms = rule.get("hold_ms", 0)
    out.other_id = message["id"] + 1000 if isinstance(message["id"], int) else None
    if "body" in rule:
        out.raw = rule["body"]
        out.content_type = rule.get("content_type")
    else:
        out.text = compact(reply)
        if "pad_to" in rule:
            out.text = padded(out.text, rule["pad_to"])
        out.content_type = rule.get("content_type")
    return out


def check_session(mcp, headers, method, out):
    version = headers.get("mcp-protocol-version")
    refused = Exchange()
    if method == "initialize":
        if version is not None:
            refused.status, refused.raw = 400, '{"error":"initialize carries no protocol version"}'
            return refused
        return None
    session = headers.get("mcp-session-id")
    if mcp["session"] and session not in mcp["sessions"]:
        refused.status, refused.raw = 404, '{"error":"session not found"}'
        return refused
    expected = mcp["sessions"].get(session) if mcp["session"] else mcp["version"]
    if expected is not None and version != expected:
        refused.status, refused.raw = 400, '{"error":"wrong MCP-Protocol-Version"}'
        return refused
    return None


def event_stream(out):
    end = "\r\n" if "crlf" in out.quirks else "\n"
    pieces = []
    if "comments" in out.quirks:
        pieces.append(": keep-alive" + end + "retry: 3000" + end + "id: 41" + end)
    if "notification" in out.quirks:
        pieces.append("event: message" + end + 'data: {"jsonrpc":"2.0","method":"notifications/message",'
                      '"params":{"level":"info","data":"working"}}' + end + end)
    if "other_id" in out.quirks and out.other_id is not None:
        pieces.append("data: " + compact({"jsonrpc": "2.0", "id": out.other_id, "result": {}}) + end + end)
    if "comments" in out.quirks:
        pieces.append("event: message" + end)
    text = out.text
    if "split" in out.quirks:
        comma = text.index(",") + 1
        pieces.append("data: " + text[:comma] + end + "data:" + text[comma:] + end)
    else:
        pieces.append("data: " + text + end)
    if "no_final_lf" in out.quirks:
        pieces[-1] = pieces[-1][:-len(end)]
    elif "no_final_blank" not in out.quirks:
        pieces.append(end)
    return pieces


def handles(request):
    return (request.host == HOST and request.raw_path == PATH and request.method == "POST") or \
        (request.host.endswith(".atlassian.net") and request.raw_path == "/_edge/tenant_info"
         and request.method == "GET")


def serve(handler, world, request, body):
    """Answers one request that handles() accepted; the world's rules come first."""
    rule = world.take_rule(request)
    if rule:
        return handler.scripted(rule)
    headers = {name.lower(): value for name, value in request.headers.items()}
    with world.lock:
        if request.raw_path == "/_edge/tenant_info":
            site = world.store["atlassian"]["sites"].get(request.host)
            if site is None:
                return handler.send(404, b'{"message":"Site not found"}')
            return handler.send(200, json.dumps({"cloudId": site["cloudId"]}).encode())
        out = decide(world.store, headers, request.query, body)
    if out.raw is not None or out.text is None:
        data = (out.raw or "").encode("utf-8")
        extra = dict(out.headers)
        if out.content_type is not None:
            extra["Content-Type"] = out.content_type
        if not data and out.status in (202, 204):
            extra.setdefault("Content-Type", "application/json")
        return handler.send(out.status, data, extra)
    if not out.stream:
        time.sleep(out.hold_ms / 1000)
        extra = dict(out.headers)
        extra["Content-Type"] = out.content_type or "application/json"
        return handler.send(out.status, out.text.encode("utf-8"), extra)
    handler.send_response(out.status)
    for name, value in out.headers.items():
        handler.send_header(name, value)
    handler.send_header("Content-Type", out.content_type or "text/event-stream; charset=utf-8")
    handler.send_header("Cache-Control", "no-cache")
    handler.send_header("Transfer-Encoding", "chunked")
    handler.end_headers()
    for piece in event_stream(out):
        data = piece.encode("utf-8")
        handler.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
        handler.wfile.flush()
    time.sleep(out.hold_ms / 1000)
    handler.wfile.write(b"0\r\n\r\n")
    handler.wfile.flush()


def seed():
    return copy.deepcopy(SEED)
