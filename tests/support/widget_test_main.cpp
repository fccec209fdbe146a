// SPDX-License-Identifier: MIT
// The main of every GoogleTest program of widgets (see widget_test_main.hpp).
#include "support/widget_test_main.hpp"

int main(int argc, char** argv)
{
    return quorvane::test::run_widget_tests(argc, argv);
}
