// saq-gen: writes a synthetic VLF band recording (48 kHz, 16-bit mono WAV) with a keyed
// carrier of known text and the chosen disturbances.

#include "tools/synth/synth.hpp"

#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using telmir::synth::Scene;

// Raised for a command line that cannot be carried out. main answers it with exit status 2,
// against 1 for other exceptions; since it derives from std::runtime_error, its catch block has to
// stand before the one for std::exception.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Printed as it stands for -h. The defaults quoted in it are plain text, not read from Scene or
// Keying, so a changed default has to be changed here by hand as well.
constexpr const char *HELP = R"(Usage: saq-gen [options] -o OUT.wav

Writes a 48 kHz 16-bit mono WAV file with a keyed carrier of known text.

  -o, --output PATH       file to write (required)
  --text TEXT             text to key (default "VVV DE SAQ"); letters, digits, ?.,/=+-' and spaces
  --message WORDS         instead of --text, a random message of about WORDS words
  --saq-message S         instead of --text, an operator's message of about S seconds
  --wpm N                 speed in words per minute (default 14)
  --snr DB                carrier power over noise power in 220 Hz (default 10)
  --noise-rms X           white-noise rms over the whole band, 0 = none (default 0.05)
  --carrier HZ            carrier frequency (default 17200)
  --edge-ms MS            raised-cosine keying edge (default 5)
  --jitter DOTS           hand keying: rms error of each mark and gap, in dots (default 0)
  --weight DOTS           added to marks and taken from gaps, in dots (default 0)
  --dash-ratio R          dash length in dots (default 3)
  --wander R              hand keying: relative rms of the drifting speed (default 0)
  --hand light|heavy      an operator's hand drawn at random from the seed (light: spread
                          5-15 %, longer spaces, slightly heavy, slow speed and carrier drift)
  --fading-hz HZ          slow fading rate, 0 = none (default 0)
  --fading-k-db DB        steady-to-scattered power of the fading (default -100: Rayleigh)
  --atmospherics N        impulsive atmospherics per second (default 0)
  --atmospherics-db DB    their median burst level above the noise rms (default 26)
  --mains-db DB           50 Hz harmonic comb, each line relative to the carrier (default none)
  --mains-wander R        relative swing of the grid frequency over 25 s (default 1e-4)
  --neighbours-db DB      MSK stations at 16.4 and 18.1 kHz relative to the carrier (default none)
  --lead S, --tail S      silence before the first and after the last mark (default 1, 1.5)
  --duration S            make the file at least this long
  --steady                an unkeyed carrier for the whole file instead of the text
  --seed N                random seed (default 1)
  -h, --help              this text
)";

// Accepts the text only when std::stod consumes it to the last character: "12.5" passes, while
// "12x" stops after two of three characters and is refused. The exceptions std::stod throws for
// empty, non-numeric or out-of-range text are swallowed, so these cases reach the same UsageError
// at the end.
double to_double(const std::string &option, const std::string &text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size()) {
            return value;
        }
    } catch (const std::exception &) {
    }
    throw UsageError(option + " needs a number, not '" + text + "'");
}

// The options as given, before anything random is drawn. The hand and the message are merely noted
// here and applied by main after parsing, so a --seed or --wpm that comes later on the command
// line still counts for them.
struct Command {
    Scene scene;
    std::string output;
    // Zero means no random message. The number is cut to an integer, so 12.9 asks for 12 words,
    // and a positive count takes precedence over message_seconds.
    int message_words = 0;
    double message_seconds = 0.0;
    std::string hand; // "light" or "heavy": drawn from the seed
    bool help = false;
};

// Walks the arguments once, looking up options that take a value in a table of setters. An option
// given twice keeps its last value, since the setters overwrite.
Command parse(const std::vector<std::string> &args) {
    Command cmd;
    cmd.scene.text = "VVV DE SAQ";
    Scene &s = cmd.scene;
    using Setter = std::function<void(const std::string &)>;
    // Makes a setter that writes straight into a field of cmd. It holds a reference, so it must
    // not outlive cmd. The option name is left empty because the loop below catches the error and
    // words it anew with the name.
    auto number = [](double &target) {
        return Setter([&target](const std::string &v) { target = to_double("", v); });
    };
    const std::map<std::string, Setter> valued = {
        {"--output", [&](const std::string &v) { cmd.output = v; }},
        {"-o", [&](const std::string &v) { cmd.output = v; }},
        {"--text", [&](const std::string &v) { s.text = v; }},
        {"--message",
         [&](const std::string &v) { cmd.message_words = static_cast<int>(to_double("", v)); }},
        {"--saq-message", [&](const std::string &v) { cmd.message_seconds = to_double("", v); }},
        {"--hand",
         [&](const std::string &v) {
             // Deliberately distinct from UsageError in type: a UsageError thrown inside a setter
             // is caught in the loop below and reworded as a complaint about a number, whereas
             // this message gets through unchanged.
             if (v != "light" && v != "heavy") {
                 throw std::invalid_argument("--hand must be light or heavy, got '" + v + "'");
             }
             cmd.hand = v;
         }},
        {"--wpm", number(s.keying.wpm)},
        {"--snr", number(s.snr_db)},
        {"--noise-rms", number(s.noise_rms)},
        {"--carrier", number(s.carrier_hz)},
        {"--edge-ms", [&](const std::string &v) { s.keying.edge_s = to_double("", v) / 1000.0; }},
        {"--jitter", number(s.keying.jitter)},
        {"--weight", number(s.keying.weight)},
        {"--dash-ratio", number(s.keying.dash_ratio)},
        {"--wander", number(s.keying.speed_wander)},
        {"--fading-hz", number(s.fading_hz)},
        {"--fading-k-db", number(s.fading_k_db)},
        {"--atmospherics", number(s.atmospherics_per_s)},
        {"--atmospherics-db", number(s.atmospherics_db)},
        {"--mains-db", number(s.mains_db)},
        {"--mains-wander", number(s.mains_wander)},
        {"--neighbours-db", number(s.neighbours_db)},
        {"--lead", number(s.lead_s)},
        {"--tail", number(s.tail_s)},
        {"--duration", number(s.min_duration_s)},
        {"--seed",
         [&](const std::string &v) { s.seed = static_cast<std::uint64_t>(to_double("", v)); }},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Help does not end the loop, so an unknown option after -h is still reported as an error.
        if (arg == "-h" || arg == "--help") {
            cmd.help = true;
        } else if (arg == "--steady") {
            s.steady_carrier = true;
        } else if (auto it = valued.find(arg); it != valued.end()) {
            // Checked before the index moves on, so that args[++i] below stays inside the list
            // when the option is the last argument.
            if (i + 1 >= args.size()) {
                throw UsageError(arg + " needs a value");
            }
            try {
                // Takes the next argument as the value whatever it looks like, which lets negative
                // numbers through: "--weight -0.1" sets the weight to -0.1.
                it->second(args[++i]);
            } catch (const UsageError &) {
                // The index has already moved to the value when the setter throws, so args[i] is
                // the rejected text, while arg still refers to the option before it.
                throw UsageError(arg + " needs a number, not '" + args[i] + "'");
            }
        } else {
            throw UsageError("Unknown option '" + arg + "'");
        }
    }
    if (!cmd.help && cmd.output.empty()) {
        throw UsageError("An output file is required (-o OUT.wav)");
    }
    return cmd;
}

// 16-bit PCM; samples beyond full scale are clipped as a sound card would, and counted.
std::size_t write_wav(const std::string &path, const std::vector<float> &samples) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(telmir::synth::RATE_HZ);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // No handle exists after a failed open; with a null pointer libsndfile reports the error
        // of the last sf_open that failed.
        throw std::runtime_error("Cannot write " + path + ": " + sf_strerror(nullptr));
    }
    std::vector<short> pcm(samples.size());
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The range of 16-bit samples is lopsided: -1.0 becomes -32768, but +1.0 would become
        // 32768, which a short cannot hold. The upper limit therefore sits one step lower and
        // yields 32767, so a sample of exactly 1.0 counts as clipped.
        const double v = std::clamp(static_cast<double>(samples[i]), -1.0, 32767.0 / 32768.0);
        clipped += v != static_cast<double>(samples[i]) ? 1 : 0;
        pcm[i] = static_cast<short>(std::lround(v * 32768.0));
    }
    const auto written = sf_write_short(file, pcm.data(), static_cast<sf_count_t>(pcm.size()));
    // Closed before the result is judged, so the handle is released after a short write too, and
    // an error on closing also counts as a failed file.
    const int closed = sf_close(file);
    if (written != static_cast<sf_count_t>(pcm.size()) || closed != 0) {
        throw std::runtime_error("Cannot write " + path);
    }
    return clipped;
}

} // namespace

int main(int argc, char **argv) {
    try {
        const Command cmd = parse(std::vector<std::string>(argv + 1, argv + argc));
        if (cmd.help) {
            std::fputs(HELP, stdout);
            return 0;
        }
        Scene scene = cmd.scene;
        // The hand is drawn after parsing and overwrites fields that options may have set, such as
        // --jitter and --weight. Its generator is seeded differently from the one in render, which
        // starts from the plain seed, so the two do not run through the same numbers.
        if (!cmd.hand.empty()) {
            std::mt19937_64 rng(scene.seed ^ 0x4a4a4a4aULL);
            if (cmd.hand == "light") {
                telmir::synth::light_hand(scene, rng);
            } else {
                telmir::synth::heavy_hand(scene, rng);
            }
        }
        // A generator of its own again, so the message for a given seed is the same with or
        // without --hand.
        if (cmd.message_words > 0) {
            std::mt19937_64 rng(scene.seed ^ 0x5a5a5a5aULL);
            scene.text = telmir::synth::random_message(rng, cmd.message_words);
        } else if (cmd.message_seconds > 0.0) {
            std::mt19937_64 rng(scene.seed ^ 0x5a5a5a5aULL);
            scene.text = telmir::synth::saq_message(rng, cmd.message_seconds, scene.keying.wpm);
        }
        // Rendering comes before the file is opened: text without a Morse code or a speed of zero
        // throws here and leaves an existing output file untouched.
        const telmir::synth::Recording rec = telmir::synth::render(scene);
        const std::size_t clipped = write_wav(cmd.output, rec.samples);
        std::fprintf(stderr, "%s: %.2f s, carrier amplitude %.5f, text \"%s\"\n",
                     cmd.output.c_str(),
                     static_cast<double>(rec.samples.size()) / telmir::synth::RATE_HZ,
                     rec.carrier_amplitude, scene.text.c_str());
        // Clipping is reported but is no failure; the file has been written and the exit status
        // stays 0.
        if (clipped > 0) {
            std::fprintf(stderr, "warning: %zu samples clipped at full scale\n", clipped);
        }
        return 0;
    } catch (const UsageError &e) {
        std::fprintf(stderr, "saq-gen: %s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "saq-gen: %s\n", e.what());
        return 1;
    }
}
