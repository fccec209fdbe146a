// SPDX-License-Identifier: MIT
// Environment switches: the value rule and the read-once behaviour.
#include "model/feature_flags.hpp"
#include "model/feature_flags_internal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quorvane;

namespace {

constexpr const char* VAR = "QUORVANE_TEST_SWITCH";

TEST(EnvBool, UnsetGivesTheDefault)
{
    ::unsetenv(VAR);
    EXPECT_TRUE(detail::_env_bool(VAR, true));
    EXPECT_FALSE(detail::_env_bool(VAR, false));
}

TEST(EnvBool, ValueRule)
{
    struct Case {
        const char* value;
        bool expected;
    };
    const Case cases[] = { { "0", false }, { "false", false }, { "FALSE", false }, { " Off ", false },
        { "no", false }, { "\tno\n", false }, { "", true }, { "1", true }, { "yes", true }, { "true", true },
        { "00", true }, { "n", true }, { "disabled", true }, { "  ", true } };
    for (const auto& c : cases) {
        ::setenv(VAR, c.value, 1);
        // Both defaults: a set variable decides on its own.
        EXPECT_EQ(detail::_env_bool(VAR, true), c.expected) << "'" << c.value << "'";
        EXPECT_EQ(detail::_env_bool(VAR, false), c.expected) << "'" << c.value << "'";
    }
    ::unsetenv(VAR);
}

TEST(FeatureFlags, ReadOnceOnFirstUse)
{
    // As the start-up entry does: switch the extension off before anything reads it.
    ::setenv("TARVEX_ENABLE_PHOTOCATHODE", "0", 1);
    ::setenv("TARVEX_SHOW_DIAGNOSTIC_PLOT_LINES", "1", 1);
    EXPECT_FALSE(ENABLE_PHOTOCATHODE());
    // Later changes of the environment have no effect, also on the switch that
    // was not asked for yet: both were taken at the first use.
    ::setenv("TARVEX_ENABLE_PHOTOCATHODE", "1", 1);
    ::unsetenv("TARVEX_SHOW_DIAGNOSTIC_PLOT_LINES");
    EXPECT_TRUE(SHOW_DIAGNOSTIC_PLOT_LINES());
    EXPECT_FALSE(ENABLE_PHOTOCATHODE());
}

} // namespace
