#include "main/drivers.h"

#include <cstdlib>

#include "internal/winsys/console.h"
#include "internal/winsys/process.h"

namespace ostriva {
namespace {

[[noreturn]] void notBuilt(const char* mode) {
  winsys::AttachConsole();
  winsys::WriteStderr(std::string("Ostriva: ") + mode +
                      " bu sürümde henüz yok; şimdilik yalnızca --bilgi çalışıyor. "
                      "Tarama yapılmadı.\n");
  std::exit(1);
}

}  // namespace

// The window front end is not built yet: say so plainly instead of
// pretending to scan. The console front end lives in console.cpp.
void guiMain(std::string, options) { notBuilt("pencere modu"); }

}  // namespace ostriva
