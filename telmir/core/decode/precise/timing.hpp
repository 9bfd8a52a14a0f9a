#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace telmir {

// What a stretch of key-down or key-up time stands for.
enum class Element : std::uint8_t {
    Dot,
    Dash,
    LongMark, // longer than any dash: a tuning carrier, no element
    ElementGap,
    CharGap,
    WordGap, // also any pause longer than a word space
};

inline bool is_mark(Element e) noexcept {
    return e <= Element::LongMark;
}

// One decided stretch on the step grid: `length` steps from `start`.
struct Segment {
    std::int64_t start;
    int length;
    Element kind;
    std::int64_t end() const noexcept { return start + length - 1; }
};

// The sender's timing: mean and spread of each kind of mark and gap, learnt separately so that
// weighting (marks longer, gaps shorter) and hand-sent dash ratios do not bias the speed: the
// dot unit is half the sum of the mean dot and the mean element gap. From these come the
// duration log-probabilities (in steps) that the sequence decoder weighs against the signal.
class TimingModel {
public:
    static constexpr int KINDS = 6;

    explicit TimingModel(double step_s);

    // Nominal machine timing at `dot_s`, wide spreads, nothing learnt.
    void reset(double dot_s);
    // Without automatic speed the means stay at the nominal multiples of the dot.
    void set_adaptive(bool adaptive) noexcept { _adaptive = adaptive; }

    // Moves the means to a dot unit measured elsewhere (a machine's keying grid), keeping the
    // learnt weight and the dash and gap ratios. Only with automatic speed.
    void set_unit(double unit_s);
    // Learns from one decided segment (length in steps). A mark or a gap within a character
    // teaches the kind its length reads as (by_length); a gap between characters joins the
    // spaces, which tell this sender's character and word gaps apart.
    void learn(const Segment &decided);
    // The segment with the kind its length reads as. The timing learns from lengths so: a
    // decoder that tells the kind from the code table can take a dash as a dot where the
    // unit is off, and learning from that would carry the unit further off.
    Segment by_length(Segment segment) const noexcept {
        if (segment.kind != Element::LongMark) {
            segment.kind =
                is_mark(segment.kind) ? mark_kind(segment.length) : gap_kind(segment.length);
        }
        return segment;
    }
    // Finds the dot that best explains rough mark and gap lengths (seconds) by a robust fit of
    // 1:3 marks and 1:3:7 gaps over 30..300 ms; restarts the model there. False when too few.
    bool bootstrap(std::span<const double> marks_s, std::span<const double> gaps_s);
    // The fit alone: the dot (seconds) that best explains the lengths, and how badly a given dot
    // explains them (lower is better). 0 when there are too few lengths.
    double fit_dot(std::span<const double> marks_s, std::span<const double> gaps_s) const;
    double misfit(std::span<const double> marks_s, std::span<const double> gaps_s,
                  double dot_s) const;

    double dot_s() const noexcept { return 0.5 * (_mean[0] + _mean[3]); }
    double mean_s(Element e) const noexcept { return _mean[static_cast<std::size_t>(e)]; }
    double spread_s(Element e) const noexcept { return _spread[static_cast<std::size_t>(e)]; }

    // Log-probability of a closed mark or gap of `steps` (1 .. max), with the kind it is read
    // as; beyond max the long kinds apply at a flat cost (`long_mark_log`, `long_gap_log`).
    // Lengths read as element gaps weigh a fixed factor more, for the sequence decoder's sake.
    int max_mark() const noexcept { return static_cast<int>(_mark_log.size()) - 1; }
    int max_gap() const noexcept { return static_cast<int>(_gap_log.size()) - 1; }
    double mark_log(int steps) const noexcept { return _mark_log[static_cast<std::size_t>(steps)]; }
    double gap_log(int steps) const noexcept { return _gap_log[static_cast<std::size_t>(steps)]; }
    Element mark_kind(int steps) const noexcept;
    Element gap_kind(int steps) const noexcept;
    double long_mark_log() const noexcept { return _long_mark_log; }
    double long_gap_log() const noexcept { return _long_gap_log; }
    // Log-probability that a segment lasts at least `steps` (one still open at the newest step).
    double open_mark_log(int steps) const noexcept;
    double open_gap_log(int steps) const noexcept;

    // Each kind's own log-probability of a closed segment of `steps`, for a decoder that knows
    // the kind from the code table: dots, dashes, gaps within a character and gaps between
    // characters (a character or a word space), with a share of odd lengths as above. Dots
    // reach up to `dot_steps`, dashes from `dash_from` to max_mark, so every mark length has a
    // reading; gaps within a character up to `element_steps`, spaces up to max_gap.
    struct KindTables {
        std::vector<float> dot, dash, element, space;
        int dot_steps = 1;
        int dash_from = 1;
        int element_steps = 1;
    };
    const KindTables &kinds() const noexcept { return _kinds; }

    // Steps after which an open gap is surely at least a character space.
    int char_gap_sure() const noexcept { return _char_sure; }

private:
    // The latest gaps between characters (seconds), from which the character and word gaps
    // are learnt together: a sender who stretches his letter gaps to a word space's nominal
    // length would otherwise teach only the word gap, and every letter would end a word.
    static constexpr std::size_t SPACES_KEPT = 48;

    void _learn_space(double length_s);
    bool _split_spaces();
    void _clamp_means();
    void _nominal(double dot_s);
    void _rebuild();
    void _kind_tables(int max_mark, int max_gap);
    double _used_spread(std::size_t kind) const noexcept;
    double _density(std::size_t kind, double length_s) const noexcept;
    double _own_space(double length_s) const noexcept;
    int _element_reach(int own_steps, int max_element) const noexcept;

    double _step_s;
    bool _adaptive = true;
    std::array<double, KINDS> _mean{};   // seconds: dot, dash, -, element, char, word gap
    std::array<double, KINDS> _spread{}; // seconds, same order
    std::array<int, KINDS> _seen{};
    std::vector<double> _mark_log;
    std::vector<double> _gap_log;
    std::vector<Element> _mark_kind;
    std::vector<Element> _gap_kind;
    KindTables _kinds;
    std::vector<double> _open_mark;
    std::vector<double> _open_gap;
    double _long_mark_log = 0.0;
    double _long_gap_log = 0.0;
    double _open_long_mark_log = 0.0;
    double _open_long_gap_log = 0.0;
    int _char_sure = 0;
    int _unbuilt = 0; // segments learnt since the tables were last built
    std::array<double, SPACES_KEPT> _spaces{};
    std::size_t _spaces_kept = 0;
    std::size_t _spaces_next = 0;
    bool _after_carrier = false; // the last segment learnt was a steady carrier
};

} // namespace telmir
