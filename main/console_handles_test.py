#!/usr/bin/env python3
"""The console mode of Ostriva.exe under Wine, started as Windows starts a
windowed program, against the reference server on loopback:

  console_handles_test.py LAUNCHER PROGRAM SERVER WINE-RUN

Typed into cmd: the launcher (a console program) runs inside a terminal and
starts the program with no standard handles; the player's answers are typed
into that terminal. The consent question must be read from there, the scan
must run and send, the code box must appear in the terminal and the status
must be 0.

Through the consent prompt: the program is started as the elevated copy,
with neither a console to attach to nor standard handles. It must open a
console window of its own, hold the whole dialogue there and wait for Enter
before it ends.

Wine has no display here; its null display driver lets a console window
exist all the same.
"""
import os
import pty
import re
import select
import sqlite3
import subprocess
import sys
import tempfile
import time
import tty

LAUNCHER, PROGRAM, SERVER, WINE_RUN = (os.path.realpath(a) for a in sys.argv[1:5])
FAILURES = []

# Under Wine the Desktop is a link to this machine's home: make it a folder
# of the prefix, so that the code file lands there.
OWN_DESKTOP = """for d in "$WINEPREFIX"/drive_c/users/*/Desktop; do
  if [ -L "$d" ]; then rm "$d" && mkdir "$d"; fi
done
"""
NULL_DISPLAY = """cat >>"$WINEPREFIX/user.reg" <<'EOF'

[Software\\\\Wine\\\\Drivers] 1700000000
"Graphics"="null"
EOF
"""
CODE = re.compile(r"OTV-[A-Z2-9]{4}-[A-Z2-9]{4}")
# What a terminal shows without its control sequences.
ESCAPES = re.compile(r"\x1b(\[[0-9;?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[@-Z\\-_])")


def fail(case, what):
    FAILURES.append(f"{case}: {what}")
    print(f"FAIL: {case}: {what}", file=sys.stderr)


def start_server(tmp):
    out = open(os.path.join(tmp, "server.out"), "w+")
    proc = subprocess.Popen(
        [SERVER, "--port", "0", "--veritabani", os.path.join(tmp, "raporlar.db")],
        stdout=out, stderr=subprocess.DEVNULL)
    for _ in range(100):
        out.seek(0)
        m = re.search(r"dinliyor: (http://127\.0\.0\.1:\d+) ", out.read())
        if m:
            return proc, m.group(1)
        time.sleep(0.1)
    proc.kill()
    sys.exit("FAIL: the server did not start")


def stored(tmp, code):
    db = sqlite3.connect(os.path.join(tmp, "raporlar.db"))
    try:
        return db.execute("SELECT count(*) FROM raporlar WHERE kod = ?", (code,)).fetchone()[0]
    finally:
        db.close()


def environment(setup):
    env = dict(os.environ, NO_COLOR="1", OSTRIVA_WINE_SETUP=setup)
    env.pop("OSTRIVA_SUNUCU", None)
    return env


def check_sent(case, tmp, text, rc):
    if rc != 0:
        fail(case, f"exit {rc}, want 0")
    if "TARAMA KODUN" not in text:
        fail(case, "no code box shown")
    codes = set(CODE.findall(text))
    if len(codes) != 1:
        fail(case, f"want one code shown, got {sorted(codes)}")
    elif stored(tmp, codes.pop()) != 1:
        fail(case, "the code shown is not one the server stored")


def typed_into_cmd(tmp, base):
    """The dialogue in the terminal the player typed the command into."""
    case = "typed into cmd"
    argv = [WINE_RUN, LAUNCHER, "detached", PROGRAM,
            "--konsol", "--sunucu", base, "--sure", "0", "--en-az", "0"]
    # Each question is answered once it is on the screen, as a player does.
    script = [("Taramayı başlatmak için EVET yaz", b"EVET\r"),
              ("(E = gönder, H = gönderme)", b"E\r"),
              ("Kapatmak için Enter'a bas...", b"\r")]
    env = environment(OWN_DESKTOP)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(tmp)
        os.execve(argv[0], argv, env)
    # Keys reach the console as typed, Enter as a carriage return.
    tty.setraw(fd)
    raw = b""
    rc = None
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            raw += chunk
        text = ESCAPES.sub("", raw.decode("utf-8", "replace"))
        if script and script[0][0] in text:
            os.write(fd, script.pop(0)[1])
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            rc = os.waitstatus_to_exitcode(status)
            break
    if rc is None:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        fail(case, "did not end within two minutes")
    os.close(fd)
    text = ESCAPES.sub("", raw.decode("utf-8", "replace"))
    if script:
        fail(case, f"never asked for {script[0][0]!r} (exit {rc}); "
                   f"the terminal showed: {text[-1500:]!r}")
    check_sent(case, tmp, text, rc)


def through_consent_prompt(tmp, base):
    """The elevated copy, which finds no console: it opens its own."""
    case = "elevated copy"
    argv = [WINE_RUN, LAUNCHER, "own-console", "E\\n", "Enter'a bas...", PROGRAM,
            "--onayli", "--konsol", "--sunucu", base, "--sure", "0", "--en-az", "0"]
    try:
        run = subprocess.run(argv, cwd=tmp, env=environment(OWN_DESKTOP + NULL_DISPLAY),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, timeout=150)
    except subprocess.TimeoutExpired:
        fail(case, "did not end within 150 seconds")
        return
    out = run.stdout.decode("utf-8", "replace")
    for line in ("console: own", "window: yes", "waited for Enter: yes"):
        if line + "\n" not in out:
            fail(case, f"the launcher did not report {line!r}: {out[-1500:]!r}")
    check_sent(case, tmp, out, run.returncode)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        server, base = start_server(tmp)
        try:
            typed_into_cmd(tmp, base)
            through_consent_prompt(tmp, base)
        finally:
            server.kill()
            server.wait()
    if FAILURES:
        sys.exit(f"{len(FAILURES)} check(s) failed")
    print("all console handle checks passed")


main()
