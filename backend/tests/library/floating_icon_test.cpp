// The floating icon's settings: buttons cleaned and arranged, the value rules, the window sizes, the own picture's
// checks and storage, the layout that keeps the bottom edge on the monitor, and concurrent writers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "library/floating_icon.hpp"
#include "library/overlay_actions.hpp"
#include "library/overlay_look.hpp"
#include "library/floating_fixture.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using settings::AppSettings;

// Each test gets a fresh data folder and a fresh memory shell, so no stored setting or picture
// carries over to the next. The helpers unpack the two-sided outcome of the setters: ok expects
// the payload and failure expects the sentence.
class FloatingIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override comes before the shell starts, so work done from then on already finds the
    // temporary folder.
    data_folder::set_data_dir_override(dir.path());
    shell.start();
  }
  void TearDown() override { shell.stop(); }

  // An update that succeeds returns nullopt. ASSERT leaves only this helper, so a failed write is
  // reported but the calling test runs on.
  void change(const std::function<void(AppSettings&)>& edit) { ASSERT_EQ(settings::update(edit), std::nullopt); }
  // An unexpected failure is reported with its sentence and the caller gets an empty value, so the
  // comparisons that follow may fail as well.
  vx::json ok(floating_icon::Outcome<vx::ordered_json> outcome) {
    if (auto* failure = std::get_if<std::string>(&outcome)) ADD_FAILURE() << *failure;
    auto* payload = std::get_if<vx::ordered_json>(&outcome);
    return payload ? vx::json(*payload) : vx::json();
  }
  std::string failure(floating_icon::Outcome<vx::ordered_json> outcome) {
    auto* sentence = std::get_if<std::string>(&outcome);
    return sentence ? *sentence : "(no failure)";
  }
  std::vector<std::string> ids(const vx::json& list) {
    std::vector<std::string> out;
    for (const auto& row : list) out.push_back(row["id"]);
    return out;
  }
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    auto path = dir / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is handed out. Binary mode keeps line ends in the picture bytes as they are.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Declared before the shell, the folder is destroyed after it.
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
};

// Builds only the head of a PNG: signature, chunk length, chunk name, width and height, 24 bytes
// in all, then zeros up to the wanted total. No picture data follows, so it suits checks that stop
// at the header.
std::string png(std::uint32_t width, std::uint32_t height, std::size_t total = 33) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // The explicit length is needed because the literal begins with zero bytes, which would
  // otherwise end the string at once.
  bytes += std::string("\0\0\0\x0d", 4) + "IHDR";
  // PNG stores numbers with the highest byte first, so 2049 becomes 00 00 08 01.
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((v >> shift) & 0xff);
  // The larger of the two sizes is taken, so a small total cannot cut the header; a test that
  // wants a short file cuts it itself.
  bytes.resize(std::max(total, bytes.size()), '\0');
  return bytes;
}

TEST_F(FloatingIcon, ButtonsAreCleanedArrangedAndShownByFeature) {
  auto payload = ok(floating_icon::set_overlay_actions(shell, {"prompts", "prompts", "nonsense", "mic"},
                                                       {"mic", "scratchpad"}));
  auto stored = settings::load_settings();
  // The repeated and the unknown id are dropped. "mic" was given both as ordered and as hidden,
  // and the order wins, so only "scratchpad" stays hidden.
  EXPECT_EQ(stored.overlay_order, (std::vector<std::string>{"prompts", "mic"}));
  EXPECT_EQ(stored.overlay_hidden, (std::vector<std::string>{"scratchpad"}));
  // Buttons the stored order does not name follow the ordered ones, so the catalogue lists all
  // six, hidden ones included.
  EXPECT_EQ(ids(payload["catalogue"]),
            (std::vector<std::string>{"prompts", "mic", "scratchpad", "keepawake", "addtask", "assistant"}));
  EXPECT_EQ(payload["catalogue"][1]["on"], true);
  EXPECT_EQ(payload["catalogue"][2]["on"], false);
  EXPECT_EQ(payload["is_default"], false);

  // Tasks and the assistant off: their buttons stay in the catalogue, unavailable, and leave the shown list.
  ok(floating_icon::set_overlay_actions(shell, {}, {}));
  // Only tasks need switching off, since the assistant is already off in fresh settings.
  change([](AppSettings& s) { s.tasks_enabled = false; });
  payload = overlay_actions::overlay_actions_payload();
  EXPECT_EQ(ids(payload["shown"]), (std::vector<std::string>{"mic", "scratchpad", "prompts", "keepawake"}));
  EXPECT_EQ(payload["catalogue"][4]["available"], false);
  // The arrangement still counts as the default: a feature being off changes what is shown, not
  // the stored lists.
  EXPECT_EQ(payload["is_default"], true);

  ok(floating_icon::set_overlay_actions(shell, {}, {"scratchpad", "prompts", "keepawake", "addtask", "assistant"}));
  payload = overlay_actions::overlay_actions_payload();
  EXPECT_EQ(ids(payload["shown"]), (std::vector<std::string>{"mic"}));
  // A single button takes 46 points, which at the default scale of 0.7 makes 32.2.
  EXPECT_NEAR(payload["cluster_width"].get<double>(), 46 * 0.7, 1e-9);
  EXPECT_EQ(overlay_actions::label_for("nope"), "nope");
  EXPECT_EQ(overlay_look::progress_label("nope"), "Off");
}

TEST_F(FloatingIcon, ValueRulesAndWindowSizes) {
  // Both rules round to hundredths and then keep to a range: 0.5 to 2 for the scale, 0.3 to 1 for
  // the opacity. A value that is not finite becomes 0.7 instead of the nearest bound, even for
  // minus infinity. 1.005 gives 1 because, as a double, it lies just under the halfway point.
  struct Rule {
    double given, scale, opacity;
  } rules[] = {{0.333, 0.5, 0.33}, {7, 2, 1}, {1.115, 1.12, 1}, {1.005, 1, 1}, {0.1, 0.5, 0.3},
               {std::numeric_limits<double>::quiet_NaN(), 0.7, 0.7}, {-std::numeric_limits<double>::infinity(), 0.7, 0.7}};
  for (const auto& r : rules) {
    SCOPED_TRACE(r.given);
    EXPECT_EQ(overlay_look::scale_rule(r.given), r.scale);
    EXPECT_EQ(overlay_look::opacity_rule(r.given), r.opacity);
  }

  // The height is 126 points times the icon's scale but never less than 126: 1.5 gives 189 and 2
  // gives 252, while 0.7 and 1 both give 126. A sixth button at the default tray scale widens the
  // window by 28, from 156.2 to 184.2.
  struct Sizes {
    const char* name;
    std::function<void(AppSettings&)> edit;
    double width, height;
  } sizes[] = {
      {"defaults", [](AppSettings&) {}, 156.2, 126},
      {"all six", [](AppSettings& s) { s.assistant_enabled = true; }, 184.2, 126},
      {"ring", [](AppSettings& s) { s.overlay_progress = "ring"; }, 240, 126},
      {"pace with tasks off", [](AppSettings& s) { s.overlay_progress = "pace"; s.tasks_enabled = false; }, 140, 126},
      {"mic alone at 1", [](AppSettings& s) {
         s.overlay_scale = s.overlay_tray_scale = 1;
         s.overlay_hidden = {"scratchpad", "prompts", "keepawake", "addtask", "assistant"};
       }, 152, 126},
      {"twice, six, progress", [](AppSettings& s) {
         s.overlay_scale = s.overlay_tray_scale = 2;
         s.assistant_enabled = true;
         s.overlay_progress = "ring";
       }, 516, 252},
      {"1.5 and 0.5, three", [](AppSettings& s) {
         s.overlay_scale = 1.5;
         s.overlay_tray_scale = 0.5;
         s.overlay_hidden = {"keepawake", "addtask", "scratchpad"};
       }, 144, 189},
      {"broken scale", [](AppSettings& s) { s.overlay_scale = std::numeric_limits<double>::quiet_NaN(); }, 156.2, 126},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.name);
    // Each row edits fresh defaults in memory, so neither the stored settings nor the row before
    // it can affect the size.
    AppSettings s;
    c.edit(s);
    auto size = overlay_actions::window_size(s);
    EXPECT_NEAR(size.width, c.width, 1e-9);
    EXPECT_NEAR(size.height, c.height, 1e-9);
  }

  // Choices are matched by exact case: "ring" is valid and "Ring" is not.
  EXPECT_EQ(failure(floating_icon::set_overlay_progress(shell, "Ring")), "That is not one of the choices.");
  EXPECT_EQ(failure(floating_icon::set_overlay_look(shell, "custom")), "That look is not available.");
  auto payload = ok(floating_icon::set_overlay_opacity(shell, 0.1));
  EXPECT_EQ(payload["opacity"], 0.3);
  // The opacity does not move the window: the event goes out without a layout.
  EXPECT_EQ(shell.events().back().name, "overlay-actions");
  // A look stored as "custom" without its picture reads as the default look.
  change([](AppSettings& s) {
    // This write bypasses the setter, which refused "custom" above. It also moves the opacity back
    // from 0.3 to 0.7 before look_is_default is read.
    s.overlay_look = "custom";
    s.overlay_opacity = 0.7;
  });
  payload = overlay_actions::overlay_actions_payload();
  EXPECT_EQ(payload["look"], "inspect");
  EXPECT_EQ(payload["look_is_default"], true);
}

TEST_F(FloatingIcon, PicturesAreCheckedBeforeTheyAreKept) {
  const std::string script = "That SVG contains a script or an embedded page. Export it again as a plain picture.";
  const std::string not_picture = "That file is not a PNG or an SVG.";
  const std::string damaged = "That PNG is damaged. Try saving it again.";
  // Limits are inclusive: 1048576 bytes and 2048 pixels pass. One byte more is reported as 1025 KB
  // because the size is rounded up. The short PNG is cut at 20 bytes, after the width and before
  // the height.
  struct Case {
    const char* name;
    std::string bytes;
    std::string answer;  // empty: kept
  } cases[] = {
      {"largest PNG", png(2048, 2048, 1048576), ""},
      {"one byte too many", png(10, 10, 1048577), "That picture is 1025 KB. Choose one under 1024 KB."},
      {"too wide", png(2049, 10), "That picture is 2049 by 10 pixels. Choose one no larger than 2048 by 2048."},
      {"short PNG", png(10, 10).substr(0, 20), damaged},
      {"zero width", png(0, 10), damaged},
      {"JPEG", "\xff\xd8\xff\xe0\x00\x10JFIF", not_picture},
      {"text", "just words", not_picture},
      {"BOM and capitals", "\xEF\xBB\xBF\xEF\xBB\xBF<SVG viewBox='0 0 1 1'></SVG>", ""},
      {"script", "<svg><script>1</script></svg>", script},
      {"foreign object", "<svg><foreignObject/></svg>", script},
      {"javascript link", "<svg><a href='JavaScript:x'/></svg>", script},
      {"entity", "<!ENTITY x 'y'><svg/>", script},
      {"spaced handler", "<svg onload = \"x()\"></svg>", script},
      {"handler after a slash", "<svg/onload=alert(1)>", script},
      {"data attribute", "<svg data-onload=\"x\"></svg>", ""},
      {"word on", "<svg><text>on top</text></svg>", ""},
  };
  // The markup rows show where the handler search draws its line. A name starting with "on" counts
  // after a space or a slash, even with spaces before the equals sign. It does not count after the
  // hyphen of data-onload, nor as a plain word without an equals sign.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = overlay_look::check_icon(c.bytes);
    if (c.answer.empty()) {
      EXPECT_TRUE(std::holds_alternative<overlay_look::Kind>(checked));
    } else {
      // ASSERT is needed here, as std::get would throw if the picture had been accepted.
      ASSERT_TRUE(std::holds_alternative<std::string>(checked));
      EXPECT_EQ(std::get<std::string>(checked), c.answer);
    }
  }
  EXPECT_EQ(overlay_look::data_url(overlay_look::Kind::Svg, "<svg/>"), "data:image/svg+xml;base64,PHN2Zy8+");
}

TEST_F(FloatingIcon, AStoredPictureReplacesTheOtherKindAndRemovalKeepsTheLook) {
  EXPECT_EQ(failure(floating_icon::set_overlay_custom_icon(shell, dir.path())), "That is not a file.");
  // Only the start of the sentence is compared, because the reason after it depends on the system.
  // rfind with position 0 looks nowhere but at the beginning.
  EXPECT_EQ(failure(floating_icon::set_overlay_custom_icon(shell, dir / "missing.png")).rfind("Could not read that file, because ", 0), 0u);

  auto payload = ok(floating_icon::set_overlay_custom_icon(shell, file("a.png", png(16, 16))));
  EXPECT_EQ(payload["look"], "custom");
  EXPECT_EQ(payload["custom"], (vx::json{{"present", true}, {"ext", "png"}, {"rev", 1}}));
  payload = ok(floating_icon::set_overlay_custom_icon(shell, file("b.svg", "<svg></svg>")));
  // The revision goes up with each stored picture, whatever its kind, and the removal further down
  // leaves it at 2.
  EXPECT_EQ(payload["custom"], (vx::json{{"present", true}, {"ext", "svg"}, {"rev", 2}}));
  auto folder = overlay_look::overlay_icon_dir_path();
  EXPECT_FALSE(std::filesystem::exists(folder / "icon.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "icon.svg"));
  EXPECT_EQ(floating_icon::get_overlay_custom_icon(), overlay_look::data_url(overlay_look::Kind::Svg, "<svg></svg>"));

  // Edited on disk into something the check refuses: no picture for the pages.
  std::ofstream(folder / "icon.svg") << "<svg onclick='x'></svg>";
  // The file is checked again when it is read, so passing the check once, at storing time, is not
  // enough.
  EXPECT_EQ(floating_icon::get_overlay_custom_icon(), std::nullopt);

  // Another look is chosen while the picture still exists, so the removal has a look other than
  // "custom" to leave alone.
  ok(floating_icon::set_overlay_look(shell, "paper"));
  payload = ok(floating_icon::remove_overlay_custom_icon(shell));
  EXPECT_EQ(payload["look"], "paper");
  EXPECT_EQ(payload["custom"], (vx::json{{"present", false}, {"ext", ""}, {"rev", 2}}));
  EXPECT_EQ(failure(floating_icon::set_overlay_look(shell, "custom")), "That look is not available.");
}

TEST_F(FloatingIcon, TheSizeRuleAppliesToWhatWasReadNotToTheMetadata) {
  auto path = file("big.png", png(10, 10, 3 * 1048576));
  EXPECT_EQ(failure(floating_icon::set_overlay_custom_icon(shell, path)),
            "That picture is 3072 KB. Choose one under 1024 KB.");
  // A regular file whose metadata says 0 bytes is still read and judged by its bytes.
  ASSERT_EQ(std::filesystem::file_size("/proc/self/status"), 0u);
  EXPECT_EQ(failure(floating_icon::set_overlay_custom_icon(shell, "/proc/self/status")),
            "That file is not a PNG or an SVG.");
}

TEST_F(FloatingIcon, TheLayoutKeepsTheBottomEdgeAndTheMonitor) {
  // Scale 2 monitor 2880 × 1800 at the origin; a second one to the right at scale 1.
  shell.set_monitor_frames({{0, 0, 2880, 1800, 2}, {2880, 0, 1920, 1080, 1}});
  // Sizes are in points and places in physical pixels, so at scale 2 the 126 points cover 252
  // pixels and 1548 + 252 = 1800.
  floating_fixture::add_window(shell, "overlay", {156.2, 126}, {1000, 1548});  // bottom edge at 1800
  change([](AppSettings& s) { s.overlay_scale = 2; });  // 126 × 2 = 252 points high, 140 × 2 = 280 wide
  floating_icon::apply_overlay_layout_with(shell, true);
  auto w = shell.window("overlay");
  EXPECT_EQ(w->size, (window_shell::Size{280, 252}));
  // Same centre line, same bottom edge: the icon grows upwards.
  EXPECT_EQ(w->position.x, int(1000 + (156.2 * 2 - 280 * 2) / 2));
  EXPECT_EQ(w->position.y, 1800 - 252 * 2);
  auto saved = settings::load_settings();
  EXPECT_NEAR(*saved.overlay_x, 1000 + (156.2 * 2 - 280 * 2) / 2, 1e-6);
  EXPECT_EQ(*saved.overlay_y, 1800 - 252 * 2);
  EXPECT_EQ(shell.events().back().name, "overlay-actions");

  // Shrinking keeps the bottom edge too; near the right edge the window stays on its monitor.
  shell.on_main([&] { shell.set_window_position("overlay", {2800, 1296}); });
  change([](AppSettings& s) { s.overlay_scale = 0.7; });
  floating_icon::apply_overlay_layout_with(shell, false);
  w = shell.window("overlay");
  EXPECT_EQ(w->position.y, 1296 + 252 * 2 - 126 * 2);
  // Keeping the centre line would put the left edge at 2923.8, on the other monitor. It is pulled
  // back to 2880 - 312.4 = 2567.6, so the right edge meets the border between the two.
  EXPECT_EQ(w->position.x, int(2880 - 156.2 * 2));
  // Not saved this time: a restore re-lays the icon out without storing a place.
  EXPECT_NEAR(*settings::load_settings().overlay_x, *saved.overlay_x, 1e-9);
}

// The threads change different fields of the same settings. If either one read them all and wrote
// them back without excluding the other, it could restore an old value of the other's field.
TEST_F(FloatingIcon, SliderCommitsAndPlaceSavesFromTwoThreadsBothStay) {
  floating_fixture::add_window(shell, "overlay", {156.2, 126}, {100, 100});
  std::thread slider([&] {
    for (int i = 1; i <= 40; ++i) floating_icon::set_overlay_opacity(shell, 0.3 + i * 0.01);
  });
  std::thread drag([&] {
    for (int i = 1; i <= 40; ++i) floating_icon::save_overlay_position(10 * i, 20 * i);
  });
  slider.join();
  drag.join();
  auto s = settings::load_settings();
  // The last commit is 0.3 + 40 × 0.01 = 0.7 and the last place is 400, 800. Each thread writes
  // its own field in order, so these must be the final values however the two interleave.
  EXPECT_NEAR(s.overlay_opacity, 0.7, 1e-9);
  EXPECT_EQ(s.overlay_x, 400);
  EXPECT_EQ(s.overlay_y, 800);
}

}  // namespace
