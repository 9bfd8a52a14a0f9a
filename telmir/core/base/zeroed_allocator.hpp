// Storage for a large ring whose empty value is all zero bytes, taken from the system already
// zeroed, so that the pages of it no sample has reached yet are never touched: a short
// recording's decoding pays for the little of its rings it uses.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace telmir {

// An allocator for a std::vector sized once: its elements start as calloc's zero bytes (a
// large block comes as fresh pages the system zeroes when first touched) and a value-
// initialised element is not written again. Only for types whose objects a zeroed block holds
// (trivially destructible aggregates and scalars) and whose zero bytes are their value-
// initialised value: 0.0, complex zero, a struct of them. A vector that shrinks and grows
// again would keep its old values, so it must not.
template <typename T> struct ZeroedAllocator {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= alignof(std::max_align_t));
    using value_type = T;

    ZeroedAllocator() = default;
    template <typename U> ZeroedAllocator(const ZeroedAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) {
        void *p = std::calloc(n, sizeof(T));
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) noexcept { std::free(p); }
    template <typename U> void construct(U *) noexcept {}
    template <typename U, typename A, typename... R> void construct(U *p, A &&a, R &&...rest) {
        ::new (static_cast<void *>(p)) U(std::forward<A>(a), std::forward<R>(rest)...);
    }
    template <typename U> bool operator==(const ZeroedAllocator<U> &) const noexcept {
        return true;
    }
};

} // namespace telmir
