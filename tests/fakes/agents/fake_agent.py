#!/usr/bin/python3 -I
"""Stand-in for the agent tools `codex` and `claude` (installed as those two
names; the name it is started under selects the output format).

Driven by the scenario file $HOME/.fake-agents/scenario.json (found through
HOME because the child's environment is filtered). Every invocation takes a
run number n = 1, 2, ... (shared by both tools) and plays "runs"[n-1] of the
scenario, the last entry repeating; a scenario without "runs" is itself the
one run. No scenario file: a plain successful reply.

Run (all keys optional):
  "read_stdin": true      read all of stdin first (false: leave it unread)
  "ignore_sigterm": false
  "grandchild": false     start `/bin/sleep 1000` as a child of its own; it
                          shares the output pipes and the SIGTERM setting
                          (its pid is in the record); "stubborn": it
                          ignores SIGTERM even when the tool does not
  "files": {"deliverables/a.md": "text"}   written below the working folder
  "list_cwd": false       the record gets "tree": every file below the
                          working folder as found at the start (relative
                          paths, sorted; links listed, not followed)
In a run, "{stem}" stands for the design package stem that the prompt names
(its scene "deliverables/<stem>.design.json"), so a designer run can write
and cite that package's files.
  "steps": [...]          see below, in order
  "exit": 0               exit status at the end
  "signal": null          or a signal number to kill itself with at the end
  "auth": {"exit": 0, "sleep": 0, "signal": null}  for "login status", "logout",
                          "auth status", "auth logout": nothing else is done
Steps:
  "text"                              printed as a line (LF added)
  {"json": {...}}                     compact JSON line
  {"raw": "text"} | {"hex": "ff0a"}   bytes as given, no LF added
  {"padded": {...}, "length": N}      JSON line padded with spaces to N bytes
  {"reply": "text", "session": id, "chunks": 3}   the tool's own lines of a
                                      successful turn (claude: streamed deltas)
  {"failure": "message", "session": id}          the tool's own failed turn
  {"tool": "command_execution" | "mcp_tool_call"} codex item.started;
                                      claude: an assistant tool_use message
  {"mcp": "jira", "tool": "list", "arguments": {...}}   starts the tool server
                                      "quillmark-jira" that the command line
                                      configures, with the environment the
                                      real tool hands on (claude: all of its
                                      own; codex: its short default set plus
                                      the entry's env_vars), calls the tool
                                      and replies with the result's text
                                      ("error: " before it when flagged)
  {"review": "approved", "fence": "json", "flaw": null, "session": id,
   "anonymous": false}                 a reviewer's successful turn: a report
                                      with one finding per path of the
                                      prompt's "Selected file paths: " list;
                                      "review" is the verdict text as given;
                                      "fence": none (bare JSON), "" or an info
                                      string (a fenced block); "flaw":
                                      "duplicate" (the last path repeats the
                                      first), "missing" (the last path left
                                      out), "extra" (one more path), "blank"
                                      (a finding of blanks), "trailing" (text
                                      after the report); "anonymous": the
                                      turn carries no session identifier;
                                      "hold": "name": once the report is out,
                                      $HOME/.fake-agents/reported is made and
                                      the tool waits as for {"wait_for"}
  {"recording": "/path/file.jsonl"}   replayed byte for byte
  {"stderr": "text", "count": 1}      written to stderr count times
  {"stderr_hex": "ff0a"}              bytes written to stderr
  {"sleep": seconds}
  {"wait_for": "name"}                wait until $HOME/.fake-agents/name exists

Record of run n in $HOME/.fake-agents/runs/<n>.json, written after stdin was
read and before the steps: tool, argv (without the program), argv0, cwd, env
(the environment as received), fds (open descriptors and their targets), pid,
pgid, grandchild, tree (with "list_cwd"); stdin in <n>.stdin.
"""
import fcntl
import json
import os
import re
import signal
import subprocess
import sys
import time
import uuid

BASE = os.path.join(os.environ.get("HOME", "/nonexistent"), ".fake-agents")
TOOL = os.path.basename(sys.argv[0])
out = sys.stdout.buffer
err = sys.stderr.buffer


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def line(data):
    out.write(data + b"\n")
    out.flush()


def next_run():
    os.makedirs(os.path.join(BASE, "runs"), exist_ok=True)
    with open(os.path.join(BASE, "count"), "a+") as counter:
        fcntl.flock(counter, fcntl.LOCK_EX)
        counter.seek(0)
        n = int(counter.read() or "0") + 1
        counter.seek(0)
        counter.truncate()
        counter.write(str(n))
    return n


def scenario_run(n):
    try:
        with open(os.path.join(BASE, "scenario.json"), encoding="utf-8") as f:
            scenario = json.load(f)
    except FileNotFoundError:
        return {"steps": [{"reply": "Done."}]}
    runs = scenario.get("runs")
    if runs is None:
        return scenario
    return runs[min(n, len(runs)) - 1]


def environment():
    # The block received at exec, before Python adjusts anything.
    with open("/proc/self/environ", "rb") as f:
        pairs = [p for p in f.read().split(b"\0") if p]
    return dict(p.decode("utf-8", "surrogateescape").split("=", 1) for p in pairs)


def descriptors():
    listing = os.open("/proc/self/fd", os.O_RDONLY | os.O_DIRECTORY)
    try:
        fds = {}
        for name in os.listdir(listing):
            if int(name) == listing:
                continue
            try:
                fds[name] = os.readlink("/proc/self/fd/" + name)
            except OSError:
                pass  # the listing's own transient descriptor, closed again
        return fds
    finally:
        os.close(listing)


def tree(folder):
    found = []
    for top, folders, files in os.walk(folder):
        for name in files + [f for f in folders if os.path.islink(os.path.join(top, f))]:
            found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


def write_atomic(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.rename(path + ".tmp", path)


def claude_init(session):
    line(compact({"type": "system", "subtype": "init", "cwd": os.getcwd(), "session_id": session,
                  "tools": ["Edit", "Glob", "Grep", "Read", "Write"], "mcp_servers": [],
                  "model": "claude-opus-5-6", "permissionMode": "dontAsk", "slash_commands": [],
                  "apiKeySource": "ANTHROPIC_API_KEY", "claude_code_version": "2.1.358",
                  "uuid": str(uuid.uuid4())}))
    line(compact({"type": "system", "subtype": "status", "status": "requesting", "session_id": session,
                  "uuid": str(uuid.uuid4())}))


def claude_event(session, event):
    line(compact({"type": "stream_event", "event": event, "session_id": session, "parent_tool_use_id": None,
                  "uuid": str(uuid.uuid4()), "api_message_id": "msg_1"}))


def claude_assistant(session, content, extra=None):
    message = {"id": "msg_1", "type": "message", "role": "assistant", "model": "claude-opus-5-6",
               "content": content, "stop_reason": None, "stop_sequence": None,
               "usage": {"input_tokens": 5, "output_tokens": 1}, "context_management": None}
    record = {"type": "assistant", "message": message, "parent_tool_use_id": None, "session_id": session,
              "uuid": str(uuid.uuid4())}
    record.update(extra or {})
    line(compact(record))


def claude_result(session, text, is_error):
    line(compact({"type": "result", "subtype": "success", "is_error": is_error, "duration_ms": 45,
                  "duration_api_ms": 10, "num_turns": 1, "result": text, "stop_reason": "end_turn",
                  "session_id": session, "total_cost_usd": 0.00026, "permission_denials": [],
                  "terminal_reason": "completed" if not is_error else "prompt_too_long",
                  "uuid": str(uuid.uuid4())}))


def reply(step, state):
    text = step["reply"]
    # An anonymous turn names no session (claude: null where the id goes).
    session = None if step.get("anonymous") else step.get("session") or state["session"]
    if TOOL == "claude":
        if not state["claude_started"]:
            claude_init(session)
            state["claude_started"] = True
        claude_event(session, {"type": "message_start", "message": {
            "id": "msg_1", "type": "message", "role": "assistant", "model": "claude-opus-5-6", "content": [],
            "stop_reason": None, "stop_sequence": None, "usage": {"input_tokens": 5, "output_tokens": 1}}})
        claude_event(session, {"type": "content_block_start", "index": 0,
                               "content_block": {"type": "text", "text": ""}})
        chunks = max(1, int(step.get("chunks", 3)))
        size = max(1, -(-len(text) // chunks))
        for i in range(0, len(text), size):
            claude_event(session, {"type": "content_block_delta", "index": 0,
                                   "delta": {"type": "text_delta", "text": text[i:i + size]}})
        claude_assistant(session, [{"type": "text", "text": text}])
        claude_event(session, {"type": "content_block_stop", "index": 0})
        claude_event(session, {"type": "message_delta", "delta": {"stop_reason": "end_turn",
                                                                   "stop_sequence": None},
                               "usage": {"output_tokens": 12}})
        claude_event(session, {"type": "message_stop"})
        claude_result(session, text, False)
    else:
        if session is not None:
            line(compact({"type": "thread.started", "thread_id": session}))
        line(compact({"type": "turn.started"}))
        line(compact({"type": "item.completed", "item": {"id": "item_0", "type": "agent_message",
                                                         "text": text}}))
        line(compact({"type": "turn.completed", "usage": {"input_tokens": 5, "cached_input_tokens": 0,
                                                          "output_tokens": 12,
                                                          "reasoning_output_tokens": 0}}))


def failure(step, state):
    message = step["failure"]
    session = step.get("session") or state["session"]
    if TOOL == "claude":
        if not state["claude_started"]:
            claude_init(session)
            state["claude_started"] = True
        claude_assistant(session, [{"type": "text", "text": message}],
                         {"error": "invalid_request", "is_api_error_message": True, "api_error_status": 400})
        claude_result(session, message, True)
    else:
        line(compact({"type": "thread.started", "thread_id": session}))
        line(compact({"type": "turn.started"}))
        line(compact({"type": "error", "message": message}))
        line(compact({"type": "turn.failed", "error": {"message": message}}))


def tool_use(step, state):
    kind = step["tool"]
    if TOOL == "claude":
        claude_assistant(state["session"], [{"type": "tool_use", "id": "toolu_1", "name": "Read",
                                             "input": {"file_path": "AGENTS.md"}}])
    else:
        line(compact({"type": "item.started", "item": {"id": "item_1", "type": kind}}))


# What codex hands a tool server of its own environment; any other name only
# when the server's entry lists it in env_vars.
CODEX_SERVER_ENVIRONMENT = ["HOME", "USER", "LOGNAME", "SHELL", "PATH", "LANG", "LC_ALL", "TERM", "TMPDIR",
                            "TZ", "SSL_CERT_FILE", "SSL_CERT_DIR"]


def tool_servers(argv):
    """name -> (command, args, environment) of each MCP server on the command line."""
    own = environment()
    servers = {}
    if TOOL == "claude":
        if "--mcp-config" in argv:
            config = json.loads(argv[argv.index("--mcp-config") + 1])
            for name, entry in config.get("mcpServers", {}).items():
                servers[name] = (entry["command"], entry.get("args", []), own)
        return servers
    entries = {}
    for flag, value in zip(argv, argv[1:]):
        if flag != "-c" or not value.startswith("mcp_servers."):
            continue
        key, _, literal = value.partition("=")
        _, name, field = key.split(".", 2)
        entries.setdefault(name, {})[field] = json.loads(literal)
    for name, entry in entries.items():
        names = CODEX_SERVER_ENVIRONMENT + entry.get("env_vars", [])
        servers[name] = (entry["command"], entry.get("args", []), {k: own[k] for k in names if k in own})
    return servers


def mcp_call(step, state):
    name = "quillmark-" + step["mcp"]
    if TOOL == "codex":
        line(compact({"type": "item.started", "item": {"id": "item_1", "type": "mcp_tool_call"}}))
    server = state["servers"].get(name)
    if server is None:
        reply({"reply": "error: no tool server " + name}, state)
        return
    command, args, env = server
    child = subprocess.Popen([command] + args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)

    def send(message):
        child.stdin.write(compact(message) + b"\n")
        child.stdin.flush()

    send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
          "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                     "clientInfo": {"name": TOOL, "version": "fake"}}})
    child.stdout.readline()
    send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
          "params": {"name": step["tool"], "arguments": step.get("arguments", {})}})
    answer = child.stdout.readline()
    child.stdin.close()
    child.wait()
    try:
        result = json.loads(answer)["result"]
        text = result["content"][0]["text"]
        if result.get("isError"):
            text = "error: " + text
    except (ValueError, KeyError, IndexError, TypeError):
        text = "error: the tool server gave no answer"
    reply({"reply": text}, state)


def review(step, state):
    prompt = state["stdin"].decode("utf-8", "replace")
    marker = "Selected file paths: "
    start = prompt.index(marker) + len(marker)
    paths = json.loads(prompt[start:prompt.index("\n", start)])
    files = [{"path": path, "finding": "Checked " + path + "."} for path in paths]
    flaw = step.get("flaw")
    if flaw == "duplicate":
        files[-1] = dict(files[0])
    elif flaw == "missing":
        files.pop()
    elif flaw == "extra":
        files.append({"path": "deliverables/extra.md", "finding": "Not selected."})
    elif flaw == "blank":
        files[0]["finding"] = " \n\t"
    text = json.dumps({"verdict": step["review"], "files": files}, ensure_ascii=False, indent=2)
    fence = step.get("fence")
    if fence is not None:
        text = "```" + fence + "\n" + text + "\n```"
    if flaw == "trailing":
        text += "\nThat is all."
    reply({"reply": text, "session": step.get("session"), "anonymous": step.get("anonymous")}, state)
    if step.get("hold"):
        write_atomic(os.path.join(BASE, "reported"), b"")
        while not os.path.exists(os.path.join(BASE, step["hold"])):
            time.sleep(0.02)


def play(step, state):
    if isinstance(step, str):
        line(step.encode())
    elif "json" in step:
        line(compact(step["json"]))
    elif "raw" in step:
        out.write(step["raw"].encode())
        out.flush()
    elif "hex" in step:
        out.write(bytes.fromhex(step["hex"]))
        out.flush()
    elif "padded" in step:
        data = compact(step["padded"])
        line(data + b" " * (int(step["length"]) - len(data)))
    elif "reply" in step:
        reply(step, state)
    elif "review" in step:
        review(step, state)
    elif "failure" in step:
        failure(step, state)
    elif "mcp" in step:
        mcp_call(step, state)
    elif "tool" in step:
        tool_use(step, state)
    elif "recording" in step:
        with open(step["recording"], "rb") as f:
            out.write(f.read())
        out.flush()
    elif "stderr" in step:
        err.write(step["stderr"].encode() * int(step.get("count", 1)))
        err.flush()
    elif "stderr_hex" in step:
        err.write(bytes.fromhex(step["stderr_hex"]))
        err.flush()
    elif "sleep" in step:
        time.sleep(float(step["sleep"]))
    elif "wait_for" in step:
        while not os.path.exists(os.path.join(BASE, step["wait_for"])):
            time.sleep(0.02)


def main():
    n = next_run()
    run = scenario_run(n)
    argv = sys.argv[1:]
    auth = argv in (["login", "status"], ["logout"]) if TOOL == "codex" else argv in (
        ["auth", "status"], ["auth", "logout"])

    data = b""
    if not auth and run.get("read_stdin", True):
        data = sys.stdin.buffer.read()
    if run.get("ignore_sigterm"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    grandchild = None
    if not auth and run.get("grandchild"):
        command = ["/bin/sleep", "1000"]
        if run.get("grandchild") == "stubborn":
            command = ["/bin/sh", "-c", "trap '' TERM; exec /bin/sleep 1000"]
        grandchild = subprocess.Popen(command, close_fds=False).pid

    record = {"tool": TOOL, "argv": argv, "argv0": sys.argv[0], "cwd": os.getcwd(), "env": environment(),
              "fds": descriptors(), "pid": os.getpid(), "pgid": os.getpgid(0), "grandchild": grandchild}
    if run.get("list_cwd"):
        record["tree"] = tree(os.getcwd())
    runs = os.path.join(BASE, "runs")
    write_atomic(os.path.join(runs, "%d.stdin" % n), data)
    write_atomic(os.path.join(runs, "%d.json" % n), compact(record))

    if auth:
        spec = run.get("auth", {})
        time.sleep(float(spec.get("sleep", 0)))
        if spec.get("signal"):
            os.kill(os.getpid(), int(spec["signal"]))
        sys.exit(int(spec.get("exit", 0)))

    stem = re.search(r"deliverables/(design-[0-9a-f-]+)\.design\.json", data.decode("utf-8", "replace"))
    if stem:
        run = json.loads(json.dumps(run).replace("{stem}", stem.group(1)))

    for relative, content in run.get("files", {}).items():
        path = os.path.join(os.getcwd(), relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)

    state = {"session": str(uuid.uuid4()), "claude_started": False, "servers": tool_servers(argv),
             "stdin": data}
    for step in run.get("steps", []):
        play(step, state)

    if run.get("signal"):
        os.kill(os.getpid(), int(run["signal"]))
        time.sleep(5)
    sys.exit(int(run.get("exit", 0)))


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:
        sys.exit(141)
