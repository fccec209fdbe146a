// SPDX-License-Identifier: MIT
// The main of every GoogleTest program that makes no application object
// (quorvane_tests links it). The program runs all its core code after Qt has
// set the C library's locale from the environment (LC_ALL, LC_NUMERIC,
// LANG); the tests do the same first, so that a run under a decimal-comma
// locale reads and writes numbers as the program does for a user with that
// locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    if (!std::setlocale(LC_ALL, ""))
        std::fputs(
            "The locale the environment names is not installed: the tests run in the C locale.\n", stderr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
