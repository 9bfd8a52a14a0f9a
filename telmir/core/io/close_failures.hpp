// Failures of the window's close sequence, kept for the next start to tell: the window that
// had them is gone, and a box at that moment would wait on a user who may be logging out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace telmir {

// Keeps `text` in config/close_failures.txt under the root, replacing an older note. Never
// throws: on a disk too full for the text, an empty note still marks that something failed;
// where not even that can be made, only what the caller wrote to standard error remains.
void keep_close_failures(const std::filesystem::path &root, std::string_view text) noexcept;

// The note of the last close (empty when it could not hold its text), removed as it is taken;
// no value when the last close had no failure.
std::optional<std::string> take_close_failures(const std::filesystem::path &root);

} // namespace telmir
