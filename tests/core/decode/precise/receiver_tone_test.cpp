#include "telmir/core/decode/precise/precise_decoder.hpp"
#include "tools/synth/score.hpp"
#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

// What a receiver does to a tone: its oscillators and the path wander by a hertz within
// seconds, and a contact's senders key at pitches hertz apart.

namespace {

using telmir::PreciseDecoder;
using telmir::synth::Scene;

std::string decode(const std::vector<float> &samples) {
    constexpr std::size_t BLOCK = 2048;
    PreciseDecoder decoder;
    std::string text;
    for (std::size_t i = 0; i < samples.size(); i += BLOCK) {
        text += decoder.feed(
            std::span<const float>(samples).subspan(i, std::min(BLOCK, samples.size() - i)));
    }
    return text + decoder.finish();
}

double cer(const Scene &scene, const std::string &read) {
    const std::string ref = telmir::synth::normalise_text(scene.text);
    return static_cast<double>(
               telmir::synth::edit_distance(telmir::synth::normalise_text(read), ref)) /
           static_cast<double>(ref.size());
}

// A 6 m beacon's keyer as heard through a receiver: marks 0.28 of a unit heavy, letter gaps
// near 4.6 units and word gaps near 11, its tone swinging by a hertz every few seconds. The long
// window the carrier's phase was taken over turned the marks into the quadrature part, which
// counts as noise, and the carrier follower, which tells no more than half a hertz without
// ambiguity, lost the tone: the beacon recording moved up to 17.2 kHz read 48.6 % errors so,
// and this one 65 % ("HI HI D KD4 E IN TEETTIETN ..."). With the phase taken over a window as
// short as a strong carrier allows and the offset told from the turn between marked steps,
// both read without an error.
TEST(PreciseDecoder, ReadsABeaconWhoseToneWanders) {
    Scene scene;
    scene.text = "HI HI DE KD4YDD BEACON EM84AB HI HI DE KD4YDD HI HI DE KD4YDD BEACON EM84AB";
    scene.keying.wpm = 15.0;
    scene.keying.weight = 0.28;
    scene.keying.dash_ratio = 2.97;
    scene.keying.gap_stretch = 0.63;
    scene.snr_db = 10.0;
    scene.carrier_drift_hz = 1.0;
    scene.carrier_drift_period_s = 20.0;
    scene.seed = 61;
    const std::string read = decode(telmir::synth::render(scene).samples);
    EXPECT_LE(cer(scene, read), 0.02) << read;
}

// Two stations in turn, 6 Hz apart: the carrier follower moved at most half a hertz a second
// and told no more than half a hertz without ambiguity, so the second sender's phase turned by
// radians within each of its marks ("K B I E EE E E E I I I I E H H S", 30 % errors); its pitch is
// now told from the turn between marked steps a few apart (3.5 %: the new sender's first
// letters are read before that turn has been measured over a second).
TEST(PreciseDecoder, FollowsTheSecondSendersPitch) {
    Scene first;
    first.text = "CQ CQ DE SAQ SAQ = THE STATION SENDS ITS YEARLY GREETINGS = K";
    first.snr_db = 12.0;
    first.keying.wpm = 16.0;
    first.tail_s = 1.0;
    first.seed = 71;
    Scene second = first;
    second.text = "R R DE SM5 = TNX FER THE CARD AND GREETINGS = 73 SK";
    second.carrier_hz = first.carrier_hz + 6.0;
    second.lead_s = 1.0;
    second.tail_s = 2.0;
    second.seed = 72;
    std::vector<float> samples = telmir::synth::render(first).samples;
    const std::vector<float> more = telmir::synth::render(second).samples;
    samples.insert(samples.end(), more.begin(), more.end());
    Scene both = first;
    both.text = first.text + " " + second.text;
    const std::string read = decode(samples);
    EXPECT_LE(cer(both, read), 0.05) << read;
}

} // namespace
