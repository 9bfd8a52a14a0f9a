#include "telmir/core/dsp/fft.hpp"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace telmir {

namespace {

fftw_complex *as_fftw(void *p) {
    return static_cast<fftw_complex *>(p);
}

fftw_plan as_plan(const void *p) {
    return static_cast<fftw_plan>(const_cast<void *>(p));
}

enum class Direction { Forward, Inverse };

// The plans of the process, one per length and direction, made on first use and destroyed
// when the process ends. FFTW's planner is not thread-safe; planning is rare, so one lock is
// enough, and executing a plan on arrays of the same alignment (fftw_alloc's) is safe from any
// thread.
class Plans {
public:
    static Plans &instance() {
        static Plans plans;
        return plans;
    }

    const void *get(std::size_t n, Direction direction) {
        std::scoped_lock lock(_mutex);
        const auto key = std::make_pair(n, direction);
        if (const auto found = _plans.find(key); found != _plans.end()) {
            return found->second;
        }
        // Planned on arrays of its own: FFTW_ESTIMATE leaves them untouched, and the plan runs
        // on every transform's arrays through the new-array execute functions.
        double *real = fftw_alloc_real(n);
        fftw_complex *spectrum = fftw_alloc_complex(n / 2 + 1);
        const int len = static_cast<int>(n);
        fftw_plan plan = nullptr;
        if (real != nullptr && spectrum != nullptr) {
            plan = direction == Direction::Forward
                       ? fftw_plan_dft_r2c_1d(len, real, spectrum, FFTW_ESTIMATE)
                       : fftw_plan_dft_c2r_1d(len, spectrum, real, FFTW_ESTIMATE);
        }
        fftw_free(real);
        fftw_free(spectrum);
        if (real == nullptr || spectrum == nullptr) {
            throw std::bad_alloc();
        }
        if (plan == nullptr) {
            throw std::runtime_error("FFT of " + std::to_string(n) + " points cannot be planned");
        }
        _plans.emplace(key, plan);
        return plan;
    }

    ~Plans() {
        for (const auto &[key, plan] : _plans) {
            fftw_destroy_plan(as_plan(plan));
        }
    }
    Plans(const Plans &) = delete;
    Plans &operator=(const Plans &) = delete;

private:
    Plans() = default;

    std::mutex _mutex;
    std::map<std::pair<std::size_t, Direction>, const void *> _plans;
};

} // namespace

RealFft::RealFft(std::size_t n) : _n(n) {
    if (n < 2) {
        throw std::invalid_argument("FFT length must be at least 2");
    }
    // fftw_malloc and fftw_free themselves are thread-safe.
    _real = fftw_alloc_real(n);
    _spectrum = fftw_alloc_complex(n / 2 + 1);
    if (_real == nullptr || _spectrum == nullptr) {
        fftw_free(_real);
        fftw_free(_spectrum);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft() {
    fftw_free(_real);
    fftw_free(_spectrum);
}

void RealFft::forward() {
    if (_forward_plan == nullptr) {
        _forward_plan = Plans::instance().get(_n, Direction::Forward);
    }
    // The r2c transform leaves its input as it was.
    fftw_execute_dft_r2c(as_plan(_forward_plan), _real, as_fftw(_spectrum));
}

std::span<const std::complex<double>> RealFft::output() const noexcept {
    // std::complex<double> has the layout of double[2], FFTW's complex number.
    return {static_cast<const std::complex<double> *>(_spectrum), bins()};
}

void RealFft::forward(std::span<const double> in, std::span<std::complex<double>> out) {
    std::copy_n(in.begin(), _n, _real);
    forward();
    const auto *spectrum = as_fftw(_spectrum);
    for (std::size_t k = 0; k < bins(); ++k) {
        out[k] = {spectrum[k][0], spectrum[k][1]};
    }
}

void RealFft::inverse(std::span<const std::complex<double>> in, std::span<double> out) {
    if (_inverse_plan == nullptr) {
        _inverse_plan = Plans::instance().get(_n, Direction::Inverse);
    }
    auto *spectrum = as_fftw(_spectrum);
    for (std::size_t k = 0; k < bins(); ++k) {
        spectrum[k][0] = in[k].real();
        spectrum[k][1] = in[k].imag();
    }
    // c2r destroys its input, which is why the spectrum is copied in every time.
    fftw_execute_dft_c2r(as_plan(_inverse_plan), spectrum, _real);
    const double scale = 1.0 / static_cast<double>(_n);
    for (std::size_t i = 0; i < _n; ++i) {
        out[i] = _real[i] * scale;
    }
}

} // namespace telmir
