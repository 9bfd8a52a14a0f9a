// Describes a WAV file in one line for the telmir-decode tests:
//   rate=48000 channels=1 format=float frames=65184 peak=0.300 peak_hz=700
// `peak` is the largest magnitude of the first channel, unscaled for float files; `peak_hz` the
// frequency from 300 to 1500 Hz (5 Hz steps) where the first channel's DFT is strongest.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

const char *format_name(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return "pcm16";
    case SF_FORMAT_FLOAT:
        return "float";
    default:
        return "other";
    }
}

// Goertzel's recurrence: the DFT magnitude of x at `hz` without evaluating a sine per sample.
double magnitude_at(const std::vector<double> &x, double hz, int rate) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0));
}

int strongest_hz(const std::vector<double> &x, int rate) {
    int best_hz = 0;
    double best = -1.0;
    for (int hz = 300; hz <= 1500; hz += 5) {
        const double magnitude = magnitude_at(x, hz, rate);
        if (magnitude > best) {
            best = magnitude;
            best_hz = hz;
        }
    }
    return best_hz;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: telmir_wav_probe FILE.wav\n");
        return 2;
    }
    SF_INFO info{};
    SNDFILE *file = sf_open(argv[1], SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    std::vector<double> frames(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_double(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<double> first(static_cast<std::size_t>(got));
    double peak = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        first[i] = frames[i * static_cast<std::size_t>(info.channels)];
        peak = std::max(peak, std::abs(first[i]));
    }
    // Integer files read unnormalised as doubles keep their integer scale; report full scale 1.
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        peak /= 32768.0;
    }
    std::printf("rate=%d channels=%d format=%s frames=%lld peak=%.4f peak_hz=%d\n", info.samplerate,
                info.channels, format_name(info.format), static_cast<long long>(got), peak,
                strongest_hz(first, info.samplerate));
    return 0;
}
