// The console mode's text interface: colour wrappers, line writers, the
// banner, the consent screen, the two questions, the waiting prompt, the
// progress line, the per-step lines and the boxed scan code. The wording is
// what the player reads and is kept byte for byte.
//
// Everything goes to one output and comes from one input, both process-wide
// and replaceable (the tests put strings in their place). All calls come from
// one thread at a time; nothing here locks.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ostriva::ui {

// ANSI colour on or off. On when the program starts; the console driver sets
// it once before the first output and nothing here changes it.
extern bool Color;

// Wraps `s` in the SGR code `code` when Color is on; unchanged when off.
std::string c(std::string_view code, std::string_view s);
std::string Red(std::string_view s);
std::string Green(std::string_view s);
std::string Yellow(std::string_view s);
std::string Dim(std::string_view s);
std::string Bold(std::string_view s);

// Where the output goes. Write errors are ignored, so a writer returns nothing.
using Writer = std::function<void(std::string_view)>;
// Reads up to `n` bytes into `buf`; 0 means end of input or a read error.
using Source = std::function<std::size_t(char* buf, std::size_t n)>;

// Replace the output (standard output when empty) and the input (standard
// input when empty). Replacing the input drops the shared line reader and
// whatever it had buffered.
void SetOutput(Writer w);
void SetInput(Source s);

void Line(std::string_view s);
#if defined(__GNUC__)
__attribute__((format(gnu_printf, 1, 2)))
#endif
void Linef(const char* format, ...);
void Blank();

void Banner(std::string_view version);

// Writes the prompt, reads one line (everything up to end of input when no
// line feed comes) and returns it without surrounding white space.
std::string ask(std::string_view prompt);

bool Consent();
bool AskSend();
// Waits for a line; an empty message shows the default prompt.
void Pause(std::string_view message);

// Rewrites the current line; no line end follows.
void Progress(std::string_view s);
void Step(std::string_view name);
void StepResult(std::string_view name, std::string_view status, std::string_view note,
                std::chrono::nanoseconds took);
void Code(std::string_view code);

}  // namespace ostriva::ui
