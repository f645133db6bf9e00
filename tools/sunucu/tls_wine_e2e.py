#!/usr/bin/env python3
"""A player's copy end to end over HTTPS, under Wine:

    tls_wine_e2e.py SERVER OSTRIVA_EXE WINE_RUN

The native server speaks TLS itself with a certificate for "localhost" from a
test CA, which the machine's CA store holds only while this runs (root
needed, else exit 77). The copy players get is downloaded from the server's
/indir/Ostriva.exe, stamped with https://localhost:PORT; run under Wine in a
prefix made after the CA was installed (WinHTTP takes the host's CA store
over when a prefix is made, as Windows trusts its machine store), with no
--sunucu, it fetches the list and submits its report, and the code it shows
is a stored report.
"""

import os
import re
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "internal", "api", "testdata"))
import servers  # noqa: E402

# Run inside the fresh prefix: its Desktop becomes a folder of the prefix
# instead of a link to this machine's home.
OWN_DESKTOP = '''for d in "$WINEPREFIX"/drive_c/users/*/Desktop; do
  if [ -L "$d" ]; then rm "$d" && mkdir "$d"; fi
done'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    server, exe, wine_run = (os.path.abspath(a) for a in sys.argv[1:4])
    if os.geteuid() != 0:
        print("tls_wine_e2e: installing a test CA needs root; skipped", file=sys.stderr)
        return 77
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL:", what, file=sys.stderr)

    with tempfile.TemporaryDirectory(prefix="ostriva-tls-e2e-") as d:
        tag = servers.make_certificates(d)
        # A list of the server's own, so the stored report shows which list it used.
        listing = os.path.join(d, "liste.json")
        with open(listing, "w") as f:
            f.write('{"surum": 77, "imzalar": [{"id": "deneme", "ad": "Deneme", "agirlik": 1,'
                    ' "desen": ["ostriva-e2e-olmayan-ad"]}]}')
        port = free_port()
        base = f"https://localhost:{port}"
        with servers.trusted(os.path.join(d, "ca.crt"), tag):
            proc = subprocess.Popen(
                [server, "--port", str(port), "--veritabani", os.path.join(d, "r.db"),
                 "--sertifika", os.path.join(d, "server.crt"),
                 "--anahtar", os.path.join(d, "server.key"),
                 "--genel-adres", base, "--exe", exe, "--imza", listing],
                stdout=subprocess.PIPE, stderr=open(os.path.join(d, "server.err"), "w"),
                text=True)
            try:
                line = proc.stdout.readline()
                check(line.startswith(f"ostriva-sunucu dinliyor: https://127.0.0.1:{port} "),
                      f"start line {line!r}")
                ctx = ssl.create_default_context(cafile=os.path.join(d, "ca.crt"))
                with urllib.request.urlopen(f"{base}/indir/Ostriva.exe", context=ctx,
                                            timeout=30) as r:
                    image = r.read()
                copy = os.path.join(d, "Ostriva.exe")
                with open(copy, "wb") as f:
                    f.write(image)
                check(("URL@@" + base + "#").encode() in image, "download stamped with the address")

                env = dict(os.environ, OSTRIVA_WINE_FRESH="1", OSTRIVA_WINE_SETUP=OWN_DESKTOP,
                           NO_COLOR="1")
                env.pop("OSTRIVA_SUNUCU", None)
                run = subprocess.run([wine_run, copy, "--konsol", "--bekle=false", "--sure", "0",
                                      "--en-az", "0"], input="EVET\nE\n", cwd=d, env=env,
                                     capture_output=True, text=True, timeout=600,
                                     encoding="utf-8", errors="replace")
                codes = sorted(set(re.findall(r"OTV-[A-Z2-9]{4}-[A-Z2-9]{4}", run.stdout)))
                check(run.returncode == 0 and len(codes) == 1,
                      f"program: exit {run.returncode}, codes {codes}\n{run.stdout[-1500:]}\n"
                      f"{run.stderr[-800:]}")
                check("gömülü liste" not in run.stdout, "no fall-back to the built-in list")
                with sqlite3.connect(os.path.join(d, "r.db")) as conn:
                    stored = list(conn.execute(
                        "SELECT kod, json_extract(rapor, '$.imza_surumu') FROM raporlar"))
                rows = [r[0] for r in stored]
                check(rows == codes and all(r[1] == 77 for r in stored),
                      f"stored {stored}, shown {codes}")
                if rows == codes:
                    print(f"tls_wine_e2e: {base} stored {codes[0]}")
            finally:
                proc.terminate()
                proc.wait(timeout=10)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
