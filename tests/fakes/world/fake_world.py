#!/usr/bin/python3.11
"""The loopback fake of every outside service Quillmark talks to.

It is an HTTPS proxy on 127.0.0.1: clients keep the real production hosts
and reach it through https_proxy. Each CONNECT is answered here, never
forwarded: the tunnel is terminated with a certificate for the asked host,
issued on demand by a test CA that is made at start with openssl (its key
lives only in the state folder of the test). Behind the tunnels one
in-memory store answers the services' REST endpoints; scripted rules
override answers (statuses, redirects, oversized or malformed bodies,
delays, dropped connections).

Control endpoints, plain HTTP on the same port (never through a tunnel):
  POST /_fake/reset          store back to its seed, rules and log emptied
  POST /_fake/store          deep-merge a JSON object into the store
  GET  /_fake/store          the store
  POST /_fake/rules          append a rule object or a list of them
  GET  /_fake/log            every request served through a tunnel

A rule: {"host", "method", "path" (exact, as sent, without the query) or
"path_prefix", "tool" (an MCP tool name or a list of them; the hold, effect,
drop and status below then apply to that tool's calls), "contains" (a text
the request body or a decoded query value must hold), "times"} to match (rules are taken in order, so a list of
rules with "times" 1 scripts a sequence of answers), then "hold": "before"
or "after" the effect with a "name" (the request waits until
POST /_fake/release {"name", "abandon"}; POST /_fake/await {"name", "timeout_ms"}
answers once a request is held there), "effect": true (the store's effect
is applied first and the answer below replaces the store's), then {"status", "headers", "body" (text),
"json" (any value), "json_bytes" (a JSON object of exactly that many bytes),
"redirect" (a Location; status 302 unless given), "delay_ms", "drop" (close
the connection without an answer), "gzip" (the body gzip-compressed, as a
real service sends it, when the request accepts gzip)}.

Atlassian's OAuth side (store "oauth"): the protected-resource metadata on
mcp.atlassian.com, the authorization-server metadata, dynamic registration,
/authorize (answered with the redirect a browser would follow) and
/oauth/token for codes (PKCE S256 checked) and refresh tokens. Knobs in the
store: the two metadata documents (a member set to null is left out),
"registration_extra" and "token_extra" (merged into those answers, null
removes), "expires_in", "token_type", "rotate_refresh", "deny" (the redirect
carries error=access_denied) and "token_delay_ms" (a slow token endpoint).

Standard library only. Usage: fake_world.py --dir FOLDER; prints "port N".
"""

import argparse
import base64
import copy
import gzip
import hashlib
import json
import os
import re
import secrets
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, unquote, urlencode, urlsplit

ATLASSIAN_CLOUD = "3f8e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b"

MCP_HOST = "mcp.atlassian.com"
AUTH_HOST = "auth.atlassian.com"
MCP_SERVER = f"https://{MCP_HOST}/v2/mcp"
ISSUER = f"https://{AUTH_HOST}/mcp"
SCOPES = ["read:me", "read:account", "offline_access"] + [
    f"{verb}:{service}:agent-interface" for service in ("jira", "confluence") for verb in ("read", "write", "search")]

SEED = {
    "github": {
        "token": "ghp-fake-token",
        "user": {"id": 4242, "login": "analyst", "type": "User"},
        "repos": [{"id": 1, "full_name": "acme/handbook", "private": True}],
        "issues": {"acme/handbook": [{"number": 7, "title": "Write the onboarding guide", "state": "open"}]},
        "files": {"acme/handbook": {"README.md": "# Handbook\n", "docs/read me.md": "# Read me\nWelcome, analyst.\n"}},
    },
    "gitlab": {
        "host": "gitlab.example.com",
        "token": "glpat-fake-token",
        "user": {"id": 17, "username": "analyst"},
        "projects": [{"id": 101, "path_with_namespace": "acme/portal", "name": "Portal"}],
        "issues": {"acme/portal": [{"iid": 3, "title": "Portal login fails", "state": "opened"}]},
        "files": {"acme/portal": {"docs/readme.md": "# Portal\nGitLab file.\n"}},
    },
    "asana": {
        "token": "asana-fake-token",
        "me": {"gid": "1001", "name": "Analyst"},
        "workspaces": [{"gid": "2001", "name": "Acme"}],
        "projects": {"2001": [{"gid": "3001", "name": "Launch"}]},
        "tasks": {"3001": [{"gid": "4001", "name": "Draft the launch plan", "completed": False}]},
    },
    "trello": {
        "key": "trello-key",
        "token": "trello-token",
        "me": {"id": "5f00aa", "username": "analyst"},
        "boards": [{"id": "b1", "name": "Roadmap", "url": "https://trello.com/b/b1/roadmap"}],
        "cards": {"b1": [{"id": "c1", "name": "Spec review", "shortUrl": "https://trello.com/c/c1"}]},
    },
    "figma": {
        "token": "figd-fake-token",
        "files": {
            "AbC123": {
                "name": "Checkout",
                "document": {"id": "0:0", "type": "DOCUMENT", "children": [{"id": "0:1", "name": "Page 1"}]},
                "nodes": {"12:34": {"document": {"id": "12:34", "name": "Pay button", "type": "FRAME"}}},
            }
        },
    },
    "atlassian": {
        "sites": {
            "acme.atlassian.net": {
                "cloudId": ATLASSIAN_CLOUD,
                "user": "analyst@example.com",
                "token": "atlassian-api-token",
                "myself": {"accountId": "5b10ac8d82e05b22cc7d4ef5", "accountType": "atlassian",
                           "displayName": "Analyst"},
                "projects": [{"id": "10000", "key": "ABC", "name": "Alpha"}],
                "issues": {"ABC": [{"id": "10001", "key": "ABC-1",
                                    "fields": {"summary": "First task", "status": {"name": "To Do"}}}]},
                "spaces": [{"id": "65537", "key": "DOC", "name": "Documentation"}],
                "pages": {"65537": [{"id": "98305", "title": "Overview", "spaceId": "65537",
                                     "body": {"storage": {"value": "<p>Hello</p>", "representation": "storage"}}}]},
            }
        }
    },
    "oauth": {
        "resource_metadata": {
            "resource": MCP_SERVER,
            "authorization_servers": [ISSUER],
            "scopes_supported": SCOPES,
            "bearer_methods_supported": ["header"],
        },
        "server_metadata": {
            "issuer": ISSUER,
            "authorization_endpoint": f"https://{AUTH_HOST}/authorize",
            "token_endpoint": f"https://{AUTH_HOST}/oauth/token",
            "registration_endpoint": f"{ISSUER}/dcr/register",
            "response_types_supported": ["code"],
            "grant_types_supported": ["authorization_code", "refresh_token"],
            "code_challenge_methods_supported": ["S256"],
            "token_endpoint_auth_methods_supported": ["none"],
        },
        "registration_extra": {},
        "token_extra": {},
        "expires_in": 3600,
        "token_type": "bearer",
        "rotate_refresh": True,
        "deny": False,
        "token_delay_ms": 0,
        "clients": {},
        "codes": {},
        "refresh_tokens": {},
    },
}


def deep_merge(target, patch):
    for key, value in patch.items():
        if isinstance(value, dict) and isinstance(target.get(key), dict):
            deep_merge(target[key], value)
        else:
            target[key] = value


class Answer(Exception):
    """Raised by a route to end with a status, a JSON body and header fields."""

    def __init__(self, status, body, headers=None):
        super().__init__(status)
        self.status = status
        self.body = body
        self.headers = headers or {}


def not_found(what="Not Found"):
    return Answer(404, {"message": what})


def unauthorized():
    return Answer(401, {"message": "Bad credentials"})


class Request:
    def __init__(self, method, host, raw_path, query, headers, body=b""):
        self.method = method
        self.body = body
        self.host = host
        self.raw_path = raw_path
        self.segments = [unquote(piece) for piece in raw_path.split("/")[1:]]
        self.query = {name: values[-1] for name, values in parse_qs(query, keep_blank_values=True).items()}
        self.headers = headers
        # The tool of an MCP tools/call, with its arguments; None otherwise.
        self.tool, self.arguments = None, {}
        if host == "mcp.atlassian.com" and method == "POST":
            try:
                message = json.loads(body)
                if message.get("method") == "tools/call":
                    self.tool = message["params"]["name"]
                    self.arguments = message["params"].get("arguments", {})
            except (ValueError, KeyError, TypeError, AttributeError):
                pass

    def bearer(self):
        value = self.headers.get("Authorization", "")
        return value[len("Bearer "):] if value.startswith("Bearer ") else None


def encoded_file(content, path):
    data = content.encode("utf-8") if isinstance(content, str) else base64.b64decode(content["bytes_b64"])
    encoded = base64.b64encode(data).decode("ascii")
    # The services wrap their Base64 at 60 columns.
    wrapped = "\n".join(encoded[i:i + 60] for i in range(0, len(encoded), 60)) + "\n"
    return {"type": "file", "encoding": "base64", "path": path, "name": path.rsplit("/", 1)[-1],
            "size": len(data), "content": wrapped}


# Each service: a function of (store, request) that returns a JSON value or raises Answer.

def github(store, request):
    data = store["github"]
    if request.bearer() != data["token"]:
        raise unauthorized()
    s = request.segments
    if s == ["user"]:
        return data["user"]
    if s == ["user", "repos"]:
        return data["repos"]
    if len(s) >= 4 and s[0] == "repos":
        repository = s[1] + "/" + s[2]
        if s[3:] == ["issues"]:
            return data["issues"].get(repository, [])
        if len(s) == 5 and s[3] == "issues":
            for issue in data["issues"].get(repository, []):
                if str(issue.get("number")) == s[4]:
                    return issue
            raise not_found()
        if s[3] == "contents" and len(s) > 4:
            path = "/".join(s[4:])
            files = data["files"].get(repository, {})
            if path in files:
                return encoded_file(files[path], path)
            listing = [{"type": "file", "path": name} for name in files if name.startswith(path + "/")]
            if listing:
                return listing
    raise not_found()


def gitlab(store, request):
    data = store["gitlab"]
    if request.bearer() != data["token"]:
        raise Answer(401, {"message": "401 Unauthorized"})
    s = request.segments
    if s[:2] != ["api", "v4"]:
        raise not_found()
    s = s[2:]
    if s == ["user"]:
        return data["user"]
    if s == ["projects"]:
        return data["projects"]
    if len(s) >= 3 and s[0] == "projects":
        project = next((p for p in data["projects"] if s[1] in (str(p["id"]), p["path_with_namespace"])), None)
        if project is None:
            raise not_found("404 Project Not Found")
        key = project["path_with_namespace"]
        if s[2:] == ["issues"]:
            return data["issues"].get(key, [])
        if len(s) == 4 and s[2] == "issues":
            for issue in data["issues"].get(key, []):
                if str(issue.get("iid")) == s[3]:
                    return issue
        if len(s) == 5 and s[2:4] == ["repository", "files"]:
            files = data["files"].get(key, {})
            if s[4] in files:
                answer = encoded_file(files[s[4]], s[4])
                answer.update({"file_path": s[4], "ref": request.query.get("ref", "")})
                return answer
            raise not_found("404 File Not Found")
    raise not_found()


def asana(store, request):
    data = store["asana"]
    if request.bearer() != data["token"]:
        raise Answer(401, {"errors": [{"message": "Not Authorized"}]})
    s = request.segments
    if s[:2] != ["api", "1.0"]:
        raise not_found()
    s = s[2:]
    if s == ["users", "me"]:
        return {"data": data["me"]}
    if s == ["workspaces"]:
        return {"data": data["workspaces"]}
    if len(s) == 3 and s[0] == "workspaces" and s[2] == "projects":
        return {"data": data["projects"].get(s[1], [])}
    if len(s) == 3 and s[0] == "projects" and s[2] == "tasks":
        return {"data": data["tasks"].get(s[1], [])}
    if len(s) == 2 and s[0] == "tasks":
        for tasks in data["tasks"].values():
            for task in tasks:
                if task["gid"] == s[1]:
                    return {"data": task}
    raise not_found()


def trello(store, request):
    data = store["trello"]
    match = re.fullmatch(r'OAuth oauth_consumer_key="([^"]*)", oauth_token="([^"]*)"',
                         request.headers.get("Authorization", ""))
    if not match or match.groups() != (data["key"], data["token"]):
        raise Answer(401, {"message": "invalid key"})
    s = request.segments
    if s[:1] != ["1"]:
        raise not_found()
    s = s[1:]
    if s == ["members", "me"]:
        return data["me"]
    if s == ["members", "me", "boards"]:
        return data["boards"]
    if len(s) == 3 and s[0] == "boards" and s[2] == "cards":
        return data["cards"].get(s[1], [])
    if len(s) == 2 and s[0] == "cards":
        for cards in data["cards"].values():
            for card in cards:
                if card["id"] == s[1]:
                    return card
    raise not_found()


def figma(store, request):
    data = store["figma"]
    if request.headers.get("X-Figma-Token") != data["token"]:
        raise Answer(403, {"status": 403, "err": "Invalid token"})
    s = request.segments
    if s[:1] != ["v1"] or len(s) < 3 or s[1] != "files":
        raise not_found()
    file = data["files"].get(s[2])
    if file is None:
        raise not_found()
    if len(s) == 3:
        return {"name": file["name"], "document": file["document"]}
    if s[3:] == ["nodes"]:
        ids = request.query.get("ids", "").split(",")
        return {"name": file["name"], "nodes": {i: file["nodes"].get(i) for i in ids}}
    raise not_found()


def atlassian_site(store, request, site, rest):
    expected = "Basic " + base64.b64encode(f"{site['user']}:{site['token']}".encode()).decode()
    authorized = request.headers.get("Authorization") == expected
    try:
        value = fake_atlassian_rest.serve(store, request, site, rest, authorized)
    except fake_atlassian_rest.Reject as reject:
        raise Answer(reject.status, reject.body)
    if value is not fake_atlassian_rest.UNHANDLED:
        return value
    if not authorized:
        raise unauthorized()
    if rest[:3] == ["rest", "api", "3"]:
        s = rest[3:]
        if s == ["myself"]:
            return site["myself"]
        if s == ["project", "search"]:
            return {"values": site["projects"], "isLast": True}
        if s == ["search", "jql"]:
            match = re.fullmatch(r'project = "([A-Za-z0-9_]+)" ORDER BY updated DESC', request.query.get("jql", ""))
            return {"issues": site["issues"].get(match.group(1), []) if match else [], "isLast": True}
        if len(s) == 2 and s[0] == "issue":
            for issues in site["issues"].values():
                for issue in issues:
                    if s[1] in (issue["key"], issue["id"]):
                        return issue
    if rest[:1] == ["wiki"]:
        s = rest[1:]
        if s == ["rest", "api", "user", "current"]:
            return dict(site["myself"], type="known")
        if s == ["api", "v2", "spaces"]:
            return {"results": site["spaces"], "_links": {}}
        if len(s) == 5 and s[:3] == ["api", "v2", "spaces"] and s[4] == "pages":
            return {"results": site["pages"].get(s[3], []), "_links": {}}
        if len(s) == 4 and s[:3] == ["api", "v2", "pages"]:
            for pages in site["pages"].values():
                for page in pages:
                    if page["id"] == s[3]:
                        return page
    raise not_found()


def atlassian(store, request):
    site = store["atlassian"]["sites"].get(request.host)
    if site is None:
        raise not_found("Site not found")
    return atlassian_site(store, request, site, request.segments)


def atlassian_gateway(store, request):
    s = request.segments
    if len(s) >= 3 and s[0] == "ex" and s[1] in ("jira", "confluence"):
        for site in store["atlassian"]["sites"].values():
            if site["cloudId"] == s[2]:
                return atlassian_site(store, request, site, s[3:])
    raise not_found()


def without_nulls(document, extra=None):
    merged = dict(document)
    merged.update(extra or {})
    return {key: value for key, value in merged.items() if value is not None}


def oauth_error(code, status=400):
    return Answer(status, {"error": code})


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")


def issue_tokens(data, client, refresh=None):
    access = "at-" + secrets.token_urlsafe(24)
    answer = {"access_token": access, "token_type": data["token_type"], "expires_in": data["expires_in"],
              "scope": data["clients"][client]["scope"]}
    if refresh is None or data["rotate_refresh"]:
        refresh = "rt-" + secrets.token_urlsafe(24)
        answer["refresh_token"] = refresh
    data["refresh_tokens"][refresh] = client
    return without_nulls(answer, data["token_extra"])


def oauth_register(data, request):
    try:
        document = json.loads(request.body)
    except ValueError:
        raise oauth_error("invalid_client_metadata")
    wanted = {"client_name", "application_type", "token_endpoint_auth_method", "redirect_uris",
              "response_types", "grant_types", "scope"}
    if not isinstance(document, dict) or set(document) != wanted or document["token_endpoint_auth_method"] != "none" \
            or not isinstance(document["redirect_uris"], list) or len(document["redirect_uris"]) != 1 \
            or document["response_types"] != ["code"] \
            or document["grant_types"] != ["authorization_code", "refresh_token"]:
        raise oauth_error("invalid_client_metadata")
    client = "qm-" + secrets.token_hex(8)
    data["clients"][client] = {"redirect_uri": document["redirect_uris"][0], "scope": document["scope"],
                               "name": document["client_name"]}
    answer = {"client_id": client, "client_name": document["client_name"],
              "redirect_uris": document["redirect_uris"], "token_endpoint_auth_method": "none"}
    return without_nulls(answer, data["registration_extra"])


def oauth_authorize(data, request):
    query = request.query
    client = data["clients"].get(query.get("client_id"))
    if client is None or query.get("redirect_uri") != client["redirect_uri"] \
            or query.get("response_type") != "code" or query.get("code_challenge_method") != "S256" \
            or len(query.get("code_challenge", "")) != 43 or query.get("resource") != MCP_SERVER \
            or query.get("scope") != client["scope"] or not query.get("state"):
        raise oauth_error("invalid_request")
    items = {"state": query["state"], "iss": ISSUER}
    if data["deny"]:
        items = {"error": "access_denied", **items}
    else:
        code = "code-" + secrets.token_urlsafe(16)
        data["codes"][code] = {"client": query["client_id"], "challenge": query["code_challenge"],
                               "redirect_uri": client["redirect_uri"]}
        items = {"code": code, **items}
    location = client["redirect_uri"] + "?" + urlencode(items, quote_via=quote)
    raise Answer(302, {}, {"Location": location})


def oauth_token(data, request):
    form = {name: values[-1] for name, values in parse_qs(request.body.decode("utf-8"), keep_blank_values=True).items()}
    if form.get("resource") != MCP_SERVER:
        raise oauth_error("invalid_target")
    client = form.get("client_id")
    if client not in data["clients"]:
        raise oauth_error("invalid_client", 401)
    if form.get("grant_type") == "authorization_code":
        grant = data["codes"].pop(form.get("code", ""), None)
        if grant is None or grant["client"] != client or grant["redirect_uri"] != form.get("redirect_uri") \
                or challenge_of(form.get("code_verifier", "")) != grant["challenge"]:
            raise oauth_error("invalid_grant")
        return issue_tokens(data, client)
    if form.get("grant_type") == "refresh_token":
        refresh = form.get("refresh_token", "")
        if data["refresh_tokens"].get(refresh) != client:
            raise oauth_error("invalid_grant")
        if data["rotate_refresh"]:
            del data["refresh_tokens"][refresh]
        return issue_tokens(data, client, refresh)
    raise oauth_error("unsupported_grant_type")


def oauth(store, request):
    data = store["oauth"]
    if request.host == MCP_HOST:
        if request.method == "GET" and request.raw_path == "/.well-known/oauth-protected-resource/v2/mcp":
            return without_nulls(data["resource_metadata"])
        raise not_found()
    if request.method == "GET" and request.raw_path == "/.well-known/oauth-authorization-server/mcp":
        return without_nulls(data["server_metadata"])
    if request.method == "POST" and request.raw_path == "/mcp/dcr/register":
        return oauth_register(data, request)
    if request.method == "GET" and request.raw_path == "/authorize":
        return oauth_authorize(data, request)
    if request.method == "POST" and request.raw_path == "/oauth/token":
        return oauth_token(data, request)
    raise not_found()


def route(store, request):
    """Chooses the service by host; later stand-ins add their hosts here."""
    host = request.host
    if host == "api.github.com":
        return github(store, request)
    if host == "app.asana.com":
        return asana(store, request)
    if host == "api.trello.com":
        return trello(store, request)
    if host == "api.figma.com":
        return figma(store, request)
    if host == "api.atlassian.com":
        return atlassian_gateway(store, request)
    if host in (MCP_HOST, AUTH_HOST):
        return oauth(store, request)
    if host.endswith(".atlassian.net"):
        return atlassian(store, request)
    if host == store["gitlab"]["host"]:
        return gitlab(store, request)
    raise not_found("No such host in the fake world")


class World:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.store = copy.deepcopy(SEED)
        self.rules = []
        self.log = []
        self.holds = {}
        self.contexts = {}
        os.makedirs(os.path.join(folder, "hosts"), exist_ok=True)
        self.ca_key = os.path.join(folder, "ca.key")
        self.ca_pem = os.path.join(folder, "ca.pem")
        self.openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", self.ca_key, "-out", self.ca_pem, "-days", "2", "-subj", "/CN=Quillmark Test CA",
                     "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def openssl(self, *arguments):
        subprocess.run(["openssl", *arguments], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def context_for(self, host):
        with self.lock:
            context = self.contexts.get(host)
            if context:
                return context
            if not re.fullmatch(r"[A-Za-z0-9.-]{1,253}", host):
                raise ValueError("bad host")
            base = os.path.join(self.folder, "hosts", host)
            with open(base + ".ext", "w") as ext:
                ext.write(f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
            self.openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", base + ".key", "-out", base + ".csr", "-subj", f"/CN={host}")
            self.openssl("x509", "-req", "-in", base + ".csr", "-CA", self.ca_pem, "-CAkey", self.ca_key,
                         "-set_serial", str(secrets.randbits(63)), "-days", "2", "-extfile", base + ".ext",
                         "-out", base + ".pem")
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(base + ".pem", base + ".key")
            self.contexts[host] = context
            return context

    def hold_for(self, name):
        with self.lock:
            return self.holds.setdefault(name, {"reached": threading.Event(), "release": threading.Event()})

    def hold(self, name):
        """Stops this request until the test releases it; the test is told it got here.
        True when the test abandoned it: it then ends unanswered (and, held
        before its effect, without one), as if its client never sent it."""
        hold = self.hold_for(name)
        hold["reached"].set()
        hold["release"].wait(120)
        return hold.get("abandon", False)

    def release_all(self):
        for hold in self.holds.values():
            hold["release"].set()
        self.holds = {}

    def take_rule(self, request, tools_only=False):
        """The first rule that matches; with tools_only, only rules naming an MCP tool."""
        with self.lock:
            for rule in self.rules:
                if tools_only and "tool" not in rule:
                    continue
                if "tool" in rule and request.tool not in ([rule["tool"]] if isinstance(rule["tool"], str)
                                                           else rule["tool"]):
                    continue
                if "contains" in rule and rule["contains"] not in \
                        request.body.decode("utf-8", "replace") + " ".join(request.query.values()):
                    continue
                if rule.get("host") not in (None, request.host):
                    continue
                if rule.get("method") not in (None, request.method):
                    continue
                if "path" in rule and rule["path"] != request.raw_path:
                    continue
                if "path_prefix" in rule and not request.raw_path.startswith(rule["path_prefix"]):
                    continue
                if "times" in rule:
                    if rule["times"] <= 0:
                        continue
                    rule["times"] -= 1
                return dict(rule)
        return None


class Recorded:
    """Stands in for the handler to keep a one-piece answer for later."""

    sent = None

    def send(self, status, data, headers=None):
        self.sent = (status, data, headers)

    def scripted(self, rule):
        raise ValueError("a held MCP answer cannot be scripted as well")


WORLD = None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    tunnel_host = None

    def log_message(self, format, *args):
        pass

    def do_CONNECT(self):
        host = self.path.rsplit(":", 1)[0]
        # An answer's head and body go out as separate writes; without this
        # each waits for the client's delayed acknowledgement (about 40 ms).
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            context = WORLD.context_for(host)
        except (ValueError, subprocess.CalledProcessError):
            self.send(502, b'{"message":"bad tunnel host"}')
            self.close_connection = True
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        try:
            tls = context.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError):
            self.close_connection = True
            return
        self.connection = tls
        self.rfile = tls.makefile("rb", -1)
        self.wfile = tls.makefile("wb", 0)
        self.tunnel_host = host
        self.close_connection = False
        try:
            while not self.close_connection:
                self.handle_one_request()
        except (ssl.SSLError, OSError):
            pass
        self.close_connection = True

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def do_DELETE(self):
        self.serve()

    def do_PATCH(self):
        self.serve()

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def send(self, status, data, headers=None):
        self.send_response(status)
        headers = dict(headers or {})
        headers.setdefault("Content-Type", "application/json")
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_json(self, status, value):
        self.send(status, json.dumps(value).encode("utf-8"))

    def serve(self):
        if self.tunnel_host is None:
            if self.path.startswith("/_fake/"):
                return self.control()
            # Nothing is ever forwarded: plain proxy requests are refused.
            self.close_connection = True
            return self.send(403, b'{"message":"the fake world answers HTTPS tunnels only"}')
        parts = urlsplit(self.path)
        body = self.body()
        request = Request(self.command, self.tunnel_host, parts.path, parts.query,
                          {name: value for name, value in self.headers.items()}, body)
        with WORLD.lock:
            WORLD.log.append({"method": request.method, "host": request.host, "path": parts.path,
                              "query": parts.query, "headers": request.headers,
                              "body": body.decode("utf-8", "replace")})
        if fake_atlassian_mcp.handles(request):
            return self.serve_mcp(request, body)
        rule = WORLD.take_rule(request) or {}
        if rule.get("hold") == "before" and WORLD.hold(rule.get("name", "")):
            return self.abandon()
        answers = any(key in rule for key in ("status", "body", "json", "json_bytes", "redirect", "drop"))
        if answers and not rule.get("effect") and rule.get("hold") != "after":
            return self.scripted(rule)
        if request.host == AUTH_HOST and request.raw_path == "/oauth/token":
            with WORLD.lock:
                delay = WORLD.store["oauth"]["token_delay_ms"]
            # Outside the lock, so the rest of the world keeps answering.
            time.sleep(delay / 1000)
        try:
            with WORLD.lock:
                value = route(WORLD.store, request)
            status, data, headers = 200, json.dumps(value).encode("utf-8"), None
        except Answer as answer:
            status, data, headers = answer.status, json.dumps(answer.body).encode("utf-8"), answer.headers
        # The effect is in the store now; the answer may still be held or replaced.
        if rule.get("hold") == "after" and WORLD.hold(rule.get("name", "")):
            return self.abandon()
        if answers:
            return self.scripted(rule)
        self.send(status, data, headers)

    def serve_mcp(self, request, body):
        """The MCP server's answer, with the hold and effect knobs of rules that name a tool."""
        if request.tool:
            with WORLD.lock:
                fake_atlassian_rest.watch_tool(WORLD.store, request.tool, request.arguments)
        rule = WORLD.take_rule(request, tools_only=True) or {}
        if rule.get("hold") == "before" and WORLD.hold(rule.get("name", "")):
            return self.abandon()
        if rule.get("hold") != "after" and not rule.get("effect"):
            return fake_atlassian_mcp.serve(self, WORLD, request, body)
        # The effect happens now; its answer waits, or never comes.
        answer = Recorded()
        fake_atlassian_mcp.serve(answer, WORLD, request, body)
        if rule.get("hold") == "after" and WORLD.hold(rule.get("name", "")):
            return self.abandon()
        if rule.get("drop"):
            return self.abandon()
        if "status" in rule:
            return self.scripted(rule)
        self.send(*answer.sent)

    def abandon(self):
        self.close_connection = True
        self.connection.close()

    def scripted(self, rule):
        if rule.get("delay_ms"):
            time.sleep(rule["delay_ms"] / 1000)
        if rule.get("drop"):
            self.close_connection = True
            self.connection.close()
            return
        headers = dict(rule.get("headers", {}))
        status = rule.get("status", 200)
        if "redirect" in rule:
            headers["Location"] = rule["redirect"]
            status = rule.get("status", 302)
        if "json_bytes" in rule:
            data = b'{"pad":"' + b"a" * (rule["json_bytes"] - 10) + b'"}'
        elif "json" in rule:
            data = json.dumps(rule["json"]).encode("utf-8")
        else:
            data = rule.get("body", "").encode("utf-8")
        if rule.get("gzip") and self.accepts("gzip"):
            data = gzip.compress(data)
            headers["Content-Encoding"] = "gzip"
        self.send(status, data, headers)

    def accepts(self, coding):
        offered = self.headers.get("Accept-Encoding", "")
        return coding in (item.split(";")[0].strip().lower() for item in offered.split(","))

    def control(self):
        what = self.path[len("/_fake/"):]
        if self.command == "GET" and what == "log":
            with WORLD.lock:
                return self.send_json(200, WORLD.log)
        if self.command == "GET" and what == "store":
            with WORLD.lock:
                return self.send_json(200, WORLD.store)
        if self.command == "POST":
            try:
                value = json.loads(self.body() or b"null")
            except ValueError:
                return self.send_json(400, {"message": "not JSON"})
            if what == "await" and isinstance(value, dict):
                # Outside the lock: the held request needs it to get there.
                hold = WORLD.hold_for(value.get("name", ""))
                reached = hold["reached"].wait(value.get("timeout_ms", 5000) / 1000)
                return self.send_json(200, {"reached": reached})
            with WORLD.lock:
                if what == "reset":
                    WORLD.store = copy.deepcopy(SEED)
                    WORLD.rules = []
                    WORLD.log = []
                    WORLD.release_all()
                    return self.send_json(200, {})
                if what == "release" and isinstance(value, dict):
                    hold = WORLD.holds.setdefault(value.get("name", ""), {"reached": threading.Event(),
                                                                          "release": threading.Event()})
                    hold["abandon"] = bool(value.get("abandon"))
                    hold["release"].set()
                    return self.send_json(200, {})
                if what == "store" and isinstance(value, dict):
                    deep_merge(WORLD.store, value)
                    return self.send_json(200, {})
                if what == "rules":
                    WORLD.rules.extend(value if isinstance(value, list) else [value])
                    return self.send_json(200, {})
        self.send_json(404, {"message": "unknown control"})


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fake_atlassian_mcp  # noqa: E402  Atlassian's MCP server, over the same store
import fake_atlassian_rest  # noqa: E402  Jira's and Confluence's publication REST faces, the same store


def main():
    global WORLD
    SEED["mcp"] = fake_atlassian_mcp.seed()
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    options = parser.parse_args()
    WORLD = World(options.dir)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"port {server.server_address[1]}", flush=True)
    # Ends with its parent: the test closes standard input or kills it.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
