/*
 * Runs the restart flag watcher against a flag that lies on disk. The tests write the flag through
 * RestartFlag, let time pass in wait_until or spin_for, and then read the playlist_imported
 * signal, the count of checks and whether the flag still exists. A flag that is found is deleted
 * and signalled once; after that, after the limit of looks or after a stop, the watcher leaves a
 * new flag where it is. All tests but the first shorten the interval to 10 ms.
 */
#include "ui/shell/restart_flag_watcher.h"

#include "core/restart_flag.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include <filesystem>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;
using zelvo::RestartFlag;
using zelvo::RestartFlagWatcher;
using zelvo::test::spin_for;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

// Reads the log anew at each call, so lines written since the last call are included.
std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    std::istringstream in(zelvo::test::read_file(test_dirs().appdata / "Zelvo_Player" / "app.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class RestartFlagWatcherTest : public testing::Test {
protected:
    void SetUp() override { zelvo::setup_logging(); }
};

}  // namespace

TEST_F(RestartFlagWatcherTest, FlagWrittenAfterThreeSecondsIsFoundAtTheNextLook) {
    RestartFlagWatcher watcher;
    QSignalSpy imported(&watcher, &RestartFlagWatcher::playlist_imported);
    int count_when_written = -1;
    // The watcher is the context object, so the shot is dropped if the test returns early and the
    // watcher is destroyed; the lambda refers to locals of this test.
    QTimer::singleShot(3000, &watcher, [&] {
        count_when_written = watcher.check_count();
        RestartFlag::write();
    });
    watcher.start();

    ASSERT_TRUE(wait_until([&] { return imported.count() > 0; }, 20s));
    // Looked for at 2 s, found at the next look (4 s).
    EXPECT_GE(count_when_written, 1);
    // With looks at 2 s and 4 s, the flag written at 3 s sees a count of 1 and is found at count
    // 2.
    EXPECT_EQ(watcher.check_count(), count_when_written + 1);
    EXPECT_FALSE(watcher.is_active());
    EXPECT_FALSE(RestartFlag::exists());
    EXPECT_THAT(log_lines(), Contains(HasSubstr(
                                 "Zelvo_Player.ui.main_window - INFO - restart_flag_watcher.cpp:")));
    EXPECT_THAT(log_lines(), Contains(HasSubstr(" - Playlist imported - triggering app restart...")));
}

TEST_F(RestartFlagWatcherTest, RestartsOnlyOnce) {
    RestartFlag::write();
    RestartFlagWatcher watcher(nullptr, 10ms);
    QSignalSpy imported(&watcher, &RestartFlagWatcher::playlist_imported);
    watcher.start();
    ASSERT_TRUE(wait_until([&] { return imported.count() > 0; }));
    EXPECT_EQ(watcher.check_count(), 1);

    // A second import during the closing window waits for the next window.
    RestartFlag::write();
    // About twenty intervals long, so a watcher that still ran would have found the second flag.
    spin_for(200ms);
    EXPECT_EQ(imported.count(), 1);
    EXPECT_TRUE(RestartFlag::exists());
}

TEST_F(RestartFlagWatcherTest, StopsLookingAfterFourteenLooks) {
    RestartFlagWatcher watcher(nullptr, 10ms);
    QSignalSpy imported(&watcher, &RestartFlagWatcher::playlist_imported);
    watcher.start();
    ASSERT_TRUE(wait_until([&] { return !watcher.is_active(); }));
    EXPECT_EQ(watcher.check_count(), 15);

    // A flag that comes later stays for the next window, which finds it at its first look.
    RestartFlag::write();
    // Called by hand, because the timer has ended: even a direct check must ignore the flag once
    // the watcher is done.
    watcher.check_playlist_import();
    EXPECT_EQ(imported.count(), 0);
    EXPECT_TRUE(RestartFlag::exists());

    RestartFlagWatcher next(nullptr, 10ms);
    QSignalSpy next_imported(&next, &RestartFlagWatcher::playlist_imported);
    next.start();
    ASSERT_TRUE(wait_until([&] { return next_imported.count() > 0; }));
    EXPECT_EQ(next.check_count(), 1);
    EXPECT_FALSE(RestartFlag::exists());
}

TEST_F(RestartFlagWatcherTest, FlagThatCannotBeDeletedRestartsNothing) {
    const fs::path flag = *RestartFlag::path();
    fs::create_directories(flag);
    // The flag's path is made a directory with a file in it, which a plain delete of that path
    // cannot remove.
    zelvo::test::write_file(flag / "inside", "x");

    RestartFlagWatcher watcher(nullptr, 10ms);
    QSignalSpy imported(&watcher, &RestartFlagWatcher::playlist_imported);
    watcher.start();
    ASSERT_TRUE(wait_until([&] { return !watcher.is_active(); }));
    // Found at the first look and given up on, so every later window is not restarted again.
    EXPECT_EQ(watcher.check_count(), 1);
    EXPECT_EQ(imported.count(), 0);
    EXPECT_THAT(log_lines(), Contains(HasSubstr("WARNING - restart_flag_watcher.cpp:")));
}

TEST_F(RestartFlagWatcherTest, StoppedWatcherLooksNoMore) {
    RestartFlagWatcher watcher(nullptr, 10ms);
    QSignalSpy imported(&watcher, &RestartFlagWatcher::playlist_imported);
    watcher.start();
    ASSERT_TRUE(wait_until([&] { return watcher.check_count() >= 2; }));
    watcher.stop();
    // Read after the stop with no events run in between, so it is the final count.
    const int looks = watcher.check_count();
    RestartFlag::write();
    spin_for(100ms);
    EXPECT_EQ(watcher.check_count(), looks);
    EXPECT_EQ(imported.count(), 0);
    EXPECT_TRUE(RestartFlag::exists());
}
