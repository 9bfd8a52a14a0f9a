#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace telmir {

// A planned real FFT of one fixed length (any length, not only powers of two),
// backed by FFTW in double precision. Planning happens once, in the constructor;
// the transforms themselves never allocate. Forward is unscaled; inverse divides by n,
// so inverse(forward(x)) == x.
class RealFft {
public:
    explicit RealFft(std::size_t n);
    ~RealFft();
    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

    std::size_t size() const noexcept { return _n; }
    std::size_t bins() const noexcept { return _n / 2 + 1; }

    // in: size() samples; out: bins() complex values.
    void forward(std::span<const double> in, std::span<std::complex<double>> out) noexcept;
    // in: bins() complex values; out: size() samples, scaled by 1/n.
    void inverse(std::span<const std::complex<double>> in, std::span<double> out) noexcept;

private:
    std::size_t _n;
    double *_real = nullptr;
    void *_spectrum = nullptr; // fftw_complex*, kept opaque so fftw3.h stays out of the header
    void *_forward_plan = nullptr;
    void *_inverse_plan = nullptr;
};

} // namespace telmir
