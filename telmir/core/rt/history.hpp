// Fixed-length histories of the newest values, for the two views of the main window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

namespace telmir {

// Keeps the newest `capacity` values pushed; older values fall out. Storage is allocated once.
template <class T> class History {
public:
    explicit History(std::size_t capacity) : _ring(capacity) {
        if (capacity == 0)
            throw std::invalid_argument("History capacity must be at least 1");
    }

    std::size_t capacity() const noexcept { return _ring.size(); }
    std::size_t size() const noexcept { return _size; }
    bool empty() const noexcept { return _size == 0; }

    void clear() noexcept {
        _size = 0;
        _next = 0;
    }

    void push(T value) noexcept {
        _ring[_next] = value;
        _next = (_next + 1) % _ring.size();
        _size = std::min(_size + 1, _ring.size());
    }

    void push(std::span<const T> values) noexcept {
        // Only the newest `capacity` values can survive the push.
        if (values.size() > _ring.size())
            values = values.subspan(values.size() - _ring.size());
        for (const T &v : values)
            push(v);
    }

    // The held values, oldest first, into `out` (resized to size()).
    template <class U> void copy_to(std::vector<U> &out) const {
        out.resize(_size);
        const std::size_t first = (_next + _ring.size() - _size) % _ring.size();
        for (std::size_t i = 0; i < _size; ++i)
            out[i] = static_cast<U>(_ring[(first + i) % _ring.size()]);
    }

    // The newest min(n, size()) values, oldest first, into `out` (resized to their number).
    template <class U> void copy_newest_to(std::vector<U> &out, std::size_t n) const {
        const std::size_t count = std::min(n, _size);
        out.resize(count);
        const std::size_t first = (_next + _ring.size() - count) % _ring.size();
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<U>(_ring[(first + i) % _ring.size()]);
    }

    std::vector<T> values() const {
        std::vector<T> out;
        copy_to(out);
        return out;
    }

private:
    std::vector<T> _ring;
    std::size_t _size = 0;
    std::size_t _next = 0; // where the next value goes
};

} // namespace telmir
