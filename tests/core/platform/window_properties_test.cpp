// The texts of the taskbar shell's failures: the HRESULT as a signed number in hex.
#include "telmir/core/platform/window_properties.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace telmir {
namespace {

TEST(WindowProperties, HresultTextIsSignedHex) {
    const std::vector<std::pair<ShellResult, std::string>> cases{
        {static_cast<ShellResult>(0x80004005U), "-0x7fffbffb"}, // E_FAIL
        {static_cast<ShellResult>(0x80004001U), "-0x7fffbfff"}, // E_NOTIMPL
        {SHELL_OK, "0x0"},
        {SHELL_FALSE, "0x1"},
        {std::numeric_limits<ShellResult>::min(), "-0x80000000"},
        {std::numeric_limits<ShellResult>::max(), "0x7fffffff"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(hresult_text(code), text);
}

} // namespace
} // namespace telmir
