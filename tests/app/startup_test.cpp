// SPDX-License-Identifier: MIT
// The start-up entry. Each test runs in a process of its own, since the
// edition switch is read once per process.
#include "app/crash_handler.hpp"
#include "app/startup.hpp"
#include "gui/common/app_version.hpp"
#include "model/feature_flags.hpp"
#include "model/process_setup.hpp"
#include "support/files.hpp"

#include <QDir>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

using namespace quorvane;
using namespace quorvane::app;
namespace fs = std::filesystem;

namespace {

using test::read_file;

char arg0[] = "quorvane";
char* argv[] = { arg0, nullptr };

} // namespace

TEST(Startup, PhotoresponseIsOffWhateverTheEnvironmentSays)
{
    ::setenv("TARVEX_ENABLE_PHOTOCATHODE", "1", 1);
    bool ran = false;
    const int status = main_public(1, argv, [&](int argc, char** av) {
        ran = true;
        EXPECT_EQ(argc, 1);
        EXPECT_STREQ(av[0], "quorvane");
        EXPECT_STREQ(::getenv("TARVEX_ENABLE_PHOTOCATHODE"), "0");
        EXPECT_FALSE(ENABLE_PHOTOCATHODE());
        EXPECT_EQ(build_label(), "standard build");
        const std::string version = QUORVANE_VERSION_TEXT; // as the build defines it
        EXPECT_EQ(version_string(), "Version " + version + " (standard build)");
        // The log and its start-up line exist before the application does.
        const std::string log = read_file(log_file_path());
        EXPECT_NE(
            log.find("Quorvane " + version + " | standard build | materials revision"), std::string::npos)
            << log;
        return 7;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(status, 7) << "the event loop's exit code is the process's";
}

TEST(Startup, LogLandsInTheApplicationDataFolderOfThePrivateHome)
{
    const int status = main_public(1, argv, [](int, char**) {
        return 0;
    });
    EXPECT_EQ(status, 0);
    const char* data = ::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(log_file_path(), fs::path(data) / "Quorvane" / "Quorvane" / "logs" / "tarvex.log");
}

TEST(Startup, AnErrorEscapingTheApplicationExitsWithStatusOne)
{
    const int status = main_public(1, argv, [](int, char**) -> int {
        throw std::runtime_error("main window failed");
    });
    EXPECT_EQ(status, 1);
    const std::string text = read_file(log_file_path());
    EXPECT_NE(text.find("[CRITICAL] tarvex: Unhandled exception\n"), std::string::npos) << text;
    EXPECT_NE(text.find("std::runtime_error: main window failed"), std::string::npos) << text;
}

TEST(Startup, OpenBlasRunsOneThread)
{
    // The system's BLAS, as the solvers load it (this test links no solver).
    if (!dlopen("libblas.so.3", RTLD_NOW | RTLD_GLOBAL))
        GTEST_SKIP() << "no system BLAS";
    using GetThreads = int (*)();
    auto get = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    if (!get)
        GTEST_SKIP() << "OpenBLAS is not the BLAS in use";
    quorvane::limit_blas_threads();
    EXPECT_EQ(get(), 1);
}

int main(int argc, char** argv_)
{
    // A private home for every run, in the temporary folder of the run
    // (TMPDIR), set here as well as by the test set-up, so that no run can
    // write the user's log folder. Removed with everything in it at the end.
    const QTemporaryDir home(QDir::tempPath() + "/qv_startup_home_XXXXXX");
    if (!home.isValid())
        return 2;
    const fs::path h = home.path().toStdString();
    fs::create_directories(h / ".config");
    fs::create_directories(h / ".local" / "share");
    ::setenv("HOME", h.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (h / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (h / ".local" / "share").c_str(), 1);
    ::setenv("TMPDIR", h.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv_);
    return RUN_ALL_TESTS();
}
