"""The Jira REST v3 and Confluence REST v2 publication faces of the fake world.

They answer below a site (https://<site>/rest/api/3/..., /wiki/api/v2/...)
and below the cloud gateway (/ex/jira/<cloud>/..., /ex/confluence/<cloud>/...)
over the same in-memory store of sites, projects, issues, spaces and pages as
every other Atlassian face, so an item created here is read by the others.

Knobs in store["atlassian"]:
  "index_lag": N      a new item stays out of the next N searches that would list it
  "journal": PATH     on every create and readback, the journal on disk must
                      already hold the write-ahead state for the item's label;
                      each breach is appended to "violations"
A project's issue types are its "issueTypes", else the MCP face's default set.
"""

import json
import re

import fake_atlassian_mcp

UNHANDLED = object()


LABEL = re.compile(r"quillmark-[0-9a-f]{32}")


class Reject(Exception):
    def __init__(self, status, body):
        super().__init__(status)
        self.status = status
        self.body = body


def next_number(atlassian):
    # The same counter as the MCP face's, so ids never collide.
    atlassian["next_id"] = atlassian.get("next_id", 20000) + 1
    return atlassian["next_id"]


def visible(atlassian, key):
    """One search that would list the item: false while it is still lagging."""
    lagging = atlassian.setdefault("lagging", {})
    left = lagging.get(key, 0)
    if left > 0:
        lagging[key] = left - 1
        return False
    return True


def journal_entries(atlassian, label):
    """The journal's entries for a label, or None when no journal is watched."""
    path = atlassian.get("journal")
    if not path:
        return None
    try:
        with open(path, "rb") as file:
            journal = json.load(file)
        prefix = label[len("quillmark-"):]
        return [entry for identity, entry in journal["entries"].items() if identity.startswith(prefix)]
    except (OSError, ValueError, KeyError, AttributeError):
        return []


def watch(atlassian, what, label, key=None):
    entries = journal_entries(atlassian, label)
    if entries is None:
        return
    if what == "create":
        fine = len(entries) == 1 and "remoteKey" not in entries[0] and "receipt" not in entries[0]
    else:
        # A readback follows the saved key, or reconciles a pending entry.
        fine = len(entries) == 1 and entries[0].get("remoteKey") in (None, key)
    if not fine:
        atlassian.setdefault("violations", []).append({"what": what, "label": label, "key": key,
                                                         "entries": entries})


def project_of(site, key=None, id=None):
    for project in site["projects"]:
        if (key is not None and project["key"].lower() == key.lower()) or (id is not None and project["id"] == id):
            return project
    return None


def all_issues(site):
    for issues in site["issues"].values():
        yield from issues


def jira(atlassian, site, request, s):
    if request.method == "GET" and len(s) == 2 and s[0] == "project" and s[1] != "search":
        project = project_of(site, key=s[1])
        if project is None:
            raise Reject(404, {"errorMessages": ["No project could be found with key '%s'." % s[1]]})
        return project
    if request.method == "GET" and len(s) == 4 and s[:2] == ["issue", "createmeta"] and s[3] == "issuetypes":
        if project_of(site, id=s[2]) is None:
            raise Reject(404, {"errorMessages": ["project not found"]})
        types = project_of(site, id=s[2]).get("issueTypes", fake_atlassian_mcp.ISSUE_TYPES)
        start = int(request.query.get("startAt", "0"))
        size = int(request.query.get("maxResults", "50"))
        return {"startAt": start, "maxResults": size, "total": len(types), "issueTypes": types[start:start + size]}
    if request.method == "GET" and s == ["search", "jql"]:
        match = re.fullmatch(r'project = "([A-Za-z0-9_-]+)" AND labels = "([A-Za-z0-9_-]+)"',
                             request.query.get("jql", ""))
        if not match:
            return UNHANDLED
        project = project_of(site, key=match.group(1))
        issues = site["issues"].get(project["key"], []) if project else []
        hits = [{"id": issue["id"], "key": issue["key"]} for issue in issues
                if match.group(2) in issue["fields"].get("labels", []) and visible(atlassian, issue["key"])]
        return {"issues": hits[:int(request.query.get("maxResults", "50"))], "isLast": True}
    if request.method == "POST" and s == ["issue"]:
        fields = json.loads(request.body or b"{}").get("fields", {})
        project = project_of(site, id=fields.get("project", {}).get("id"))
        types = {t["id"] for t in (project or {}).get("issueTypes", fake_atlassian_mcp.ISSUE_TYPES)}
        if project is None or fields.get("issuetype", {}).get("id") not in types or not fields.get("summary"):
            raise Reject(400, {"errors": {"project": "invalid"}})
        for label in fields.get("labels", []):
            watch(atlassian, "create", label)
        number = next_number(atlassian)
        issue = {"id": str(number), "key": "%s-%d" % (project["key"], number),
                 "fields": {"project": {"id": project["id"], "key": project["key"]},
                            "issuetype": fields["issuetype"], "summary": fields["summary"],
                            "description": fields.get("description"), "labels": fields.get("labels", []),
                            "status": {"name": "To Do"}}}
        if "parent" in fields:
            issue["fields"]["parent"] = {"key": fields["parent"]["key"]}
        site["issues"].setdefault(project["key"], []).append(issue)
        atlassian.setdefault("lagging", {})[issue["key"]] = atlassian.get("index_lag", 0)
        return {"id": issue["id"], "key": issue["key"], "self": "https://%s/rest/api/3/issue/%s" % (request.host,
                                                                                                    issue["id"])}
    if request.method == "GET" and len(s) == 2 and s[0] == "issue":
        for issue in all_issues(site):
            if s[1] in (issue["key"], issue["id"]):
                for label in issue["fields"].get("labels", []):
                    if LABEL.fullmatch(label):
                        watch(atlassian, "readback", label, issue["key"])
                return issue
        raise Reject(404, {"errorMessages": ["Issue does not exist or you do not have permission to see it."]})
    return UNHANDLED


def space_row(space):
    row = dict(space)
    row.setdefault("status", "current")
    return row


def all_pages(site):
    for pages in site["pages"].values():
        yield from pages


def page_row(page):
    row = dict(page)
    row.setdefault("status", "current")
    return row


def confluence(atlassian, site, request, s):
    if request.method == "GET" and s == ["spaces"] and ("keys" in request.query or "ids" in request.query):
        keys = request.query.get("keys")
        ids = request.query.get("ids")
        rows = [space_row(space) for space in site["spaces"]
                if (keys is not None and space["key"] in keys.split(",")) or
                (ids is not None and space["id"] in ids.split(","))]
        return {"results": rows[:int(request.query.get("limit", "25"))], "_links": {}}
    if request.method == "GET" and s == ["pages"]:
        space = request.query.get("space-id")
        title = request.query.get("title")
        rows = [{"id": page["id"], "title": page["title"], "spaceId": page["spaceId"], "status": "current"}
                for page in site["pages"].get(space, [])
                if page["title"] == title and page.get("status", "current") == "current" and
                visible(atlassian, page["id"])]
        return {"results": rows[:int(request.query.get("limit", "25"))], "_links": {}}
    if request.method == "POST" and s == ["pages"]:
        document = json.loads(request.body or b"{}")
        space = document.get("spaceId")
        if space not in {row["id"] for row in site["spaces"]} or not document.get("title"):
            raise Reject(400, {"errors": [{"title": "invalid space"}]})
        pages = site["pages"].setdefault(space, [])
        if any(page["title"] == document["title"] for page in pages):
            raise Reject(400, {"errors": [{"title": "A page with this title already exists"}]})
        value = document.get("body", {}).get("value", "")
        for label in LABEL.findall(value):
            watch(atlassian, "create", label)
        page = {"id": str(next_number(atlassian)), "title": document["title"], "spaceId": space, "status": "current",
                "body": {"storage": {"value": value, "representation": "storage"}}}
        if document.get("parentId"):
            page["parentId"] = document["parentId"]
        pages.append(page)
        atlassian.setdefault("lagging", {})[page["id"]] = atlassian.get("index_lag", 0)
        return {"id": page["id"], "title": page["title"], "spaceId": space, "status": "current"}
    if request.method == "GET" and len(s) == 2 and s[0] == "pages":
        for page in all_pages(site):
            if page["id"] == s[1]:
                for label in LABEL.findall(page.get("body", {}).get("storage", {}).get("value", "")):
                    watch(atlassian, "readback", label, page["id"])
                return page_row(page)
        raise Reject(404, {"errors": [{"title": "Not Found"}]})
    return UNHANDLED


def serve(store, request, site, rest, authorized):
    """The answer of a publication request, or UNHANDLED for the other faces."""
    atlassian = store["atlassian"]
    if rest[:3] == ["rest", "api", "3"]:
        face = jira
        s = rest[3:]
    elif rest[:3] == ["wiki", "api", "v2"]:
        face = confluence
        s = rest[3:]
    else:
        return UNHANDLED
    if not authorized:
        raise Reject(401, {"message": "Client must be authenticated to access this resource."})
    return face(atlassian, site, request, s)


def watch_tool(store, tool, arguments):
    """The write-ahead watch for MCP tool calls that create or read back a published item."""
    atlassian = store["atlassian"]
    if not atlassian.get("journal") or not isinstance(arguments, dict):
        return
    if tool == "createJiraIssue":
        extra = arguments.get("additional_fields") or {}
        for label in arguments.get("labels", extra.get("labels", [])) or []:
            watch(atlassian, "create", label)
    elif tool in ("createConfluencePage", "createConfluenceContent"):
        for label in LABEL.findall(str(arguments.get("body", arguments.get("content", "")))):
            watch(atlassian, "create", label)
    elif tool == "getJiraIssue":
        key = arguments.get("issueIdOrKey")
        for site in atlassian["sites"].values():
            for issue in all_issues(site):
                if key in (issue["key"], issue["id"]):
                    for label in issue["fields"].get("labels", []):
                        if LABEL.fullmatch(label):
                            watch(atlassian, "readback", label, issue["key"])
    elif tool in ("getConfluenceContent", "getConfluencePage"):
        page_id = arguments.get("content_id", arguments.get("pageId"))
        for site in atlassian["sites"].values():
            for page in all_pages(site):
                if page["id"] == page_id:
                    for label in LABEL.findall(json.dumps(page.get("body", {}))):
                        watch(atlassian, "readback", label, page["id"])
