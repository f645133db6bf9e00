#include "internal/ui/ui.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>

#include "internal/text/text.h"
#include "internal/winsys/process.h"

namespace ostriva::ui {

bool Color = true;

namespace {

// The one line reader over the input. Whatever it has read beyond the
// current line stays buffered for the next question, so answers typed ahead
// (or piped in all at once) are not lost between questions.
class LineReader {
 public:
  explicit LineReader(Source src) : src_(std::move(src)) {}

  std::string readLine() {
    std::string line;
    for (;;) {
      for (std::size_t i = pos_; i < len_; ++i) {
        if (buf_[i] == '\n') {
          line.append(buf_ + pos_, i + 1 - pos_);
          pos_ = i + 1;
          return line;
        }
      }
      line.append(buf_ + pos_, len_ - pos_);
      pos_ = len_ = 0;
      std::size_t got = src_(buf_, sizeof buf_);
      if (got == 0) return line;  // end of input: what was read so far
      len_ = got;
    }
  }

 private:
  Source src_;
  char buf_[4096];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

Writer& output() {
  static Writer w;
  return w;
}
Source& input() {
  static Source s;
  return s;
}
std::unique_ptr<LineReader>& reader() {
  static std::unique_ptr<LineReader> r;
  return r;
}

void write(std::string_view s) {
  if (output()) {
    output()(s);
  } else {
    winsys::WriteStdout(s);
  }
}

std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += text::decodeRune(s, i).len) ++n;
  return n;
}

// Pads on the right to `width` code points; a longer text stays whole.
std::string padRight(std::string_view s, std::size_t width) {
  std::string out(s);
  std::size_t n = codePoints(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

}  // namespace

std::string c(std::string_view code, std::string_view s) {
  if (!Color) return std::string(s);
  std::string out = "\x1b[";
  out.append(code).append("m").append(s).append("\x1b[0m");
  return out;
}
std::string Red(std::string_view s) { return c("91", s); }
std::string Green(std::string_view s) { return c("92", s); }
std::string Yellow(std::string_view s) { return c("93", s); }
std::string Dim(std::string_view s) { return c("90", s); }
std::string Bold(std::string_view s) { return c("1", s); }

void SetOutput(Writer w) { output() = std::move(w); }
void SetInput(Source s) {
  input() = std::move(s);
  reader().reset();
}

void Line(std::string_view s) {
  std::string out(s);
  out.push_back('\n');
  write(out);
}

void Linef(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  out.push_back('\n');
  write(out);
}

void Blank() { write("\n"); }

void Banner(std::string_view version) {
  Blank();
  Line(Red("  ╔══════════════════════════════════════════════════╗"));
  // 28 + 22 columns fill the 50 between the borders.
  Line(Red("  ║") + Bold("   O S T R I V A            ") + Dim("   FiveM hile taraması") +
       Red("║"));
  Line(Red("  ╚══════════════════════════════════════════════════╝") +
       Dim("  v" + std::string(version)));
  Blank();
}

std::string ask(std::string_view prompt) {
  write(prompt);
  if (!reader())
    reader() = std::make_unique<LineReader>(input() ? input() : Source(winsys::ReadStdin));
  return std::string(text::trimSpace(reader()->readLine()));
}

bool Consent() {
  Line(Bold("Bu uygulama ne yapar?"));
  Line("  • Bilgisayarındaki çalışan programlara, yüklü programlara, çalıştırma geçmişine,");
  Line("    sürücülere ve disklerdeki dosya adlarına bakar; FiveM/GTA V klasörünü inceler.");
  Line("  • Bilinen FiveM hile yazılımlarının izlerini arar. Yaklaşık 3 dakika sürer.");
  Blank();
  Line(Bold("Ne gönderilir?"));
  Line("  • Sadece " + Bold("bulunan şüpheli izler") +
       ", tarama özeti ve bilgisayarını tanıtan anonim bir özet kodu.");
  Line("  • Fotoğraf, belge, şifre, tarayıcı verisi ya da dosya içeriği " + Bold("gönderilmez") +
       ".");
  Line("  • Göndermeden önce raporu ekranda görür, istersen göndermeyi reddedebilirsin.");
  Line("  • Hiçbir dosya silinmez ya da değiştirilmez; bilgisayara kalıcı bir şey kurulmaz.");
  Blank();
  std::string answer =
      ask(Yellow("Taramayı başlatmak için EVET yaz, çıkmak için başka bir şey yaz: "));
  return text::upper(answer) == "EVET";
}

bool AskSend() {
  std::string answer = text::upper(
      ask(Yellow("Bu raporu yetkililere göndermek istiyor musun? (E = gönder, H = gönderme): ")));
  return answer == "E" || answer == "EVET";
}

void Pause(std::string_view message) {
  ask(Dim(message.empty() ? std::string_view("Kapatmak için Enter'a bas...") : message));
}

void Progress(std::string_view s) {
  // Without colour a line is wiped by writing over it, so the widest one
  // drawn since the last wipe is remembered. Progress is only ever drawn
  // from the thread that runs the scan steps.
  static std::size_t drawn = 0;
  // Cleared, the line is left with the cursor at its start, so that what
  // follows (the step's result row) starts in the first column.
  if (s.empty()) {
    const std::size_t width = std::max<std::size_t>(92, drawn);
    drawn = 0;
    std::string wipe = "\r";
    if (!Color) wipe.append(width, ' ').push_back('\r');
    write(Color ? "\r\x1b[2K" : wipe);
  } else if (Color) {
    write("\r\x1b[2K  " + std::string(s));
  } else {
    drawn = std::max(drawn, 2 + codePoints(s));
    write("\r  " + padRight(s, 90));
  }
}

void Step(std::string_view name) { write("  " + Dim("•") + " " + std::string(name) + "\n"); }

void StepResult(std::string_view name, std::string_view status, std::string_view note,
                std::chrono::nanoseconds took) {
  std::string mark;
  if (status == "hata") {
    mark = Red("✗");
  } else if (status == "kismi") {
    mark = Yellow("!");
  } else if (status == "atlandi") {
    mark = Yellow("–");
  } else {
    mark = Green("✓");
  }
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(took).count();
  std::string line = "  " + mark + " " + padRight(name, 28) + " " + Dim(std::to_string(secs) + "s");
  if (!note.empty()) line += Dim(" (" + std::string(note) + ")");
  line.push_back('\n');
  write(line);
}

void Code(std::string_view code) {
  Blank();
  Line(Green("  ┌─────────────────────────────────────┐"));
  Line(Green("  │") + "   TARAMA KODUN                      " + Green("│"));
  Line(Green("  │") + std::string(37, ' ') + Green("│"));
  // A 14-character code fills the row; another length moves the border.
  Line(Green("  │") + std::string(8, ' ') + Bold(Green(code)) + std::string(15, ' ') + Green("│"));
  Line(Green("  │") + std::string(37, ' ') + Green("│"));
  Line(Green("  └─────────────────────────────────────┘"));
  Blank();
  Line("  Bu kodu sunucu yetkilisine ver. Başka kimseyle paylaşma.");
}

}  // namespace ostriva::ui
