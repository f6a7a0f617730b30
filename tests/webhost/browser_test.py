#!/usr/bin/env python3
"""The browser host as a user meets it: headless Chromium with a test-only unpacked
extension starts the host through a native-messaging manifest in a private profile; the
extension loads the add-in, creates its object, connects the register emulator and sells
a one-position check, then posts everything it sent and received to this script's loopback
HTTP server. The script judges that report and what the emulator registered.

Usage: browser_test.py --host PROGRAM --addin LIBRARY --addin-name NAME --emulator APP
                       [--wine]
--wine runs the Windows host under wine in the prefix named by ZR24_WINEPREFIX, with the
wine64 named by ZR24_WINE64 (started through scripts/wine64.sh). Chromium is ZR24_CHROMIUM,
else "chromium" on the PATH; when there is none the test is skipped (exit 77).
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
HOST_NAME = "zr24.webhost.test"
REPORT_SECONDS = 60
EXTENSION_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser_extension")
# Starts wine64 as every Windows test program is started (scripts/wine64.sh says why).
WINE64_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                             "wine64.sh")


def extension_id(manifest):
    """Chromium's id of an extension with a "key": the first 128 bits of the SHA-256 of the
    public key, written with the letters a to p for the hexadecimal digits."""
    digest = hashlib.sha256(base64.b64decode(manifest["key"])).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


class ReportServer:
    """Loopback HTTP server on port 0 that takes one POSTed JSON report."""

    def __init__(self):
        self.report = None
        self.received = threading.Event()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                try:
                    owner.report = json.loads(body.decode("utf-8"))
                except ValueError as error:
                    owner.report = {"error": "unreadable report: %s" % error, "steps": []}
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                owner.received.set()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self):
        return "http://127.0.0.1:%d/report" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Emulator:
    """The register emulator program with its check model, stopped by its own pid."""

    def __init__(self, program, folder):
        self.output_path = os.path.join(folder, "emulator.out")
        self.output = open(self.output_path, "w+")
        self.process = subprocess.Popen([program, "--tcp", "--checks"], stdout=self.output,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            with open(self.output_path) as f:
                text = f.read()
            if text.endswith("\n"):
                self.port = int(text.split("\n")[0])
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError("the emulator gave no port: %r" % self.read_output())

    def read_output(self):
        with open(self.output_path) as f:
            return f.read()

    def stop(self):
        """Stops the emulator; its output after the port line."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()
        return self.read_output().split("\n", 1)[1]


def write_launcher(folder, host, wine):
    """The program the native-messaging manifest names: it starts the host with the
    arguments the browser gives, with the host's standard error in a file of its own."""
    launcher = os.path.join(folder, "launch-host.sh")
    stderr_path = os.path.join(folder, "host-stderr.txt")
    if wine:
        command = ('exec /usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="%s" '
                   'WINEDEBUG=fixme-all ZR24_WINE64="%s" "%s" "%s" "$@" 2>>"%s"\n'
                   % (os.environ["ZR24_WINEPREFIX"], os.environ["ZR24_WINE64"], WINE64_SCRIPT,
                      host, stderr_path))
    else:
        # The Linux host keeps its log when the log file exists at start.
        command = 'TMP="%s" exec "%s" "$@" 2>>"%s"\n' % (folder, host, stderr_path)
        open(os.path.join(folder, "VLZefaChrWin64.exe.txt"), "w").close()
    with open(launcher, "w") as f:
        f.write("#!/bin/sh\n" + command)
    os.chmod(launcher, 0o755)
    return launcher


class Judge:
    def __init__(self):
        self.failures = []

    def expect(self, condition, text):
        if not condition:
            self.failures.append(text)
        return condition


def step(report, name):
    for record in report.get("steps", []):
        if record["name"] == name:
            return record
    return None


def answer(report, name):
    """The last message received for a step (its answer), or {}."""
    record = step(report, name)
    return record["received"][-1] if record and record["received"] else {}


def judge_report(report, judge):
    j = judge.expect
    j(report.get("error") is None, "the extension stopped: %s" % report.get("error"))
    j(step(report, "init") is not None and
      step(report, "init")["received"] == [{"retVal": True, "type": 1}],
      "init: the answer is exactly {retVal: true, type: 1}")
    service = answer(report, "describe")
    j(service.get("type") == 5 and service.get("cls_name") == "AddInServiceEx" and
      service.get("query_id") == 1 and
      service.get("methods") == ["createInstance", "init", "loadAddIn", "releaseObject",
                                 "setLocale"],
      "describe: the current service with its five methods and the query id")
    # Every call's answer is a type-3 result that echoes its request's query id.
    for record in report.get("steps", []):
        request = record["request"]
        if request.get("type") != 2 or not record["received"]:
            continue
        if record["name"] == "unknownMethod":
            continue
        reply = record["received"][-1]
        j(reply.get("type") == 3 and reply.get("query_id") == request["query_id"],
          "%s: a result with query id %s, got %s" % (record["name"], request["query_id"],
                                                   json.dumps(reply, ensure_ascii=False)))
    loaded = step(report, "loadAddIn")
    if j(loaded is not None and len(loaded["received"]) == 2,
         "loadAddIn: a callback, then the result"):
        callback, result = loaded["received"]
        j(callback.get("type") == 15 and callback.get("method") == "registerClassName" and
          callback.get("params") == ["AddIn.ZefaP_44"] and
          callback.get("query_id") == loaded["request"]["query_id"] + 1,
          "loadAddIn: the class is announced, numbered after the request")
        j(result.get("retVal") == {"classes_name": ["AddIn.ZefaP_44"], "retVal": True},
          "loadAddIn: loaded, with its class name")
    site = answer(report, "createInstance").get("retVal") or {}
    info = site.get("AddnInfo") or {}
    j(site.get("cls_name") == "AddInSite" and
      site.get("methods") == ["callExt", "done", "getPropertyValue", "setPropertyValue"] and
      info.get("AutoFill") is True and
      info.get("nMethods") == 32 and info.get("nMethodsActual") == 32,
      "createInstance: the driver's object with its 32 methods")
    j(answer(report, "revision").get("retVal") == 4007, "GetInterfaceRevision answers 4007")
    unknown = step(report, "unknownMethod")
    j(unknown is not None and unknown["received"] == [
        {"cls_id": site.get("cls_id"), "error_descr": "Method not found", "error_num": 1,
         "query_id": unknown["request"]["query_id"], "type": 11}],
      "a method the driver does not have: one error message, and the site goes on")
    connect = answer(report, "connect")
    j(connect.get("retVal") is True and
      connect.get("params", [None] * 4)[:3] == ["ConnectEquipment", "ZR24EMU0000000000001",
                                                "ФискальныйРегистратор"],
      "ConnectEquipment: connected; the DeviceID comes back in the OUT parameter and the "
      "Cyrillic equipment type unchanged")
    j(answer(report, "openShift").get("retVal") is True, "OpenShift succeeds")
    sale = answer(report, "sale")
    params = sale.get("params") or []
    j(sale.get("retVal") is True and len(params) == 5 and isinstance(params[4], str) and
      'CheckNumber="1"' in params[4] and "FiscalSign=" in params[4],
      "ProcessCheck: the sale is registered and its output document comes back")
    # The Cyrillic texts went to the host as UTF-8 and came back as \u escapes.
    sent = (step(report, "sale") or {"request": {"params": [None]}})["request"]["params"]
    j(params[:4] == sent[:4],
      "ProcessCheck: the IN parameters come back unchanged")
    j(step(report, "lastError") is None, "no error to read after the sale")
    j(answer(report, "disconnect").get("retVal") is True, "DisconnectEquipment succeeds")
    j(answer(report, "done").get("type") == 3, "done: answered")
    j(step(report, "quit") is not None, "the extension got to the end")
    j(report.get("disconnected") == "Native host has exited.",
      "the host ends on quit, got %r" % report.get("disconnected"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--addin", required=True)
    parser.add_argument("--addin-name", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()

    chromium = os.environ.get("ZR24_CHROMIUM") or shutil.which("chromium")
    if not chromium:
        print("SKIPPED: no chromium on this machine (scripts/install-deps.sh installs it)")
        return SKIP

    started = time.time()
    folder = tempfile.mkdtemp(prefix="zr24-browser-")
    judge = Judge()
    emulator = None
    server = None
    browser = None
    report = None
    try:
        # The host with the add-in beside it, under the name the host loads.
        host_folder = os.path.join(folder, "host")
        os.mkdir(host_folder)
        host = os.path.join(host_folder, os.path.basename(args.host))
        shutil.copy2(args.host, host)
        shutil.copy2(args.addin, os.path.join(host_folder, args.addin_name))
        launcher = write_launcher(folder, host, args.wine)

        emulator = Emulator(args.emulator, folder)
        server = ReportServer()

        # The extension, with the settings of this run beside its script.
        extension = os.path.join(folder, "extension")
        shutil.copytree(EXTENSION_SOURCE, extension)
        with open(os.path.join(extension, "manifest.json")) as f:
            ident = extension_id(json.load(f))
        with open(os.path.join(extension, "config.json"), "w") as f:
            json.dump({"hostName": HOST_NAME, "registerPort": emulator.port,
                       "reportUrl": server.url()}, f)

        # The private profile and its user-level native-messaging manifest.
        profile = os.path.join(folder, "profile")
        os.makedirs(os.path.join(profile, "NativeMessagingHosts"))
        with open(os.path.join(profile, "NativeMessagingHosts", HOST_NAME + ".json"), "w") as f:
            json.dump({"name": HOST_NAME, "description": "Test host of the register driver",
                       "path": launcher, "type": "stdio",
                       "allowed_origins": ["chrome-extension://%s/" % ident]}, f, indent=2)

        home = os.path.join(folder, "home")
        os.makedirs(os.path.join(home, "Documents"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                   XDG_DOCUMENTS_DIR=os.path.join(home, "Documents"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        browser_log = open(os.path.join(folder, "chromium.log"), "w")
        browser = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu",
             "--disable-dev-shm-usage", "--user-data-dir=" + profile,
             "--load-extension=" + extension, "--disable-extensions-except=" + extension,
             "--no-first-run", "--no-default-browser-check", "--disable-sync",
             "--disable-background-networking", "--disable-component-update",
             "--enable-logging=stderr", "--v=0", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=browser_log, stderr=subprocess.STDOUT, env=env,
            start_new_session=True)
        deadline = time.time() + REPORT_SECONDS
        while not server.received.wait(0.5):
            if browser.poll() is not None:
                judge.failures.append("chromium ended with %d before the report came"
                                      % browser.returncode)
                break
            if time.time() > deadline:
                judge.failures.append("no report from the extension within %d s"
                                      % REPORT_SECONDS)
                break
        report = server.report
        if report is not None:
            judge_report(report, judge)
    finally:
        if browser is not None:
            # Chromium and every process of its session (it started them) end with it.
            for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
                try:
                    os.killpg(browser.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    browser.wait(wait)
                    break
                except subprocess.TimeoutExpired:
                    continue
        if server is not None:
            server.close()
        rest = emulator.stop() if emulator is not None else ""
    judge.expect(rest == "checks registered: 1\n",
                 "the register holds exactly one check, got %r" % rest)

    seconds = time.time() - started
    if judge.failures:
        print("FAILED (%.1f s):" % seconds)
        for failure in judge.failures:
            print("  - " + failure)
        print("report:\n" + json.dumps(report, ensure_ascii=False, indent=1))
        for name in ("host-stderr.txt", "VLZefaChrWin64.exe.txt", "chromium.log"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text = f.read()
                print("---- %s (last 8000 characters)\n%s" % (name, text[-8000:]))
        print("test folder kept: " + folder)
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    print("passed in %.1f s (%s); %s" %
          (seconds, ", ".join("%s %d ms" % (r["name"], r["ms"]) for r in report["steps"]
                              if r["received"]), report.get("userAgent")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
