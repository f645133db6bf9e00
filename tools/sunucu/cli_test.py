#!/usr/bin/env python3
"""The server as staff start it: its start line, loopback by default, its
answers to a report and to a bad body, the stored row, and a clean stop on
SIGTERM; over TLS with a certificate from a test CA (verified here against
that CA only), the first account added from the command line with its
password on standard input and a login with it, a backup taken while it
serves, and the databases it refuses to start with.

    cli_test.py path/to/ostriva-sunucu
"""

import http.client
import json
import os
import re
import signal
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "internal", "api", "testdata"))
import servers  # noqa: E402  (the test CA and certificates of the transport test)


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


def start(program, *args):
    """The server on a free port; (process, start line match)."""
    proc = subprocess.Popen([program, "--port", "0", *args],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    m = re.match(r"ostriva-sunucu dinliyor: (https?)://127\.0\.0\.1:(\d+) ", line)
    if m is None:
        proc.kill()
        raise RuntimeError(f"start line: {line!r} {proc.stderr.read()}")
    return proc, m


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        return None


def tls_checks(program, d, check):
    servers.make_certificates(d)
    db = os.path.join(d, "tls.db")
    add = subprocess.run([program, "yetkili", "ekle", "ayse", "--veritabani", db],
                         input="uzun-bir-parola-42\n", capture_output=True, text=True)
    check(add.returncode == 0 and add.stdout == "yetkili eklendi: ayse\n",
          f"yetkili ekle: {add.returncode} {add.stdout!r} {add.stderr!r}")
    again = subprocess.run([program, "yetkili", "ekle", "ayse", "--veritabani", db],
                           input="baska-bir-parola-42\n", capture_output=True, text=True)
    check(again.returncode == 1 and "zaten var" in again.stderr, f"same name: {again.stderr!r}")
    # The password never comes from the command line.
    argv = subprocess.run([program, "yetkili", "ekle", "veli", "parola1234567",
                           "--veritabani", db], capture_output=True, text=True)
    check(argv.returncode == 2, f"password as an argument: {argv.returncode}")

    proc, m = start(program, "--veritabani", db, "--sertifika", os.path.join(d, "server.crt"),
                    "--anahtar", os.path.join(d, "server.key"))
    try:
        check(m.group(1) == "https", "start line says https")
        port = int(m.group(2))
        ctx = ssl.create_default_context(cafile=os.path.join(d, "ca.crt"))

        def tls_request(method, path, body=None, headers=None):
            conn = http.client.HTTPSConnection("localhost", port, timeout=10, context=ctx)
            conn.request(method, path, body=body, headers=headers or {})
            resp = conn.getresponse()
            data = resp.read()
            conn.close()
            return resp, data

        resp, data = tls_request("GET", "/api/imza")
        check(resp.status == 200 and b"imzalar" in data, f"TLS GET /api/imza: {resp.status}")
        body = json.dumps(REPORT, ensure_ascii=False).encode()
        resp, data = tls_request("POST", "/api/rapor/gonder", body,
                                 {"Content-Type": "application/json"})
        code = json.loads(data).get("kod", "")
        check(resp.status == 201 and code, f"TLS report: {resp.status} {data!r}")

        # Plain HTTP to the TLS port gets no answer.
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            s.sendall(b"GET /api/imza HTTP/1.1\r\nHost: x\r\n\r\n")
            got = s.recv(100)
            check(not got.startswith(b"HTTP/"), f"plain HTTP on the TLS port: {got!r}")

        resp, _ = tls_request("GET", "/yonetim/giris")
        cookies = resp.headers.get_all("Set-Cookie")
        token = re.match(r"otv_giris=([0-9a-f]+);", cookies[0]).group(1)
        check("Secure" in cookies[0], f"login cookie under TLS: {cookies}")
        form = urllib.parse.urlencode({"csrf": token, "ad": "ayse",
                                       "parola": "uzun-bir-parola-42"})
        resp, _ = tls_request("POST", "/yonetim/giris", form,
                              {"Content-Type": "application/x-www-form-urlencoded",
                               "Cookie": f"otv_giris={token}"})
        session = [c for c in resp.headers.get_all("Set-Cookie") or []
                   if c.startswith("otv_oturum=")]
        check(resp.status == 303 and session and "Secure" in session[0]
              and "HttpOnly" in session[0] and "SameSite=Strict" in session[0],
              f"login over TLS: {resp.status} {session}")
        if session:
            resp, data = tls_request("GET", f"/yonetim/kod?kod={code}",
                                     headers={"Cookie": session[0].split(";")[0]})
            check(resp.status == 200 and code.encode() in data
                  and "Strict-Transport-Security" in resp.headers,
                  f"report page over TLS: {resp.status}")

        # A backup while serving holds the report; an existing file is kept.
        copy = os.path.join(d, "yedek.db")
        b = subprocess.run([program, "yedek", copy, "--veritabani", db],
                           capture_output=True, text=True)
        check(b.returncode == 0 and b.stdout == f"yedek alındı: {copy}\n",
              f"yedek: {b.returncode} {b.stdout!r} {b.stderr!r}")
        with sqlite3.connect(copy) as conn:
            rows = conn.execute("SELECT kod FROM raporlar").fetchall()
            staff = conn.execute("SELECT ad FROM yetkililer").fetchall()
        check(rows == [(code,)] and staff == [("ayse",)], f"backup holds {rows} {staff}")
        b = subprocess.run([program, "yedek", copy, "--veritabani", db],
                           capture_output=True, text=True)
        check(b.returncode == 1 and "zaten var" in b.stderr, f"backup over a file: {b.stderr!r}")
        b = subprocess.run([program, "yedek", os.path.join(d, "y2.db"), "--veritabani",
                            os.path.join(d, "olmayan.db")], capture_output=True, text=True)
        check(b.returncode == 1 and "veritabanı bulunamadı" in b.stderr
              and not os.path.exists(os.path.join(d, "olmayan.db")),
              f"backup of a missing database: {b.stderr!r}")
    finally:
        check(stop(proc) == 0, "TLS server stops cleanly")

    bad = subprocess.run([program, "--port", "0", "--veritabani", db,
                          "--sertifika", os.path.join(d, "yok.crt"),
                          "--anahtar", os.path.join(d, "server.key")],
                         capture_output=True, text=True, timeout=10)
    check(bad.returncode == 1 and "sertifika okunamadı" in bad.stderr,
          f"missing certificate: {bad.returncode} {bad.stderr!r}")


def refusals(program, d, check):
    junk = os.path.join(d, "bozuk.db")
    with open(junk, "wb") as f:
        f.write(b"bu bir veritabani degil" * 100)
    newer = os.path.join(d, "yeni.db")
    with sqlite3.connect(newer) as conn:
        conn.execute("PRAGMA user_version = 99")
    old = os.path.join(d, "eski.db")
    with sqlite3.connect(old) as conn:
        conn.execute("CREATE TABLE raporlar (kod TEXT PRIMARY KEY, zaman TEXT NOT NULL,"
                     " rapor TEXT NOT NULL)")
        conn.execute("INSERT INTO raporlar VALUES ('OTV-AAAA-BBBB', '2024-01-01T00:00:00Z', ?)",
                     (json.dumps(REPORT),))
    for path, text in [(junk, "veritabanı açılamadı: file is not a database"),
                       (newer, "daha yeni bir ostriva-sunucu sürümüne ait")]:
        r = subprocess.run([program, "--port", "0", "--veritabani", path],
                           capture_output=True, text=True, timeout=10)
        check(r.returncode == 1 and text in r.stderr, f"{path}: {r.returncode} {r.stderr!r}")
    # The first server's file is brought up to date and keeps its report.
    proc, m = start(program, "--veritabani", old)
    stop(proc)
    with sqlite3.connect(old) as conn:
        rows = conn.execute("SELECT kod, makine, bulgu_sayisi FROM raporlar").fetchall()
    check(rows == [("OTV-AAAA-BBBB", "3f9a0c1d2e4b5a69", 0)], f"migrated rows: {rows}")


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

        refusals(program, d, check)
        tls_checks(program, d, check)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
