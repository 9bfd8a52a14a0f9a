#pragma once

#include <array>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

namespace telmir {

// A piece of the decoder's work that can stop part-way and go on in a later block, so that a
// re-decode of the kept steps (a lock, the end of learning a sender's timing) is spread over
// the blocks after it instead of stalling one. Awaiting a Work runs it until it ends or until
// the budget (WorkBudget) stops it; then the whole chain of works that awaited it waits, and
// resuming the budget's stop point goes on where it left off.
class Work {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        std::coroutine_handle<> continuation = std::noop_coroutine();
        std::exception_ptr error;

        Work get_return_object() noexcept { return Work(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            // Back to the work that awaited this one, or to whoever resumed it.
            struct Final {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(Handle h) noexcept {
                    return h.promise().continuation;
                }
                void await_resume() noexcept {}
            };
            return Final{};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }

        // Frames are reused once warm: a block's works allocate nothing.
        static void *operator new(std::size_t size) { return allocate_frame(size); }
        static void operator delete(void *frame, std::size_t size) noexcept {
            free_frame(frame, size);
        }
    };

    Work() = default;
    Work(Work &&other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Work &operator=(Work &&other) noexcept {
        if (this != &other) {
            _destroy();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work() { _destroy(); }

    bool done() const noexcept { return !_handle || _handle.done(); }
    // Starts the work; it runs until it ends or its budget stops it.
    void start() const { _handle.resume(); }
    // Rethrows what the work threw, once it has ended.
    void check() const {
        if (_handle && _handle.promise().error) {
            std::rethrow_exception(_handle.promise().error);
        }
    }

    // Awaited from another work: runs this one in its place.
    bool await_ready() const noexcept { return done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) const noexcept {
        _handle.promise().continuation = caller;
        return _handle;
    }
    void await_resume() const { check(); }

    // Frames come from the frame pool in use on this thread (WorkBudget::Use), and go back to
    // the one they came from.
    static void *allocate_frame(std::size_t size);
    static void free_frame(void *frame, std::size_t size) noexcept;

private:
    explicit Work(Handle handle) noexcept : _handle(handle) {}
    void _destroy() noexcept {
        if (_handle) {
            _handle.destroy();
            _handle = {};
        }
    }

    Handle _handle;
};

// Frames of ended works, kept by size and handed out again, so that once warm a block's works
// allocate nothing. One decoder's own: its allocations do not depend on another's.
class FramePool {
public:
    static constexpr std::size_t CLASS_BYTES = 128; // frames up to 4 KB are kept
    static constexpr std::size_t CLASSES = 32;

    FramePool() = default;
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;
    ~FramePool();

    void *take(std::size_t c);
    void give(void *frame, std::size_t c) noexcept;

private:
    struct Free {
        Free *next;
    };
    std::array<Free *, CLASSES> _free{};
};

// How much work a block may do. Works spend units as they go (the caller says what a unit
// is); once a block's are spent, the work stops at the next spend and goes on
// when the next block grants new units.
class WorkBudget {
public:
    void grant(std::int64_t units) noexcept { _left = units; }
    void unlimited() noexcept { _left = std::numeric_limits<std::int64_t>::max(); }
    bool spent() const noexcept { return _left <= 0; }
    void charge(std::int64_t units) noexcept { _left -= units; }

    // Awaited inside a work: takes `units`, and stops the work here when none are left.
    auto spend(std::int64_t units) noexcept {
        struct Spend {
            WorkBudget &budget;
            std::int64_t units;
            bool await_ready() const noexcept {
                budget._left -= units;
                return budget._left > 0;
            }
            void await_suspend(std::coroutine_handle<> work) const noexcept {
                budget._stopped = work;
            }
            void await_resume() const noexcept {}
        };
        return Spend{*this, units};
    }

    // Runs `work` (started or stopped by this budget) until it ends or the budget stops it.
    void run(Work &work) {
        if (work.done()) {
            return;
        }
        const std::coroutine_handle<> stopped = std::exchange(_stopped, {});
        if (stopped) {
            stopped.resume();
        } else {
            work.start();
        }
        if (work.done()) {
            work.check();
        }
    }
    // Forgets where a work was stopped (it is being dropped).
    void forget() noexcept { _stopped = {}; }

    // While one lives, works begun on this thread take their frames from this budget's pool.
    class Use {
    public:
        explicit Use(WorkBudget &budget) noexcept;
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        FramePool *_before;
    };

private:
    FramePool _frames;
    std::int64_t _left = 0;
    std::coroutine_handle<> _stopped;
};

} // namespace telmir
