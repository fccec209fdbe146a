// SPDX-License-Identifier: MIT
// main() of the window tests: one QApplication for all GoogleTest cases.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#define QUORVANE_GTEST_QT_MAIN                                                                               \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        /* Test discovery runs the binary without the test's environment. */                                 \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        QApplication app(argc, argv);                                                                        \
        ::testing::InitGoogleTest(&argc, argv);                                                              \
        return RUN_ALL_TESTS();                                                                              \
    }
