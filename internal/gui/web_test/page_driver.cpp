// Moves the real UI server through the stages of a window-mode run, one
// step per line of standard input, so that the browser tests decide what the
// page shows and when.
//
// It starts a UI (without the heartbeat watch: the test closes it) and
// prints {"url": ...}. Then every input line is a JSON object
// {"op": NAME, "args": [...]} naming one of the UI's operations with its
// arguments in order, and every line is answered with one JSON line once the
// operation has taken effect:
//
//   Stage, Info, Fail, Code, SetAdmin, SetOffline, Plan, StepStart
//                                 the setters of the same name
//   StepDone name status note seconds    the elapsed time in (fractional) seconds
//   Progress files seconds budget        likewise
//   SetTest {dosya, islem, program, calistirma, surucu, sure_sn, bulgu_sayi}
//   Wait [choices]                       answers {"eylem": the action}
//   Close                                closes the UI
//   Redirect                             starts a second UI, sends the page
//                                        there and answers {"url": its address};
//                                        later lines act on the second UI
//
// Other lines are answered {"error": ...}. The program ends at the end of
// its input.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/gui/gui.h"

namespace {

using Json = nlohmann::json;
using ostriva::gui::UI;

constexpr const char* kVersion = "0.1.0";

std::unique_ptr<UI> start() {
  auto made = UI::New(kVersion, false);
  if (!made.ok()) {
    std::cerr << "page_driver: " << made.error().text() << "\n";
    std::exit(1);
  }
  return std::move(made).value();
}

std::chrono::nanoseconds seconds(const Json& v) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(v.get<double>()));
}

void reply(const Json& j) {
  std::cout << j.dump() << std::endl;  // flushed: the test waits for it
}

// Runs one operation on `ui`; gives the answer line.
Json perform(std::vector<std::unique_ptr<UI>>& uis, const Json& line) {
  UI& ui = *uis.back();
  const std::string op = line.at("op").get<std::string>();
  const Json args = line.value("args", Json::array());
  auto text = [&](std::size_t i) { return args.at(i).get<std::string>(); };

  if (op == "Stage") {
    ui.Stage(text(0));
  } else if (op == "Info") {
    ui.Info(text(0), text(1), text(2));
  } else if (op == "Fail") {
    ui.Fail(text(0), text(1), text(2));
  } else if (op == "Code") {
    ui.Code(text(0), text(1));
  } else if (op == "SetAdmin") {
    ui.SetAdmin(args.at(0).get<bool>());
  } else if (op == "SetOffline") {
    ui.SetOffline(args.at(0).get<bool>());
  } else if (op == "SetTest") {
    const Json& s = args.at(0);
    ostriva::gui::Summary sum;
    sum.Dosya = s.at("dosya").get<std::int64_t>();
    sum.Islem = s.at("islem").get<std::int64_t>();
    sum.Program = s.at("program").get<std::int64_t>();
    sum.Calistirma = s.at("calistirma").get<std::int64_t>();
    sum.Surucu = s.at("surucu").get<std::int64_t>();
    sum.SureSn = s.at("sure_sn").get<std::int64_t>();
    sum.BulguSayi = s.value("bulgu_sayi", std::int64_t{0});
    ui.SetTest(sum);
  } else if (op == "Plan") {
    ui.Plan(args.at(0).get<std::vector<std::string>>());
  } else if (op == "StepStart") {
    ui.StepStart(text(0));
  } else if (op == "StepDone") {
    ui.StepDone(text(0), text(1), text(2), seconds(args.at(3)));
  } else if (op == "Progress") {
    ui.Progress(args.at(0).get<std::int64_t>(), seconds(args.at(1)),
                args.at(2).get<std::int64_t>());
  } else if (op == "Wait") {
    return Json::object({{"eylem", ui.Wait(args.at(0).get<std::vector<std::string>>())}});
  } else if (op == "Close") {
    ui.Close();
  } else if (op == "Redirect") {
    uis.push_back(start());
    ui.Redirect(uis.back()->URL());
    return Json::object({{"url", uis.back()->URL()}});
  } else {
    return Json::object({{"error", "unknown operation " + op}});
  }
  return Json::object({{"ok", true}});
}

}  // namespace

int main() {
  std::vector<std::unique_ptr<UI>> uis;
  uis.push_back(start());
  reply(Json::object({{"url", uis.back()->URL()}}));
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    try {
      reply(perform(uis, Json::parse(line)));
    } catch (const std::exception& e) {
      reply(Json::object({{"error", e.what()}}));
    }
  }
  return 0;
}
