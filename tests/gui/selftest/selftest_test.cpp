// The self-test report's exact bytes and the monitor peak it measures. The runs themselves are
// checked on the built program (tests/startup/self_test.sh).
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telmir/gui/selftest/selftest.hpp"
#include "telmir/version.hpp"

namespace telmir::selftest {
namespace {

const std::vector<std::string> RUN_CHECKS{"imports",   "icon",      "window",     "FFT",
                                          "DSP",       "recording", "transcript", "output chime",
                                          "languages", "BW",        "NR",         "tuning"};

std::string checks_text() {
    std::string text = "  \"checks\": [\n";
    for (std::size_t i = 0; i < RUN_CHECKS.size(); ++i)
        text += "    \"" + RUN_CHECKS[i] + "\"" + (i + 1 < RUN_CHECKS.size() ? ",\n" : "\n");
    return text + "  ]";
}

// The report's first member: the program's version (the About page's test holds its literal).
std::string opening() {
    return std::string("{\n  \"version\": \"") + VERSION + "\",\n";
}

TEST(SelfTestReport, SuccessHoldsVersionOkPeakAndChecksInOrder) {
    // Peaks as Python's repr writes them: whole numbers with ".0", others shortest.
    const struct {
        double hz;
        const char *text;
    } cases[] = {{700.0, "700.0"}, {554 * 48000.0 / 38000.0, "699.7894736842105"}};
    for (const auto &c : cases) {
        const Report report{true, c.hz, RUN_CHECKS, std::nullopt};
        EXPECT_EQ(report_text(report), opening() + "  \"ok\": true,\n  \"monitor_hz\": " + c.text +
                                           ",\n" + checks_text() + "\n}");
    }
}

TEST(SelfTestReport, FailureHoldsVersionOkAndErrorWithTextAsItIs) {
    const Report report{false,
                        std::nullopt,
                        {},
                        "Self-test failed at step 10: 出力テスト\n"
                        "CheckFailed: Language catalogue is missing: en"};
    EXPECT_EQ(report_text(report),
              opening() + "  \"ok\": false,\n  \"error\": \"Self-test failed at step 10: 出力テスト"
                          "\\nCheckFailed: Language catalogue is missing: en\"\n}");
}

TEST(SelfTestReport, RootLeftBehindAfterSuccessKeepsOkAndAddsError) {
    const Report report{true, 700.5, RUN_CHECKS, "Temporary data root could not be removed"};
    EXPECT_EQ(report_text(report), opening() +
                                       "  \"ok\": true,\n"
                                       "  \"monitor_hz\": 700.5,\n" +
                                       checks_text() +
                                       ",\n  \"error\": \"Temporary data root could not be "
                                       "removed\"\n}");
}

std::vector<float> tone(double hz, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(0.05 * std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
    return out;
}

TEST(SelfTestMonitorPeak, IsTheBinOfTheTone) {
    // 38 000 samples, the first pass's stretch: bins 48000 / 38000 Hz apart; bin 554 lies
    // 0.21 Hz below 700 Hz. 24 000 samples, the third pass's: 2 Hz apart, 700 Hz is bin 350.
    EXPECT_DOUBLE_EQ(*monitor_peak(tone(554 * 48000.0 / 38000.0, 38000)), 554 * 48000.0 / 38000.0);
    EXPECT_DOUBLE_EQ(*monitor_peak(tone(700.0, 24000)), 700.0);
    EXPECT_DOUBLE_EQ(*monitor_peak(tone(700.9, 24000)), 700.0);
}

TEST(SelfTestMonitorPeak, TiesGoToTheLowestFrequencyAndShortOutputHasNone) {
    // Silence: every bin at the floor, so the lowest, 0 Hz, is the peak.
    EXPECT_EQ(monitor_peak(std::vector<float>(4096, 0.0f)), 0.0);
    EXPECT_FALSE(monitor_peak(std::vector<float>(255, 0.1f)).has_value());
}

} // namespace
} // namespace telmir::selftest
