// Typing a plain ASCII line through XTest into a GTK text view of another program on a private X server, under
// the us layout: from opening the key connection until the field holds the line. The figure for the key road
// that needs no spare key code; a change of how keys are looked up or sent must not make it slower.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "common/utf8.hpp"
#include "dictation/typing.hpp"
#include "platform/key_events.hpp"
#include "support/field_window.hpp"
#include "support/xvfb.hpp"

namespace {

const std::string kLine = "Meet me at 10:30 (room B-4), bring the Q3 report & coffee!";

void TypeAnAsciiLineIntoAGtkView(benchmark::State& state) {
  test_support::Xvfb x;
  if (x.display().empty()) {
    state.SkipWithError("no X server could be started");
    return;
  }
  setenv("DISPLAY", x.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  test_support::FieldWindow field(x.display(), {VX_TEXT_FIELD_WINDOW, "view"});
  if (!field.wait_for("ready")) {
    state.SkipWithError("the field did not start");
    return;
  }
  auto keyboard = key_events::make_x11_keyboard();
  for (auto _ : state) {
    state.PauseTiming();
    field.command("clear");
    field.wait_for_text([](const std::string& text) { return text.empty(); }, std::chrono::seconds(10));
    state.ResumeTiming();
    auto opened = keyboard->open();
    typing::type_unicode(*std::get<std::unique_ptr<key_events::Connection>>(opened), kLine);
    opened = std::string();
    const std::string shown = field.wait_for_text([](const std::string& text) { return text.size() >= kLine.size(); },
                                                  std::chrono::seconds(10));
    if (shown != kLine) state.SkipWithError(("the field shows " + shown).c_str());
  }
}
BENCHMARK(TypeAnAsciiLineIntoAGtkView)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
