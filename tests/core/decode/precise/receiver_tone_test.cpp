#include "telmir/core/decode/precise/precise_decoder.hpp"
#include "tools/synth/score.hpp"
#include "tools/synth/synth.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

// A tone that drifts by a fifth of a hertz a second (a satellite's, a receiver warming up),
// here from 30 Hz above the receive frequency to 12 Hz above it. The carrier follower moved
// the mixer half way to the offset it measured once a second, from a turn that tells no more
// than half a hertz, so it lagged by about as much as it could tell and lost the tone within
// seconds ("VVV U E TTETTTEEEE EESATEE"; 43.1 % errors on the CER bench's row "+6 dB,
// drifting tone"). It now learns the drift's rate and mixes with it, measuring every half
// second on the newest steps: that row of bench/decoder_cer_baseline.txt gives what it reads.
TEST(PreciseDecoder, FollowsADriftingTone) {
    Scene scene;
    scene.text = "VVV VVV CQ CQ DE SAQ SAQ = THE STATION SENDS ITS YEARLY GREETINGS TO ALL RADIO "
                 "AMATEURS AND LISTENERS ON LONG WAVE = PLEASE REPORT RECEPTION = 73 SK";
    scene.snr_db = 8.0;
    scene.carrier_hz += 30.0;
    scene.carrier_slope_hz_per_s = -0.2;
    scene.keying.jitter = 0.08;
    scene.seed = 81;
    const std::string read = decode(telmir::synth::render(scene).samples);
    EXPECT_LE(cer(scene, read), 0.02) << read;
}

// A contact: the reply comes from another station, 7 Hz off the first's pitch, faster and
// 6 dB stronger. The carrier follower jumped to its pitch a second or two into it, and the
// timing, level and steps of the first sender read its first letters ("IAQ SAQDE SM5BSZ",
// "IETQ SAQ DE OH2XYZ"); a jump to a new pitch now reads the new sender afresh from where the
// first one's text ends.
TEST(PreciseDecoder, ReadsAReplyAtItsOwnPitchAndSpeedFromItsFirstLetter) {
    Scene scene;
    scene.text = "CQ CQ DE SAQ SAQ = THE STATION SENDS ITS YEARLY GREETINGS = K";
    scene.snr_db = 20.0;
    scene.keying.wpm = 14.0;
    scene.seed = 91;
    telmir::synth::Sender reply;
    reply.text = "SAQ SAQ DE SM5BSZ SM5BSZ = TNX FER THE TRANSMISSION = 73 SK";
    reply.keying.wpm = 20.0;
    reply.carrier_offset_hz = 7.0;
    reply.level_db = 6.0;
    reply.pause_s = 2.0;
    scene.followers.push_back(reply);
    const std::string read = decode(telmir::synth::render(scene).samples);
    EXPECT_EQ(telmir::synth::normalise_text(read), telmir::synth::sent_text(scene));
}

// A listener nudges the receive frequency by a few hertz in the middle of a message: every
// change started the decoder afresh, and the text of the seconds the squelch needed to open
// again was lost ("THE STATION SENDS ITSY GREETINGS"). A retune of a few hertz is now followed
// by the carrier tracker; a larger one still starts afresh.
TEST(PreciseDecoder, FollowsARetuneOfAFewHertz) {
    Scene scene;
    scene.text = "VVV VVV CQ CQ DE SAQ SAQ = THE STATION SENDS ITS YEARLY GREETINGS TO ALL RADIO "
                 "AMATEURS AND LISTENERS = 73 SK";
    scene.snr_db = 12.0;
    scene.seed = 95;
    const std::vector<float> samples = telmir::synth::render(scene).samples;
    for (const double retune_hz : {3.0, -5.0, 60.0}) {
        SCOPED_TRACE(retune_hz);
        constexpr std::size_t BLOCK = 2048;
        PreciseDecoder decoder;
        std::string text;
        bool locked_after = false;
        for (std::size_t i = 0; i < samples.size(); i += BLOCK) {
            if (i / BLOCK == samples.size() / BLOCK / 2) {
                decoder.set_carrier(decoder.carrier() + retune_hz);
                locked_after = decoder.locked();
            }
            text += decoder.feed(
                std::span<const float>(samples).subspan(i, std::min(BLOCK, samples.size() - i)));
        }
        text += decoder.finish();
        if (std::abs(retune_hz) < 10.0) {
            EXPECT_TRUE(locked_after);
            EXPECT_EQ(telmir::synth::normalise_text(text), scene.text);
        } else {
            EXPECT_FALSE(locked_after);
        }
    }
}

} // namespace
