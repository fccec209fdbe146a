// SPDX-License-Identifier: MIT
// The start of a GoogleTest program of widgets, as the application starts:
// the offscreen platform unless another is asked for (test discovery runs
// the program without the test's environment), the standard edition, one
// application object, and a settings store of the run's own, so that window
// geometry saved by one test reaches neither another nor a later run.
//
//   int main(int argc, char** argv) { return quorvane::test::run_widget_tests(argc, argv); }
//
// widget_test_main.cpp is that main; quorvane_qt_test(... GTEST) links it
// unless the test brings its own (OWN_MAIN), as a test of the application
// object does with run_widget_tests<app::Application>.
#pragma once

#include "gui/common/window_state.hpp"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvane::test {

template <class App = QApplication>
int run_widget_tests(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TARVEX_ENABLE_PHOTOCATHODE", "0");
    App app(argc, argv);
    QTemporaryDir settings;
    gui::set_settings_folder(settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace quorvane::test
