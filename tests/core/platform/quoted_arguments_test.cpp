// Arguments written into a Windows command line by the rules CommandLineToArgvW splits it by.
#include "telmir/core/platform/quoted_arguments.hpp"
#include "tests/core/platform/quoted_argument_cases.hpp"

#include <gtest/gtest.h>

namespace telmir {
namespace {

TEST(QuotedArguments, WrittenAsCommandLineToArgvWReadsThem) {
    for (const auto &[argument, expected] : test::QUOTED_ARGUMENTS)
        EXPECT_EQ(windows_argument(argument), expected) << argument;
}

} // namespace
} // namespace telmir
