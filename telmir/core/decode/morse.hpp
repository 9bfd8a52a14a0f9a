#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telmir {

// One entry of the International Morse Code table: "." for a dot, "-" for a dash.
struct MorseEntry {
    std::string_view code;
    char character;
};

// The 26 letters (upper case), the 10 digits and 8 punctuation marks.
inline constexpr std::array<MorseEntry, 44> MORSE = {{
    {".-", 'A'},    {"-...", 'B'},   {"-.-.", 'C'},   {"-..", 'D'},     {".", 'E'},
    {"..-.", 'F'},  {"--.", 'G'},    {"....", 'H'},   {"..", 'I'},      {".---", 'J'},
    {"-.-", 'K'},   {".-..", 'L'},   {"--", 'M'},     {"-.", 'N'},      {"---", 'O'},
    {".--.", 'P'},  {"--.-", 'Q'},   {".-.", 'R'},    {"...", 'S'},     {"-", 'T'},
    {"..-", 'U'},   {"...-", 'V'},   {".--", 'W'},    {"-..-", 'X'},    {"-.--", 'Y'},
    {"--..", 'Z'},  {"-----", '0'},  {".----", '1'},  {"..---", '2'},   {"...--", '3'},
    {"....-", '4'}, {".....", '5'},  {"-....", '6'},  {"--...", '7'},   {"---..", '8'},
    {"----.", '9'}, {"..--..", '?'}, {".-.-.-", '.'}, {"--..--", ','},  {"-..-.", '/'},
    {"-...-", '='}, {".-.-.", '+'},  {"-....-", '-'}, {".----.", '\''},
}};

// The character of a code from MORSE, or '?' when the code is not in the table.
char morse_char(std::string_view code) noexcept;

// Turns a carrier envelope into text, one on/off decision per block. The dot length is fixed
// from `wpm` or, with automatic speed, follows the received elements. Runs on one thread.
class MorseDecoder {
public:
    explicit MorseDecoder(int wpm = 12, bool auto_speed = true);

    // Back to a gap with no partial character; the dot length restarts from `wpm`.
    void reset();
    // Stores both; without automatic speed the dot length is pinned to `wpm` at once.
    void settings(int wpm, bool auto_speed);
    // Consumes one block's envelope lasting `dt` seconds; returns the text it completed
    // (characters, "?" for unknown codes, " " for word spaces), usually empty.
    std::string feed(std::span<const double> envelope, double dt);

    bool active() const noexcept { return _active; }
    double elapsed() const noexcept { return _elapsed; }
    const std::string &symbol() const noexcept { return _symbol; }
    double peak() const noexcept { return _peak; }
    double dot() const noexcept { return _dot; }
    // The speed of the dot length now in use, in words per minute (PARIS: 1.2 s / dot).
    double speed_wpm() const noexcept { return 1.2 / _dot; }
    bool last_space() const noexcept { return _last_space; }
    int wpm() const noexcept { return _wpm; }
    bool auto_speed() const noexcept { return _auto; }

private:
    double _block_level(std::span<const double> envelope);
    void _end_mark(double duration);
    void _end_gap(double duration, std::string &out);
    void _continue_gap(std::string &out);
    void _emit_symbol(std::string &out);
    void _emit_space(std::string &out);

    int _wpm;
    bool _auto;
    bool _active = false;
    double _elapsed = 0.0;
    std::string _symbol;
    double _peak = 0.0;
    double _dot = 0.1;
    bool _last_space = false;
    std::vector<double> _scratch; // reused by the percentile so live blocks do not allocate
};

} // namespace telmir
