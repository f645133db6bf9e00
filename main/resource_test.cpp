// Reads the manifest, the version resource and the headers back out of the
// built Ostriva.exe with the system's own resource functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Takes the file path from OSTRIVA_EXE and gives empty when it is unset. Every '/' becomes '\\',
// and each byte is widened to one wide character.
std::wstring exePath() {
  const char* p = std::getenv("OSTRIVA_EXE");
  if (p == nullptr) return {};
  std::wstring w;
  // Under Wine the build tree is reached through the Z: drive.
  if (p[0] == '/') w = L"Z:";
  for (const char* c = p; *c; ++c) w += (*c == '/') ? L'\\' : static_cast<wchar_t>(*c);
  return w;
}

// The whole file as bytes. An unreadable path gives an empty string, which the header test rejects
// by size.
std::string fileBytes() {
  std::ifstream f(exePath().c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class VersionResource : public ::testing::Test {
 protected:
  // An ASSERT failing in SetUp skips the test body, so every version test needs OSTRIVA_EXE and a
  // version resource.
  void SetUp() override {
    ASSERT_FALSE(exePath().empty()) << "OSTRIVA_EXE is not set";
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(exePath().c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(exePath().c_str(), 0, size, data_.data()));
  }
  std::wstring str(const wchar_t* name) {
    // The block name is the language 0x041F followed by code page 0x04B0, which is 1200. This is
    // the same pair the Translation test expects.
    std::wstring key = std::wstring(L"\\StringFileInfo\\041F04B0\\") + name;
    wchar_t* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(data_.data(), key.c_str(), reinterpret_cast<void**>(&value), &len)) {
      // A sentinel value, so that the CompanyName and LegalCopyright checks test presence without
      // fixing the text.
      return L"<missing>";
    }
    return std::wstring(value);
  }
  // Used as a raw byte buffer for the version data.
  std::string data_;
};

TEST_F(VersionResource, TurkishLanguageAndUnicodeCodePage) {
  WORD* tr = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&tr), &len));
  // The length is in bytes, so 4 means exactly one language and code-page pair of WORDs.
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(tr[0], 0x041F);
  EXPECT_EQ(tr[1], 1200);
}

TEST_F(VersionResource, FixedVersionsAreOneZeroZeroZero) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // The fixed block's signature is checked before its other fields are trusted.
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MS holds major<<16 | minor and LS holds build<<16 | revision, so 0x00010000 and 0 read as
  // 1.0.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResource, Strings) {
  EXPECT_EQ(str(L"ProductName"), L"Ostriva");
  EXPECT_EQ(str(L"InternalName"), L"Ostriva");
  EXPECT_EQ(str(L"OriginalFilename"), L"Ostriva.exe");
  EXPECT_EQ(str(L"FileDescription"), L"Ostriva - kullanici onayli oyun butunlugu tarayicisi");
  EXPECT_EQ(str(L"FileVersion"), L"1.0.0.0");
  EXPECT_EQ(str(L"ProductVersion"), L"1.0.0.0");
  EXPECT_NE(str(L"CompanyName"), L"<missing>");
  EXPECT_NE(str(L"LegalCopyright"), L"<missing>");
}

// The attributes of the first element named `tag` in the manifest.
std::string element(const std::string& xml, const std::string& tag) {
  // Matches the tag followed by a space or '>', so a longer tag name that shares the prefix does
  // not match.
  std::size_t at = xml.find("<" + tag + " ");
  if (at == std::string::npos) at = xml.find("<" + tag + ">");
  if (at == std::string::npos) return {};
  // Returns up to and including the first '>', so a self-closing tag keeps its '/'. Gives empty
  // when the tag is missing.
  return xml.substr(at, xml.find('>', at) - at + 1);
}

TEST(Manifest, AsksForNoElevationAndDeclaresDpiAndSystems) {
  // Mapped as a data file and image resource, so resources can be read without running any of the
  // program's code.
  HMODULE image = LoadLibraryExW(exePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  // Resource type 24 is RT_MANIFEST, and ID 1 is the manifest of an executable.
  HRSRC res = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(res, nullptr) << "no manifest resource 1";
  HGLOBAL loaded = LoadResource(image, res);
  // The text is copied out before FreeLibrary, because the locked pointer points into the mapped
  // image.
  std::string xml(static_cast<const char*>(LockResource(loaded)), SizeofResource(image, res));
  FreeLibrary(image);

  const std::string level = element(xml, "requestedExecutionLevel");
  EXPECT_NE(level.find("level=\"asInvoker\""), std::string::npos) << level;
  EXPECT_NE(level.find("uiAccess=\"false\""), std::string::npos) << level;

  const std::string id = element(xml, "assemblyIdentity");
  EXPECT_NE(id.find("type=\"win32\""), std::string::npos) << id;
  EXPECT_NE(id.find("version=\"1.0.0.0\""), std::string::npos) << id;
  EXPECT_NE(id.find("processorArchitecture=\"amd64\""), std::string::npos) << id;
  EXPECT_NE(id.find("name=\""), std::string::npos) << id;

  const std::size_t dpi = xml.find("<dpiAware");
  ASSERT_NE(dpi, std::string::npos);
  // The five characters after the opening tag must be "true<", so the element's text is exactly
  // "true".
  EXPECT_EQ(xml.substr(xml.find('>', dpi) + 1, 5), "true<");

  for (const char* os : {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   // Windows 8
                         "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   // Windows 8.1
                         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  // Windows 10 and later
  {
    // Needs the exact self-closing form, with no space before "/>".
    EXPECT_NE(xml.find(std::string("<supportedOS Id=\"") + os + "\"/>"), std::string::npos) << os;
  }
}

TEST(Image, WindowedX64ProgramWithoutRuntimeDlls) {
  const std::string bytes = fileBytes();
  // Makes sure the 64-byte DOS header, including e_lfanew, can be read.
  ASSERT_GT(bytes.size(), 0x40u);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, DWORD{IMAGE_NT_SIGNATURE});
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  // A windowed program, not a console one.
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  // Statically linked: a player's machine has none of the toolchain's DLLs.
  for (const char* dll : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}) {
    // Searches the raw bytes for the DLL names anywhere in the file, not just in the import table.
    EXPECT_EQ(bytes.find(dll), std::string::npos) << dll;
  }
}

}  // namespace
