// SPDX-License-Identifier: MIT
// Checks that a test runs in the locale the environment names, as the program
// does once Qt has set it at start-up (the tests' main sets it the same way).
// A test whose numbers must read and write the same in every locale calls it
// first, so that a run under LC_ALL=de_DE.UTF-8 is known to exercise the
// decimal comma:
//
//   ASSERT_NO_FATAL_FAILURE(fixtures::expect_environment_locale());
#pragma once

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quorvane::fixtures {

inline void expect_environment_locale()
{
    // What the environment asks for, as far as the system has it: a locale
    // that is not installed leaves the program in the C locale.
    std::string expected_point = ".";
    if (const locale_t env = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr))) {
        expected_point = ::nl_langinfo_l(RADIXCHAR, env);
        ::freelocale(env);
    }
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), expected_point)
        << "the test does not run in the locale of its environment (LC_NUMERIC is "
        << std::setlocale(LC_NUMERIC, nullptr) << ")";
    // The decimal-comma run of the suite must really have the comma.
    const char* all = std::getenv("LC_ALL");
    if (all && std::string_view(all).starts_with("de_DE")) {
        ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",")
            << "LC_ALL=" << all << " names a decimal-comma locale; is it installed (locale -a)?";
    }
}

} // namespace quorvane::fixtures
