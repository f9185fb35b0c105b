// The processor check: the feature decision from raw CPUID/XCR0 words, the translation probe, and what the
// person sees when a feature is missing.
#include <gtest/gtest.h>

#include "app/cpu_check.hpp"

#include <algorithm>

namespace {

// Feeds made-up register words through decode into first_missing and passes, with a fake process
// runner in place of sysctl, so the outcome never depends on the machine running the tests. Each
// case starts from words that pass and clears one bit. The masks are bit positions in CPUID leaf 1
// ECX, except kAvx2, which belongs to leaf 7 EBX.
constexpr unsigned kFma = 1u << 12, kXsave = 1u << 26, kOsxsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
constexpr unsigned kAvx2 = 1u << 5;
constexpr unsigned kAllLeaf1 = kFma | kXsave | kOsxsave | kAvx | kF16c;

TEST(CpuCheck, FeaturesNeedTheOperatingSystemsAvxState) {
  struct Case {
    cpu_features::Registers registers;
    const char* missing;  // nullptr: passes
  };
  // Each row gives the leaf 1 word, the leaf 7 word and XCR0. In 0x7 bit 2, the YMM state, is set;
  // 0x3 lacks it, so AVX counts as missing although the processor reports it. The all-zero row
  // fixes the order: with everything absent, AVX is named first.
  const Case cases[] = {
      {{kAllLeaf1, kAvx2, 0x7}, nullptr},
      {{kAllLeaf1 & ~kAvx, kAvx2, 0x7}, "AVX"},
      {{kAllLeaf1, 0, 0x7}, "AVX2"},
      {{kAllLeaf1 & ~kFma, kAvx2, 0x7}, "FMA"},
      {{kAllLeaf1 & ~kF16c, kAvx2, 0x7}, "F16C"},
      {{kAllLeaf1, kAvx2, 0x3}, "AVX"},               // YMM state not enabled by the system
      {{kAllLeaf1 & ~kOsxsave, kAvx2, 0x7}, "AVX"},   // OSXSAVE off
      {{kAllLeaf1 & ~kXsave, kAvx2, 0x7}, "AVX"},     // no XSAVE
      {{0, 0, 0}, "AVX"},
  };
  for (const auto& c : cases) {
    auto missing = cpu_check::first_missing(cpu_features::decode(c.registers));
    if (c.missing) {
      // An empty result becomes "none" and fails the comparison, instead of being dereferenced.
      EXPECT_EQ(missing.value_or("none"), c.missing);
    } else {
      EXPECT_FALSE(missing) << *missing;
    }
  }
}

TEST(CpuCheck, TranslationProbe) {
  struct Case {
    bool started;
    const char* out;
    bool translated;
  };
  // Surrounding whitespace is ignored, but the rest must be exactly "1": "11" is refused, and so
  // is "1" from a process that did not start.
  const Case cases[] = {{true, "1\n", true},  {true, " 1 ", true}, {true, "0", false},
                        {true, "", false},     {false, "1", false}, {true, "11", false}};
  for (const auto& c : cases) {
    process_runner::FakeRunner runner;
    runner.answer("/usr/sbin/sysctl", {c.started, 0, c.out, ""});
    EXPECT_EQ(cpu_check::running_under_rosetta(runner), c.translated) << c.out;
    // Fatal on failure, since the next line indexes calls[0].
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].args, (std::vector<std::string>{"-n", "sysctl.proc_translated"}));
  }
}

TEST(CpuCheck, AllFeaturesPresentStartsNothing) {
  process_runner::FakeRunner runner;
  int dialogs = 0;
  testing::internal::CaptureStderr();
  bool ok = cpu_check::passes(cpu_features::decode({kAllLeaf1, kAvx2, 0x7}), runner, [&](auto&) { ++dialogs; });
  EXPECT_TRUE(ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(runner.calls.empty());
  EXPECT_EQ(dialogs, 0);
}

TEST(CpuCheck, AMissingFeatureExplainsOnStandardErrorAndInTheDialog) {
  for (bool translated : {false, true}) {
    process_runner::FakeRunner runner;
    runner.answer("/usr/sbin/sysctl", {true, 0, translated ? "1\n" : "", ""});
    std::vector<std::string> shown;
    testing::internal::CaptureStderr();
    bool ok = cpu_check::passes(cpu_features::decode({kAllLeaf1, 0, 0x7}), runner,
                                [&](const std::string& m) { shown.push_back(m); });
    // Ends the capture before any assertion can leave the test.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    std::string message = translated ? cpu_check::kTranslatedMessage : cpu_check::kProcessorMessage;
    ASSERT_EQ(shown, std::vector<std::string>{message});
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 4);  // three paragraphs, no final line feed
    std::string line = message;
    // A blank line between paragraphs is two line feeds, hence the two spaces in "computer.  Its
    // speech" below.
    std::replace(line.begin(), line.end(), '\n', ' ');
    EXPECT_EQ(err, "[cpu] " + line + "\n");
    // Only the untranslated round requires the phrase: err begins with "[cpu]", so find cannot
    // return 0.
    EXPECT_NE(err.find("computer.  Its speech"), translated ? 0u : std::string::npos);
  }
}

}  // namespace
