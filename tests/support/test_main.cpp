#include "support/test_env.h"
#include "support/writer_process.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zelvo::test {
void begin_test_dirs();
void end_test_dirs(const std::filesystem::path& original_cwd);
}

namespace {

class TestDirsListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override {
        original_cwd_ = std::filesystem::current_path();
        zelvo::test::begin_test_dirs();
    }
    void OnTestEnd(const testing::TestInfo&) override { zelvo::test::end_test_dirs(original_cwd_); }

private:
    std::filesystem::path original_cwd_;
};

}  // namespace

int main(int argc, char** argv) {
    zelvo::test::run_writer_if_asked(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TestDirsListener);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    // A session bus that is plainly not there, for this process and every program a test starts.
    // Without an address libdbus (loaded by Qt and by libVLC's screensaver module) forks to start a
    // bus of its own, and under the sanitizers that child can hang on a lock held by another thread.
    // It also keeps the tests off the desktop session of whoever runs them.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus", 1);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0) XInitThreads();
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return RUN_ALL_TESTS();
}
