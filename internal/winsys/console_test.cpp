#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/winsys/console.h"

namespace ostriva::winsys {
namespace {

// What Windows hands a windowed program in each way a player or a caller
// starts it, and what the console mode and the other users of the console
// (the version line, the usage message) must make of it.
TEST(PlanConsole, WhatWindowsGivesAWindowedProgram) {
  struct Case {
    std::string how;
    ConsoleSituation s;  // in, out, err given; attached to the parent's console
    ConsolePlan mode;    // the console mode (AttachOrOpenConsole)
    ConsolePlan other;   // everyone else (AttachConsole)
  };
  const ConsolePlan none{};
  const ConsolePlan all{false, true, true, true};
  const std::vector<Case> cases = {
      {"typed into cmd or PowerShell: no handles, the parent's console takes us in",
       {false, false, false, true},
       all,
       all},
      {"double-click in Explorer or a shortcut with --konsol: no console, no handles",
       {false, false, false, false},
       {true, true, true, true},
       none},
      {"elevated copy through the consent prompt: no console, no handles",
       {false, false, false, false},
       {true, true, true, true},
       none},
      {"typed into cmd with output to a file: the file stays, answers come from the console",
       {false, true, false, true},
       {false, true, false, true},
       {false, true, false, true}},
      {"typed into cmd with everything redirected", {true, true, true, true}, none, none},
      {"piped by a test or a job without a console: nothing opened, nothing led",
       {true, true, true, false},
       none,
       none},
      {"output to a file from a job without a console, no input: no window over a job",
       {false, true, false, false},
       none,
       none},
      {"only input given, no console: someone wired us up, no window either",
       {true, false, false, false},
       none,
       none},
      {"only the error stream given, no console", {false, false, true, false}, none, none},
      {"input piped into cmd: the answers come from the pipe, the text goes to the console",
       {true, false, false, true},
       {false, false, true, true},
       {false, false, true, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlanConsole(c.s, true), c.mode) << c.how;
    EXPECT_EQ(PlanConsole(c.s, false), c.other) << c.how;
  }
}

}  // namespace
}  // namespace ostriva::winsys
