/*
 * Runs real transforms through two buffers that each object owns. The constructor allocates them
 * and ties both plans to them; forward and inverse copy the caller's data in, execute, and copy
 * the result out. Both directions share the buffers, so one object must not run two transforms at
 * once.
 */
#include "telmir/core/dsp/fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

namespace telmir {

namespace {
// FFTW's planner is not thread-safe; plans are made rarely, so one lock is enough.
std::mutex &planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

fftw_complex *as_fftw(void *p) {
    return static_cast<fftw_complex *>(p);
}
} // namespace

RealFft::RealFft(std::size_t n) : _n(n) {
    if (n < 2) {
        throw std::invalid_argument("FFT length must be at least 2");
    }
    std::scoped_lock lock(planner_mutex());
    _real = fftw_alloc_real(n);
    // The spectrum of real input is conjugate-symmetric, so half of it is enough: 8 samples need 5
    // bins, 7 need 4.
    _spectrum = fftw_alloc_complex(n / 2 + 1);
    if (_real == nullptr || _spectrum == nullptr) {
        // The destructor does not run when a constructor throws, so whichever buffer was obtained
        // is freed here; fftw_free accepts null.
        fftw_free(_real);
        fftw_free(_spectrum);
        throw std::bad_alloc();
    }
    const int len = static_cast<int>(n);
    _forward_plan = fftw_plan_dft_r2c_1d(len, _real, as_fftw(_spectrum), FFTW_ESTIMATE);
    _inverse_plan = fftw_plan_dft_c2r_1d(len, as_fftw(_spectrum), _real, FFTW_ESTIMATE);
}

RealFft::~RealFft() {
    // Destroying a plan also touches the planner's shared state; of FFTW's calls, only execution
    // is thread-safe.
    std::scoped_lock lock(planner_mutex());
    fftw_destroy_plan(static_cast<fftw_plan>(_forward_plan));
    fftw_destroy_plan(static_cast<fftw_plan>(_inverse_plan));
    fftw_free(_real);
    fftw_free(_spectrum);
}

void RealFft::forward(std::span<const double> in, std::span<std::complex<double>> out) noexcept {
    // Takes exactly _n samples whatever the span's length, so a shorter input would be read past
    // its end.
    std::copy_n(in.begin(), _n, _real);
    fftw_execute(static_cast<fftw_plan>(_forward_plan));
    const auto *spectrum = as_fftw(_spectrum);
    for (std::size_t k = 0; k < bins(); ++k) {
        out[k] = {spectrum[k][0], spectrum[k][1]};
    }
}

void RealFft::inverse(std::span<const std::complex<double>> in, std::span<double> out) noexcept {
    auto *spectrum = as_fftw(_spectrum);
    for (std::size_t k = 0; k < bins(); ++k) {
        spectrum[k][0] = in[k].real();
        spectrum[k][1] = in[k].imag();
    }
    // c2r destroys its input, which is why the spectrum is copied in every time.
    fftw_execute(static_cast<fftw_plan>(_inverse_plan));
    // FFTW leaves a factor of n: four ones give bin 0 = 4 and come back as fours, which 1/4
    // restores.
    const double scale = 1.0 / static_cast<double>(_n);
    for (std::size_t i = 0; i < _n; ++i) {
        out[i] = _real[i] * scale;
    }
}

} // namespace telmir
