// The signature list built into the program: the fallback when the
// server's list cannot be had, and the source of the version line.
// Raise "surum" whenever the list changes.
#include "internal/sig/sig.h"

namespace ostriva::sig {
namespace {

// clang-format off
constexpr std::string_view kBuiltin = R"json({
  "surum": 4,
  "not": "Başlangıç listesidir, her şeyi yakalamaz. Yeni hile adı/hash ekledikçe 'surum' sayısını artır; tarayıcı her çalışınca bu listeyi sunucudan indirir (exe'yi yeniden derlemek gerekmez).",
  "imzalar": [
    {"id": "hile-eulen", "ad": "Eulen (FiveM hile menüsü)", "kategori": "hile", "agirlik": 100, "eslesme": "alt", "desen": ["eulen"]},
    {"id": "hile-redengine", "ad": "RedEngine (FiveM hile menüsü)", "kategori": "hile", "agirlik": 100, "eslesme": "alt", "desen": ["redengine", "red engine", "red_engine"], "uzanti": [".exe", ".dll", ".sys", ".asi", ".lua", ".zip", ".rar", ".7z", ".bat", ".cmd", ".lnk"]},
    {"id": "hile-skriptgg", "ad": "Skript.gg (FiveM hile menüsü)", "kategori": "hile", "agirlik": 90, "eslesme": "alt", "desen": ["skriptgg", "skript.gg"]},
    {"id": "hile-desudo", "ad": "Desudo (Lua executor)", "kategori": "hile", "agirlik": 100, "eslesme": "alt", "desen": ["desudo"]},
    {"id": "hile-tzproject", "ad": "TZ Project (FiveM hile menüsü)", "kategori": "hile", "agirlik": 100, "eslesme": "alt", "desen": ["tzproject", "tz project"]},
    {"id": "hile-hxsoftware", "ad": "HX Software (FiveM hile menüsü)", "kategori": "hile", "agirlik": 100, "eslesme": "alt", "desen": ["hxsoftware", "hx software"]},
    {"id": "hile-susano", "ad": "Susano (FiveM hile menüsü)", "kategori": "hile", "agirlik": 90, "eslesme": "alt", "desen": ["susano"]},
    {"id": "hile-executor", "ad": "Lua executor / FiveM executor", "kategori": "hile", "agirlik": 85, "eslesme": "alt", "desen": ["luaexecutor", "lua executor", "lua_executor", "fivem executor", "fivemexecutor", "fivem_executor"]},
    {"id": "hile-genel", "ad": "Hile aracı adı (aimbot/triggerbot/wallhack)", "kategori": "hile", "agirlik": 80, "eslesme": "kelime", "desen": ["aimbot", "triggerbot", "wallhack", "silentaim", "norecoil"], "uzanti": [".exe", ".dll", ".sys", ".asi", ".lua", ".zip", ".rar", ".7z"]},
    {"id": "hile-esp", "ad": "ESP / hack / mod menü adı geçen dosya (zayıf iz)", "kategori": "hile", "agirlik": 30, "eslesme": "kelime", "desen": ["esp", "hack", "hacks", "modmenu"], "uzanti": [".exe", ".dll", ".sys", ".asi", ".lua"]},
    {"id": "spoofer", "ad": "HWID spoofer", "kategori": "hile", "agirlik": 85, "eslesme": "kelime", "desen": ["spoofer", "hwidspoofer"], "uzanti": [".exe", ".dll", ".sys", ".bat", ".zip", ".rar", ".7z"]},
    {"id": "enjektor-xenos", "ad": "DLL enjektörü (Xenos / Extreme Injector)", "kategori": "arac", "agirlik": 60, "eslesme": "alt", "desen": ["xenos64", "xenosinjector", "extremeinjector", "extreme injector", "ghostinjector", "ghost injector"]},
    {"id": "arac-cheatengine", "ad": "Cheat Engine", "kategori": "arac", "agirlik": 55, "eslesme": "alt", "desen": ["cheatengine", "cheat engine", "cheat-engine"]},
    {"id": "arac-hacker", "ad": "Process Hacker / System Informer", "kategori": "arac", "agirlik": 25, "eslesme": "alt", "desen": ["processhacker", "process hacker", "systeminformer", "system informer"]},
    {"id": "arac-debugger", "ad": "Hata ayıklayıcı / bellek aracı (x64dbg, ReClass, dnSpy)", "kategori": "arac", "agirlik": 25, "eslesme": "alt", "desen": ["x64dbg", "x32dbg", "reclass.net", "reclassex", "reclass.exe", "reclass64", "dnspy.", "dnspy-", "dnspy_", "dnspyex", "ollydbg"]},
    {"id": "arac-ahk", "ad": "AutoHotkey betiği (makro / recoil)", "kategori": "arac", "agirlik": 15, "eslesme": "alt", "desen": [".ahk", "autohotkey"]},
    {"id": "surucu-kdmapper", "ad": "Sürücü yükleyici (kdmapper / KDU / drvmap)", "kategori": "surucu", "agirlik": 90, "eslesme": "kelime", "desen": ["kdmapper", "kdu", "drvmap", "kdmapper64"]},
    {"id": "surucu-intel", "ad": "Açık bulunan Intel sürücüsü (iqvw64e, kdmapper'ın kullandığı)", "kategori": "surucu", "agirlik": 70, "eslesme": "alt", "desen": ["iqvw64e"]},
    {"id": "surucu-capcom", "ad": "Capcom.sys (kötüye kullanılan sürücü)", "kategori": "surucu", "agirlik": 75, "eslesme": "alt", "desen": ["capcom.sys"]},
    {"id": "surucu-cheatengine", "ad": "Cheat Engine sürücüsü (dbk64/dbk32)", "kategori": "surucu", "agirlik": 60, "eslesme": "alt", "desen": ["dbk64", "dbk32"]},
    {"id": "surucu-zayif", "ad": "Kötüye kullanılabilen sürücü (gdrv, dbutil, winio)", "kategori": "surucu", "agirlik": 40, "eslesme": "kelime", "desen": ["gdrv", "dbutil", "winio64", "winio32"]},
    {"id": "surucu-phacker", "ad": "Process Hacker sürücüsü (kprocesshacker)", "kategori": "surucu", "agirlik": 30, "eslesme": "alt", "desen": ["kprocesshacker"]},
    {"id": "kural-surucu-gecici", "ad": "Geçici/kullanıcı klasöründen yüklenmiş sürücü hizmeti", "kategori": "kural", "agirlik": 55},
    {"id": "kural-fivem-mods", "ad": "FiveM mods/ağır değiştirilmiş dosya", "kategori": "kural", "agirlik": 15},
    {"id": "kural-gta-asi", "ad": "GTA V klasöründe ASI yükleyici veya ScriptHook", "kategori": "kural", "agirlik": 30},
    {"id": "kural-gta-asi-dosya", "ad": "GTA V klasöründe .asi eklentisi", "kategori": "kural", "agirlik": 20},
    {"id": "kural-defender-dislama", "ad": "Windows Defender'da dışlanan klasör/dosya", "kategori": "kural", "agirlik": 15},
    {"id": "hile-ggfivemcheat", "ad": "ggfivemcheat (bilinen hile paketi)", "kategori": "hile", "agirlik": 100, "eslesme": "alt", "desen": ["ggfivemcheat"]},
    {"id": "hile-fivem-kombine", "ad": "\"FiveM + cheat/hile/hack\" adlı dosya", "kategori": "hile", "agirlik": 70, "eslesme": "alt", "desen": ["fivemcheat", "fivem cheat", "fivem_cheat", "fivem-cheat", "fivemhile", "fivem hile", "fivem_hile", "fivem-hile", "fivemhack", "fivem hack", "fivem_hack", "fivem-hack", "cheat fivem", "cheats fivem", "hile fivem", "cheats for fivem", "fivem bypass", "anticheat bypass", "anti-cheat bypass", "ac bypass"], "uzanti": [".exe", ".dll", ".sys", ".asi", ".lua", ".zip", ".rar", ".7z", ".bat", ".cmd"]},
    {"id": "hile-anahtar", "ad": "\"cheat / hile\" adı geçen dosya (zayıf iz, tek başına kanıt değil)", "kategori": "hile", "agirlik": 40, "eslesme": "kelime", "desen": ["cheat", "cheats", "hile", "hilesi", "hileli", "hileleri", "hilemenu"], "uzanti": [".exe", ".dll", ".sys", ".asi", ".lua", ".zip", ".rar", ".7z", ".bat", ".cmd"]},
    {"id": "arac-enjektor-genel", "ad": "DLL injector adı geçen dosya", "kategori": "arac", "agirlik": 35, "eslesme": "alt", "desen": ["dll injector", "dllinjector", "dll_injector", "dll-injector"], "uzanti": [".exe", ".dll", ".zip", ".rar", ".7z"]}
  ],
  "hash": [],
  "beyaz": ["goodbyedpi", "goodbye dpi", "windivert"]
}
)json";
// clang-format on

}  // namespace

// Hands out a view of the raw-string constant, so nothing is copied and the view stays valid for
// the whole run because the text has static storage. Its top-level keys are the ones the list
// decoder knows (surum, imzalar, hash, beyaz). The text starts straight at the opening brace, with
// no byte order mark, which the decoder would refuse. The "kural" entries carry no eslesme or
// desen, so a typed decode leaves those fields as they were default-built.
std::string_view builtinDocument() { return kBuiltin; }

}  // namespace ostriva::sig
