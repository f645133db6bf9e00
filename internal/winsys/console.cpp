#include "internal/winsys/console.h"

namespace ostriva::winsys {

ConsolePlan PlanConsole(const ConsoleSituation& s, bool openWhenNone) {
  ConsolePlan p;
  // Any handle given means someone wired us up on purpose (a pipe, a file,
  // a test, a job): never pop a window over that.
  p.open = openWhenNone && !s.attached && !s.inGiven && !s.outGiven && !s.errGiven;
  const bool console = s.attached || p.open;
  p.inFromConsole = console && !s.inGiven;
  p.outToConsole = console && !s.outGiven;
  p.errToConsole = console && !s.errGiven;
  return p;
}

}  // namespace ostriva::winsys
