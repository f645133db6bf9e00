#!/usr/bin/env python3
"""Reads every report that model_json_cases writes with Python's own JSON
parser, an implementation independent of the encoder's.

    json_roundtrip.py [RUNNER...] CASE-WRITER

Each encoded file must be strict UTF-8 and strict JSON (no raw control
characters, no duplicate keys), keep the keys in record order, decode to the
record's values (a text with invalid UTF-8 as Python's own replacing decoder
reads it), and be byte for byte what Python writes for the same value in
the same layout.
"""
import json
import pathlib
import subprocess
import sys
import tempfile

KEY_ORDER = {
    "report": ["surum", "imza_surumu", "baslangic", "sure_sn", "tamamlandi", "sistem",
               "istatistik", "fivem", "moduller", "bulgular"],
    "sistem": ["os", "yonetici", "makine", "dil"],
    "istatistik": ["dosya_taranan", "hash_alinan", "suruculer", "calistirilan", "programlar",
                   "islemler"],
    "fivem": ["bulundu", "yol", "gta_yolu"],
    "moduller": ["ad", "durum", "not", "sure_sn"],
    "bulgular": ["imza", "kaynak", "deger", "detay", "silinmis", "zaman"],
}
# Keys left out when their text is empty or their flag is false.
OPTIONAL = {"yol", "gta_yolu", "not", "detay", "silinmis", "zaman"}

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg, file=sys.stderr)


def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key in %r" % keys)
    return dict(pairs)


def check_order(name, obj, kind):
    if not isinstance(obj, dict):
        fail("%s: %s is not an object" % (name, kind))
        return
    want = KEY_ORDER[kind]
    keys = list(obj)
    present = [k for k in want if k in obj]
    if keys != present:
        fail("%s: keys of %s are %r, want them in the order %r" % (name, kind, keys, want))
    for k in want:
        if k not in obj and k not in OPTIONAL:
            fail("%s: %s lacks the key %r" % (name, kind, k))


def lookup(obj, path):
    for part in path.split("."):
        if isinstance(obj, list):
            obj = obj[int(part)]
        elif part in obj:
            obj = obj[part]
        else:
            return False, None
    return True, obj


def check_fields(name, doc, fields):
    for line in fields.splitlines():
        kind, path, *rest = line.split(" ")
        if path.endswith(".length"):
            found, value = lookup(doc, path[: -len(".length")])
            if not found or not isinstance(value, list) or len(value) != int(rest[0]):
                fail("%s: %s is not a list of %s elements" % (name, path[:-7], rest[0]))
            continue
        found, value = lookup(doc, path)
        if kind == "n":
            want = None
        elif kind == "i":
            want = int(rest[0])
        elif kind == "b":
            want = rest[0] == "1"
        else:
            want = bytes.fromhex(rest[0] if rest else "").decode("utf-8", errors="replace")
        key = path.rsplit(".", 1)[-1]
        if not found:
            if key not in OPTIONAL or want not in ("", False):
                fail("%s: %s missing (want %r)" % (name, path, want[:80] if want else want))
            continue
        if type(value) is not type(want) or value != want:
            fail("%s: %s is %r, want %r" % (name, path, str(value)[:80], str(want)[:80]))
        if key in OPTIONAL and want in ("", False):
            fail("%s: %s written although empty" % (name, path))


def check_case(base):
    name = base.name
    docs = {}
    for layout in ("compact", "indented"):
        raw = pathlib.Path("%s.%s.json" % (base, layout)).read_bytes()
        try:
            text = raw.decode("utf-8")  # strict: any invalid byte fails
            docs[layout] = json.loads(text, object_pairs_hook=no_duplicates)
        except ValueError as e:
            fail("%s.%s: %s" % (name, layout, e))
            continue
        if layout == "compact":
            again = json.dumps(docs[layout], ensure_ascii=False, separators=(",", ":"))
        else:
            again = json.dumps(docs[layout], ensure_ascii=False, indent=2)
        if again != text:
            at = next((i for i, (a, b) in enumerate(zip(again, text)) if a != b),
                      min(len(again), len(text)))
            fail("%s.%s differs from Python's layout at %d: %r vs %r"
                 % (name, layout, at, text[at - 20: at + 20], again[at - 20: at + 20]))
    if len(docs) != 2:
        return
    if docs["compact"] != docs["indented"]:
        fail("%s: the two layouts hold different values" % name)
    fields = pathlib.Path("%s.fields" % base).read_text()
    for layout, doc in docs.items():
        where = "%s.%s" % (name, layout)
        check_order(where, doc, "report")
        for kind in ("sistem", "istatistik", "fivem"):
            check_order(where, doc.get(kind), kind)
        for kind in ("moduller", "bulgular"):
            for element in doc.get(kind) or []:
                check_order(where, element, kind)
        check_fields(where, doc, fields)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(sys.argv[1:] + [tmp], check=True)
        cases = sorted(pathlib.Path(tmp).glob("*.fields"))
        if not cases:
            fail("the case writer wrote nothing")
        for fields in cases:
            check_case(fields.with_suffix(""))
            print("checked", fields.stem)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
