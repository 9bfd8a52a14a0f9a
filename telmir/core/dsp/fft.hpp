#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace telmir {

// A real FFT of one fixed length (any length, not only powers of two), backed by FFTW in
// double precision. Each direction's plan is made when it is first used and is kept for the
// whole process, shared by every transform of that length, so that a transform that never runs
// costs no planning and a second one of a known length costs none either. Forward is unscaled;
// inverse divides by n, so inverse(forward(x)) == x. Transforms never allocate once planned;
// one object is used by one thread at a time, different objects by any threads.
class RealFft {
public:
    explicit RealFft(std::size_t n);
    ~RealFft();
    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

    std::size_t size() const noexcept { return _n; }
    std::size_t bins() const noexcept { return _n / 2 + 1; }

    // in: size() samples; out: bins() complex values. Throws std::bad_alloc, or
    // std::runtime_error when FFTW cannot plan the length.
    void forward(std::span<const double> in, std::span<std::complex<double>> out);
    // in: bins() complex values; out: size() samples, scaled by 1/n. Throws as forward().
    void inverse(std::span<const std::complex<double>> in, std::span<double> out);

    // The forward transform in the object's own storage, for a caller that reads only some of
    // the bins: fill input(), call forward(), read output(), which holds the bins until the
    // next transform. Throws as forward(in, out).
    std::span<double> input() noexcept { return {_real, _n}; }
    void forward();
    std::span<const std::complex<double>> output() const noexcept;

private:
    std::size_t _n;
    double *_real = nullptr;
    void *_spectrum = nullptr; // fftw_complex*, kept opaque so fftw3.h stays out of the header
    const void *_forward_plan = nullptr; // the process's plans, not owned
    const void *_inverse_plan = nullptr;
};

} // namespace telmir
