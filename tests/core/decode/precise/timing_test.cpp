#include "telmir/core/decode/precise/timing.hpp"

#include "tests/core/decode/precise/key_pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Rough lengths (seconds) of a text keyed at `dot`, each off by up to +-15 %.
void rough_lengths(const std::string &text, double dot, std::vector<double> &marks,
                   std::vector<double> &gaps) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> wobble(0.85, 1.15);
    const auto intervals = telmir::test::machine_marks(text, dot, 0.0);
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        marks.push_back((intervals[i].second - intervals[i].first) * wobble(rng));
        if (i + 1 < intervals.size()) {
            gaps.push_back((intervals[i + 1].first - intervals[i].second) * wobble(rng));
        }
    }
}

TEST(TimingModel, FitsTheDotUnitNotAMultiple) {
    struct Case {
        const char *text;
        double dot_s;
    };
    // "VVV VVV" is three dots and a dash per letter: a dot three times too long fits its
    // dashes and character gaps, one three times too short its dots.
    for (const Case c : {Case{"VVV VVV DE SAQ", 0.086}, Case{"CQ CQ DE SAQ", 0.048},
                         Case{"PARIS PARIS", 0.15}, Case{"EISH 5 TMO0", 0.06}}) {
        std::vector<double> marks;
        std::vector<double> gaps;
        rough_lengths(c.text, c.dot_s, marks, gaps);
        telmir::TimingModel model(telmir::StepRing::STEP_S);
        EXPECT_NEAR(model.fit_dot(marks, gaps) / c.dot_s, 1.0, 0.06) << c.text;
    }
    telmir::TimingModel model(telmir::StepRing::STEP_S);
    EXPECT_EQ(model.fit_dot(std::vector<double>{0.1, 0.3}, std::vector<double>{0.1}), 0.0);
}

TEST(TimingModel, ReadsLengthsAsTheirKinds) {
    telmir::TimingModel model(telmir::StepRing::STEP_S);
    model.reset(0.08); // 10 steps
    using telmir::Element;
    EXPECT_EQ(model.mark_kind(10), Element::Dot);
    EXPECT_EQ(model.mark_kind(30), Element::Dash);
    EXPECT_EQ(model.mark_kind(model.max_mark() + 1), Element::LongMark);
    EXPECT_EQ(model.gap_kind(10), Element::ElementGap);
    EXPECT_EQ(model.gap_kind(30), Element::CharGap);
    EXPECT_EQ(model.gap_kind(70), Element::WordGap);
    EXPECT_EQ(model.gap_kind(500), Element::WordGap);
    EXPECT_GT(model.mark_log(10), model.mark_log(20));
    EXPECT_GE(model.char_gap_sure(), 20);
    EXPECT_LE(model.char_gap_sure(), 30);
}

// The lengths the timing learns from were chosen by a decoder that its own timing pulls
// towards the means, so they can agree to the step. Learnt so, a dot two steps (a fifth of a
// unit) long must stay a likely dot and a gap two steps short a likely element gap: a hand
// spreads its elements that much.
TEST(TimingModel, LearnsNoSpreadNarrowerThanATenthOfTheUnit) {
    telmir::TimingModel model(telmir::StepRing::STEP_S);
    model.reset(0.08); // 10 steps
    using telmir::Element;
    for (int i = 0; i < 400; ++i) {
        model.learn({.start = 0, .length = 10, .kind = Element::Dot});
        model.learn({.start = 0, .length = 10, .kind = Element::ElementGap});
        model.learn({.start = 0, .length = 30, .kind = Element::Dash});
        model.learn({.start = 0, .length = 30, .kind = Element::CharGap});
    }
    const auto &k = model.kinds();
    // A normal spread of a tenth of the unit (one step) costs 0.5 (2 / 1)^2 = 2 nats here.
    EXPECT_LE(k.dot[10] - k.dot[12], 2.05F);
    EXPECT_LE(k.element[10] - k.element[8], 2.05F);
    EXPECT_GE(k.dot_steps, 13);
}

} // namespace

// Letter and word spaces are learnt from what the sender does: a slow hand or a Farnsworth
// sender stretches the letter spaces up to a nominal word space and beyond, a beacon's keyer
// to four or five units. Taught one by one as the kind their length read as, every stretched
// letter space taught only the word space, and every letter ended a word at +20 dB.
TEST(TimingModel, LearnsTheSendersOwnLetterAndWordSpaces) {
    struct Case {
        double letter_units;
        double word_units;
    };
    using telmir::Element;
    for (const Case c :
         {Case{3.0, 7.0}, Case{4.6, 10.4}, Case{7.5, 15.0}, Case{7.5, 21.0}, Case{2.5, 6.0}}) {
        SCOPED_TRACE(c.letter_units);
        telmir::TimingModel model(telmir::StepRing::STEP_S);
        model.reset(0.08); // 10 steps
        std::mt19937_64 rng(3);
        std::uniform_real_distribution<double> wobble(0.93, 1.07);
        // Words of four letters: three letter spaces to a word space, with marks between.
        for (int i = 0; i < 60; ++i) {
            const double units = i % 4 == 3 ? c.word_units : c.letter_units;
            const int steps = static_cast<int>(std::lround(10.0 * units * wobble(rng)));
            model.learn({.start = 0, .length = 10, .kind = Element::Dot});
            model.learn({.start = 0, .length = 10, .kind = Element::ElementGap});
            model.learn({.start = 0, .length = steps, .kind = Element::CharGap});
        }
        const auto steps = [](double units) { return static_cast<int>(std::lround(10.0 * units)); };
        EXPECT_EQ(model.gap_kind(steps(c.letter_units)), Element::CharGap);
        EXPECT_EQ(model.gap_kind(steps(1.07 * c.letter_units)), Element::CharGap);
        EXPECT_EQ(model.gap_kind(steps(c.word_units)), Element::WordGap);
        EXPECT_EQ(model.gap_kind(steps(0.93 * c.word_units)), Element::WordGap);
        EXPECT_EQ(model.gap_kind(10), Element::ElementGap);
    }
}
