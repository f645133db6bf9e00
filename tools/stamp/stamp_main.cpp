// ostriva-stamp GİRDİ ÇIKTI ADRES: writes ADRES into the address slot of a
// copy of GİRDİ (normally Ostriva.exe) and saves it as ÇIKTI.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "internal/text/text.h"
#include "internal/winsys/process.h"
#include "tools/stamp/stamp.h"

namespace fs = std::filesystem;
using ostriva::winsys::WriteStderr;

namespace {

fs::path toPath(const std::string& utf8) {
#ifdef _WIN32
  return fs::path(ostriva::text::toUtf16(utf8));
#else
  return fs::path(utf8);
#endif
}

int fail(const std::string& msg) {
  WriteStderr("ostriva-stamp: " + msg + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = ostriva::winsys::Args(argc, argv);
  if (args.size() != 3) {
    WriteStderr(
        "Kullanım: ostriva-stamp GİRDİ ÇIKTI ADRES\n"
        "  GİRDİ dosyasının (Ostriva.exe) bir kopyasını ÇIKTI olarak yazar; kopyanın\n"
        "  gömülü sunucu adresi ADRES olur (https, en çok 200 bayt).\n");
    return 2;
  }
  const fs::path in = toPath(args[0]);
  const fs::path out = toPath(args[1]);

  std::ifstream f(in, std::ios::binary);
  if (!f) return fail("okunamadı: " + args[0]);
  std::string image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return fail("okunamadı: " + args[0]);
  f.close();

  auto stamped = ostriva::stamp::stampImage(image, args[2]);
  if (!stamped.ok()) return fail(stamped.error().text());

  // Written beside the target and renamed over it, so that a failed write
  // never leaves a half-written program behind.
  fs::path tmp = out;
  tmp += ".yaziliyor";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(stamped.value().data(), static_cast<std::streamsize>(stamped.value().size()));
    o.close();
    if (!o) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return fail("yazılamadı: " + args[1]);
    }
  }
  std::error_code ec;
  fs::permissions(tmp, fs::status(in).permissions(), ec);
  fs::rename(tmp, out, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return fail("yazılamadı: " + args[1] + " (" + ec.message() + ")");
  }
  WriteStderr("ostriva-stamp: " + args[1] + " yazıldı, sunucu adresi: " + args[2] + "\n");
  return 0;
}
