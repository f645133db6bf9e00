/*
 * Builds the fixed full report that the golden files pin. It fills every optional text in some
 * record and leaves it empty in another, uses both Silinmis values, and includes a value that
 * needs escaping. Changing any value here changes the expected bytes of both golden files.
 */
#include "internal/model/testreports.h"

namespace ostriva::model::testing {

Report fullReport() {
  Report r;
  r.Surum = "0.1.0";
  r.ImzaSurumu = 3;
  r.Baslangic = "2024-05-17T09:03:07Z";
  r.SureSn = 187;
  r.Tamamlandi = false;
  r.Sistem = {"Windows 10 Pro 22H2 (derleme 19045)", true, "3f9a0c1d2e4b5a69", "tr-TR"};
  // Positional, in field order: DosyaTaranan, HashAlinan, Suruculer, Calistirilan, Programlar,
  // Islemler.
  r.Istatistik = {412377, 1532, 431, 268, 97, 183};
  r.FiveM = {true, "%USERPROFILE%\\AppData\\Local\\FiveM", "D:\\Oyunlar\\Grand Theft Auto V"};
  r.Moduller = {
      {"Çalışan işlemler", "tamam", "", 0},
      {"Yüklü programlar", "tamam", "", 1},
      {"Çalıştırma geçmişi", "kismi", "Prefetch klasörü okunamadı", 2},
      {"Sürücüler ve hizmetler", "tamam", "", 0},
      {"Defender dışlamaları", "atlandi", "yönetici yetkisi gerekli", 0},
      {"FiveM ve GTA V klasörleri", "tamam", "", 0},
      {"Disklerdeki dosyalar", "kismi", "süre sınırında kesildi", 170},
  };
  // The fourth value holds a quote, a tab and a 0x01 byte, so the golden files pin escaping too.
  // The last finding has the shape of the collector's summary row.
  r.Bulgular = std::vector<Finding>{
      {"hile-eulen", "islem", "%USERPROFILE%\\Desktop\\eulen_loader.exe", "şu an çalışıyor", false,
       ""},
      {"hile-redengine", "calistirilan", "D:\\Users\\<kullanici>\\Downloads\\RedEngine.exe",
       "çalıştırma geçmişinde (bam)", true, ""},
      {"arac-cheatengine", "program", "Cheat Engine 7.5", "", false, ""},
      {"hile-anahtar", "dosya", "C:\\Oyun\\\"hile\"\tmenü\x01.lua",
       "boyut 2.1 KB, değişiklik 2024-05-16", false, ""},
      {"kural-gta-asi-dosya", "dosya", "(aynı türden başka kayıtlar)",
       "5 kayıt daha vardı, rapora eklenmedi", false, ""},
  };
  return r;
}

}  // namespace ostriva::model::testing
