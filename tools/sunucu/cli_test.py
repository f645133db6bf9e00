#!/usr/bin/env python3
"""The reference server as staff start it: its start line, loopback by
default, its answers to a report and to a bad body, the stored row, and a
clean stop on SIGTERM.

    cli_test.py path/to/ostriva-sunucu
"""

import http.client
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile


def request(port, method, path, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    headers = {"Content-Type": "application/json"} if body is not None else {}
    conn.request(method, path, body=body, headers=headers)
    resp = conn.getresponse()
    data = resp.read()
    conn.close()
    return resp.status, json.loads(data)


REPORT = {
    "surum": "0.1.0", "imza_surumu": 3, "baslangic": "2024-05-17T09:03:07Z", "sure_sn": 40,
    "tamamlandi": True,
    "sistem": {"os": "Windows 11 Pro", "yonetici": True, "makine": "3f9a0c1d2e4b5a69", "dil": "tr-TR"},
    "istatistik": {"dosya_taranan": 10, "hash_alinan": 1, "suruculer": 2, "calistirilan": 3,
                   "programlar": 4, "islemler": 5},
    "fivem": {"bulundu": False},
    "moduller": [{"ad": "Çalışan işlemler", "durum": "tamam", "sure_sn": 0}],
    "bulgular": None,
}


def main():
    program = sys.argv[1]
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)
            print("FAIL:", what, file=sys.stderr)

    with tempfile.TemporaryDirectory(prefix="ostriva-sunucu-cli-") as d:
        db = os.path.join(d, "raporlar.db")
        proc = subprocess.Popen([program, "--port", "0", "--veritabani", db],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            line = proc.stdout.readline()
            m = re.match(r"ostriva-sunucu dinliyor: http://127\.0\.0\.1:(\d+) "
                         r"\(imza: gömülü liste, veritabanı: (.*)\)$", line.rstrip("\n"))
            check(m is not None, f"start line: {line!r}")
            if m is None:
                return 1
            port = int(m.group(1))
            check(m.group(2) == db, "start line names the database")

            status, doc = request(port, "GET", "/api/imza")
            check(status == 200 and "imzalar" in doc, f"GET /api/imza: {status}")

            status, doc = request(port, "POST", "/api/rapor/gonder", b"{")
            check(status == 400 and doc.get("hata", "").startswith("rapor geçersiz"),
                  f"bad body: {status} {doc}")

            body = json.dumps(REPORT, ensure_ascii=False).encode()
            status, doc = request(port, "POST", "/api/rapor/gonder", body)
            code = doc.get("kod", "")
            check(status == 201 and re.fullmatch(r"OTV-[A-Z2-9]{4}-[A-Z2-9]{4}", code),
                  f"report: {status} {doc}")

            with sqlite3.connect(db) as conn:
                rows = conn.execute("SELECT kod, zaman, rapor FROM raporlar").fetchall()
            check(len(rows) == 1 and rows[0][0] == code and rows[0][2] == body.decode(),
                  f"stored rows: {rows}")
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                rc = proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                rc = None
        check(rc == 0, f"exit status after SIGTERM: {rc}")

        bad = subprocess.run([program, "--port", "99999"], capture_output=True, text=True)
        check(bad.returncode == 2 and "--port" in bad.stderr, "bad option refused")

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
