// Butterworth designs and the section cascade against SciPy (scipy.signal.butter, sosfreqz,
// sosfilt). Reference data: tests/fixtures/filters/designs.json, made by
// tests/fixtures/scripts/make_filter_fixtures.py.
#include "telmir/core/dsp/filter_design.hpp"
#include "tests/support/json_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace telmir {
namespace {

using Complex = std::complex<double>;
using nlohmann::json;

json load_fixture(const std::string &name) {
    return test::load_json_fixture("filters/" + name);
}

// Parsed once, on the first call, and kept for the rest of the run, so the tests share one copy
// and references into it stay valid.
const json &designs() {
    static const json fixture = load_fixture("designs.json");
    return fixture;
}

std::vector<Complex> complex_list(const json &values) {
    std::vector<Complex> out;
    for (const auto &v : values) {
        out.emplace_back(v[0].get<double>(), v[1].get<double>());
    }
    return out;
}

// A bandpass needs two entries in edges_hz, lower edge first; anything else is built as a lowpass
// from the first entry alone.
std::vector<Biquad> design_of(const json &d, double rate) {
    const auto edges = d["edges_hz"].get<std::vector<double>>();
    const int order = d["order"].get<int>();
    if (d["type"] == "bandpass") {
        return butterworth_bandpass(order, edges[0], edges[1], rate);
    }
    return butterworth_lowpass(order, edges[0], rate);
}

// Roots of x^2 + p x + q, or of x + p alone for a first-order section (q == 0).
std::vector<Complex> quadratic_roots(double p, double q) {
    // Solved as a quadratic, a first-order section would gain a root at 0: p = -0.5 gives 0.5
    // here, but 0.5 and 0 below. The extra root would make the counts differ in set_distance.
    if (q == 0.0) {
        return {Complex(-p, 0.0)};
    }
    // The complex square root turns a negative discriminant into a conjugate pair: p = -1, q = 0.5
    // gives sqrt(-1) = i and the roots 0.5 +- 0.5i.
    const Complex root = std::sqrt(Complex(p * p - 4.0 * q, 0.0));
    return {(-p + root) / 2.0, (-p - root) / 2.0};
}

std::vector<Complex> poles_of(const std::vector<Biquad> &sections) {
    std::vector<Complex> poles;
    for (const Biquad &s : sections) {
        for (const Complex &p : quadratic_roots(s.a1, s.a2)) {
            poles.push_back(p);
        }
    }
    return poles;
}

std::vector<Complex> zeros_of(const std::vector<Biquad> &sections) {
    std::vector<Complex> zeros;
    for (const Biquad &s : sections) {
        // Dividing by b0, which must not be zero, makes the numerator monic. Coefficients 0.2,
        // 0.4, 0.2 become p = 2, q = 1: a double zero at -1.
        for (const Complex &z : quadratic_roots(s.b1 / s.b0, s.b2 / s.b0)) {
            zeros.push_back(z);
        }
    }
    return zeros;
}

// Largest distance between matched members of two sets of points (greedy nearest match):
// the sections may pair and order the roots differently from SciPy.
double set_distance(std::vector<Complex> actual, const std::vector<Complex> &expected) {
    // Infinity fails the callers' upper bounds. Equal counts also keep `actual` from running empty
    // in the loop, which removes one point for each expected one.
    if (actual.size() != expected.size()) {
        return std::numeric_limits<double>::infinity();
    }
    double worst = 0.0;
    for (const Complex &e : expected) {
        auto nearest = actual.begin();
        for (auto it = actual.begin(); it != actual.end(); ++it) {
            if (std::abs(*it - e) < std::abs(*nearest - e)) {
                nearest = it;
            }
        }
        worst = std::max(worst, std::abs(*nearest - e));
        // A matched point is used up. With expected {1, 1} and actual {1, -1} the second 1 has to
        // take -1, giving 2; without the erase the result would be 0.
        actual.erase(nearest);
    }
    return worst;
}

double db(Complex h) {
    return 20.0 * std::log10(std::abs(h));
}

TEST(ButterworthDesign, PolesZerosAndGainMatchScipy) {
    const double rate = designs()["rate_hz"];
    for (const auto &d : designs()["designs"]) {
        SCOPED_TRACE(d["name"].get<std::string>());
        const auto sections = design_of(d, rate);
        const auto poles = complex_list(d["poles"]);
        // Two poles to a section, rounded up: 4 poles make 2 sections, 5 make 3.
        EXPECT_EQ(sections.size(), (poles.size() + 1) / 2);
        EXPECT_LT(set_distance(poles_of(sections), poles), 1e-12);
        // Zeros lie on +-1 exactly; a double root is found only to about sqrt(epsilon).
        EXPECT_LT(set_distance(zeros_of(sections), complex_list(d["zeros"])), 1e-7);
        // The denominators are monic, so the product of the b0 values is the gain of the zero-pole
        // form, however it is spread over the sections. It is checked as a ratio because an
        // absolute bound would say little about a very small gain.
        double gain = 1.0;
        for (const Biquad &s : sections) {
            gain *= s.b0;
        }
        EXPECT_NEAR(gain / d["gain"].get<double>(), 1.0, 1e-12);
    }
}

TEST(ButterworthDesign, ResponseMatchesScipyAndIsHalfPowerAtTheEdges) {
    const double rate = designs()["rate_hz"];
    for (const auto &d : designs()["designs"]) {
        SCOPED_TRACE(d["name"].get<std::string>());
        const auto sections = design_of(d, rate);
        const auto hz = d["response_hz"].get<std::vector<double>>();
        const auto expected = complex_list(d["response"]);
        for (std::size_t i = 0; i < hz.size(); ++i) {
            SCOPED_TRACE(hz[i]);
            // The first bound below scales with the expected value, so response_hz must not hold a
            // frequency where the response is exactly 0: the strict comparison would fail even on
            // a perfect match.
            const Complex h = frequency_response(sections, hz[i], rate);
            // Complex comparison: magnitude and phase, deep into the stopband.
            EXPECT_LT(std::abs(h - expected[i]), 1e-9 * std::abs(expected[i]));
            EXPECT_NEAR(db(h), db(expected[i]), 1e-7);
        }
        for (const double edge : d["edges_hz"].get<std::vector<double>>()) {
            EXPECT_NEAR(std::abs(frequency_response(sections, edge, rate)), std::sqrt(0.5), 1e-12)
                << "at " << edge << " Hz";
        }
    }
}

// x[n]: an impulse, a carrier near 17.2 kHz, a 1 kHz tone and deterministic noise.
std::vector<double> filter_input(std::size_t length, double rate) {
    // The stored sosfilt outputs belong to this exact signal, so changing a term here calls for
    // new reference data. The length must be at least 1 for the impulse at x[0].
    std::vector<double> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const double n = static_cast<double>(i);
        // 257 is prime, so the steps of 7919 visit each residue once in 257 samples, scaled to
        // -1..1: i = 1 gives 209 / 128 - 1, about 0.633.
        const double noise = static_cast<double>((i * 7919) % 257) / 128.0 - 1.0;
        x[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 17230.0 * n / rate) +
               0.25 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate) + 0.1 * noise;
    }
    x[0] += 1.0;
    return x;
}

TEST(SosCascade, FilteringMatchesScipySosfilt) {
    const double rate = designs()["rate_hz"];
    const auto x = filter_input(designs()["input_length"].get<std::size_t>(), rate);
    for (const auto &d : designs()["designs"]) {
        SCOPED_TRACE(d["name"].get<std::string>());
        const auto expected = d["sosfilt"].get<std::vector<double>>();
        SosCascade cascade(design_of(d, rate));
        std::vector<double> y(x.size());
        cascade.process(x, y);
        // The tolerance follows the largest output, not each sample, because samples near a zero
        // crossing would make a per-sample relative bound far too strict.
        double peak = 0.0;
        for (const double v : expected) {
            peak = std::max(peak, std::abs(v));
        }
        for (std::size_t i = 0; i < y.size(); ++i) {
            ASSERT_NEAR(y[i], expected[i], 1e-10 * peak) << "sample " << i;
        }
    }
}

TEST(SosCascade, CarriesStateAcrossCallsAndRestartsFromRestAfterReset) {
    const double rate = 48000.0;
    const auto x = filter_input(1000, rate);
    // Section counts 1, 2 and 4 run unrolled, 3 and 5 through the general loop.
    for (const int order : {2, 4, 6, 8, 10}) {
        SCOPED_TRACE(order);
        const auto sections = butterworth_lowpass(order, 3000.0, rate);
        SosCascade whole(sections);
        std::vector<double> expected(x.size());
        whole.process(x, expected);

        SosCascade pieces(sections);
        std::vector<double> y = x; // filtered in place
        std::size_t at = 0;
        // The lengths add up to the 1000 input samples, with an empty block and single samples
        // among them; the assertion after the loop catches an edit that breaks the sum.
        for (const std::size_t length : {0u, 1u, 7u, 250u, 1u, 741u}) {
            const std::span piece(y.data() + at, length);
            pieces.process(piece, piece);
            at += length;
        }
        ASSERT_EQ(at, x.size());
        // Compared without a tolerance: neither the cuts nor filtering in place may change a
        // single bit.
        EXPECT_EQ(y, expected);

        pieces.reset();
        pieces.process(x, y);
        EXPECT_EQ(y, expected);
    }
}

TEST(ButterworthDesign, RejectsInvalidArgumentsNamingValueAndRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        // The design call is wrapped so that it runs inside the matcher, which can then catch what
        // it throws.
        std::function<void()> design;
        std::string message;
    };
    // Both ends of the frequency range are refused, 0 Hz and 24000 Hz, half of the 48000 Hz rate.
    // NaN has its own cases because it compares false with everything and would slip past a check
    // such as hz <= 0.
    const std::vector<Case> cases = {
        {[] { butterworth_lowpass(0, 1000.0, 48000.0); }, "Filter order 0 is out of range"},
        {[] { butterworth_lowpass(4, 0.0, 48000.0); }, "Cut-off frequency 0 Hz is out of range"},
        {[] { butterworth_lowpass(4, 24000.0, 48000.0); }, "between 0 and 24000 Hz"},
        {[nan] { butterworth_lowpass(4, nan, 48000.0); }, "Cut-off frequency nan Hz"},
        {[] { butterworth_lowpass(4, 1000.0, -1.0); }, "Sample rate -1 Hz is invalid"},
        {[] { butterworth_bandpass(4, 17300.0, 17100.0, 48000.0); },
         "Band edges 17300 Hz and 17100 Hz are invalid"},
        {[] { butterworth_bandpass(4, 17100.0, 30000.0, 48000.0); }, "Upper band edge 30000 Hz"},
        {[nan] { butterworth_bandpass(4, nan, 17300.0, 48000.0); }, "Lower band edge nan Hz"},
    };
    for (const Case &c : cases) {
        EXPECT_THAT(c.design,
                    testing::ThrowsMessage<std::invalid_argument>(testing::HasSubstr(c.message)));
    }
}

} // namespace
} // namespace telmir
