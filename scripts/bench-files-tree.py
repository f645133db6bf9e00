#!/usr/bin/env python3
"""Builds the synthetic drive that `make bench-files` scans.

    scripts/bench-files-tree.py DIR [FILES]

DIR gets a tree shaped like a player's system drive: Windows, Program
Files, ProgramData, user profiles with AppData caches, documents, games and
source trees, nested several levels deep, with FILES empty files in all
(default 520,000) and a handful of names that the built-in signature list
knows. The same arguments always give the same tree. A marker file
".complete" is written last, so an interrupted build is redone.
"""
import os
import random
import sys

WORDS = """
account action adapter address agent align alpha anchor api app archive array
asset audio auth avatar backup badge banner base batch bridge browser buffer
bundle button cache calendar camera canvas capture card catalog channel chart
chat chunk client clock cloud codec color common compat compose config connect
console contact content context control core crash cursor dashboard data debug
decode default delta design device dialog digest direct display dock document
domain draw driver editor effect element engine entry error event export
extension feature feed field filter flag folder font format frame gallery
gateway generic glyph graph grid group handler header health helper history
host icon image import index input install item journal kernel layout legacy
level library light link list loader locale logger manager map media memory
menu message meta metric mixer model module monitor motion mount native
network node notify object offline option output overlay package page panel
parser patch path payload peer photo picker pipeline player plugin policy pool
portal power preview print profile progress provider proxy query queue radio
reader record region render report request resource result runtime sample
scene schema screen search secure select sensor service session setting shader
shadow shape share shell signal single sketch slot socket sound source speech
sprite stack stage state status storage stream style surface switch sync
system table target task template terrain text texture theme thread thumb
tile timer token tool topic touch trace track transform tree trigger type
update upload user utility value vector video view viewer voice volume wallet
watch wave widget window worker world zone
""".split()

TURKISH = ["Belgeler", "Masaüstü", "Resimler", "İndirilenler", "Müzik", "Videolar",
           "Ödevler", "Fotoğraflar", "Yedekler", "Çalışma", "Oyunlar", "Şablonlar"]

EXTS = [(".dll", 14), (".exe", 3), (".json", 8), (".xml", 5), (".txt", 5), (".png", 10),
        (".jpg", 5), (".dat", 6), (".log", 3), (".js", 8), (".css", 2), (".html", 2),
        (".ini", 2), (".cfg", 2), (".lua", 2), (".py", 2), (".cpp", 3), (".h", 3),
        (".pak", 1), (".bin", 3), (".mui", 2), (".sys", 1), (".ttf", 1), (".ogg", 1),
        (".pf", 1), (".manifest", 1), (".cat", 1), (".db", 1), (".tmp", 2), ("", 1)]

# Names that the built-in list knows, spread over the tree.
MATCHES = [
    "Users/Ahmet/Downloads/eulen_loader.exe",
    "Users/Ahmet/AppData/Local/Temp/redENGINE.dll",
    "Users/Ahmet/Desktop/kdmapper.exe",
    "Users/Ahmet/Documents/Araclar/Cheat Engine 7.5.exe",
    "Users/Mehmet/Downloads/skript.gg_setup.zip",
    "Users/Mehmet/AppData/Roaming/x64dbg/x64dbg.ini",
    "Games/Grand Theft Auto V/ScriptHookV.dll",
    "Games/Grand Theft Auto V/dinput8.dll",
    "ProgramData/Temp/iqvw64e.sys",
    "Program Files/Process Hacker 2/ProcessHacker.exe",
    "Users/Ahmet/Documents/Projeler/macro/recoil.ahk",
    "Users/Mehmet/Desktop/susano_menu.lua",
]


def weighted(rng, pairs):
    total = sum(w for _, w in pairs)
    r = rng.uniform(0, total)
    for v, w in pairs:
        r -= w
        if r <= 0:
            return v
    return pairs[-1][0]


def file_name(rng, ext_pairs):
    style = rng.random()
    a, b = rng.choice(WORDS), rng.choice(WORDS)
    if style < 0.3:
        stem = f"{a}_{b}"
    elif style < 0.5:
        stem = f"{a.capitalize()}{b.capitalize()}"
    elif style < 0.65:
        stem = f"{a}-{b}-{rng.randint(1, 99)}"
    elif style < 0.8:
        stem = "%016x" % rng.getrandbits(64)
    elif style < 0.9:
        stem = f"api-ms-win-{a}-{b}-l1-{rng.randint(1, 3)}-{rng.randint(0, 2)}"
    else:
        stem = f"{a}{rng.randint(100, 99999)}"
    return stem + weighted(rng, ext_pairs)


def dir_name(rng, depth):
    style = rng.random()
    a = rng.choice(WORDS)
    if depth >= 2 and style < 0.04:
        return rng.choice(TURKISH)
    if style < 0.45:
        return a
    if style < 0.7:
        return a.capitalize() + rng.choice(WORDS).capitalize()
    if style < 0.85:
        return f"{a}_{rng.randint(1, 999)}"
    if style < 0.95:
        return "%08x-%04x" % (rng.getrandbits(32), rng.getrandbits(16))
    return f"{a}.{rng.randint(1, 20)}.{rng.randint(0, 9)}"


class Builder:
    def __init__(self, root, target, seed=5):
        self.root = root
        self.target = target
        self.rng = random.Random(seed)
        self.files = 0
        self.dirs = 0

    def touch(self, path):
        fd = os.open(path, os.O_CREAT | os.O_WRONLY, 0o644)
        os.close(fd)
        self.files += 1

    def fill(self, path, depth, budget):
        """Fills one folder with about `budget` files, some in sub-folders."""
        os.makedirs(path, exist_ok=True)
        self.dirs += 1
        rng = self.rng
        here = budget if budget <= 40 or depth >= 7 else rng.randint(8, 40)
        names = set()
        while len(names) < here:
            names.add(file_name(rng, EXTS))
        for n in names:
            self.touch(os.path.join(path, n))
        rest = budget - here
        if rest <= 0:
            return
        subs = min(max(2, rest // rng.randint(25, 120)), 30)
        used = set(names)
        for i in range(subs):
            name = dir_name(rng, depth)
            while name in used:
                name = dir_name(rng, depth)
            used.add(name)
            share = rest // subs + (1 if i < rest % subs else 0)
            self.fill(os.path.join(path, name), depth + 1, share)

    def build(self):
        # Shares of the whole, like a well-used system drive.
        layout = [
            ("Windows", 0.22, ["System32", "SysWOW64", "Fonts", "Installer-cache", "Logs",
                               "assembly", "Microsoft.NET", "Prefetch", "Temp"]),
            ("Program Files", 0.16, ["Mozilla Firefox", "Google", "NVIDIA Corporation",
                                     "Steam", "Discord", "Microsoft Office", "7-Zip",
                                     "Rockstar Games", "Common Files"]),
            ("Program Files (x86)", 0.08, ["Steam", "Epic Games", "Microsoft", "Ubisoft"]),
            ("ProgramData", 0.06, ["Microsoft", "NVIDIA", "Package Cache", "Temp"]),
            ("Users", 0.38, ["Ahmet", "Mehmet", "Public"]),
            ("Games", 0.10, ["Grand Theft Auto V", "Steam Library", "Emulators"]),
        ]
        total = self.target - len(MATCHES)
        for top, share, subs in layout:
            budget = int(total * share)
            each = budget // len(subs)
            for s in subs:
                self.fill(os.path.join(self.root, top, s), 2, each)
        # The remainder at the top levels.
        while self.files < total:
            p = os.path.join(self.root, file_name(self.rng, EXTS))
            if not os.path.exists(p):
                self.touch(p)
        for rel in MATCHES:
            p = os.path.join(self.root, *rel.split("/"))
            os.makedirs(os.path.dirname(p), exist_ok=True)
            if not os.path.exists(p):
                self.touch(p)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    target = int(sys.argv[2]) if len(sys.argv) > 2 else 520000
    os.makedirs(root, exist_ok=True)
    b = Builder(root, target)
    b.build()
    with open(os.path.join(root, ".complete"), "w") as f:
        f.write(f"{b.files} files\n")
    print(f"built {root}: {b.files} files in {b.dirs} folders")


if __name__ == "__main__":
    main()
