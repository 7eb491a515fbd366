#pragma once

#include "demo_provider_process.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo {
class CategoryWidget;
class HomePage;
}  // namespace zelvo

namespace zelvo::test {

// The built program (<build>/bin/zelvo_player) as a child process on an X server of its own, against
// the demo provider, with its data, working and temporary folders under `root`; driven through its
// window as a user would.
class ProgramRun {
public:
    // Starts the X server and the demo provider (whose base_url() is empty when it did not come up).
    explicit ProgramRun(const std::filesystem::path& root);
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    DemoProviderProcess& provider() { return provider_; }
    XSession& session() { return session_; }
    QProcess& process() { return process_; }
    // APPDATA/Zelvo_Player, the program's data folder, and the log in it.
    const std::filesystem::path& data() const { return data_; }
    const std::filesystem::path& log_file() const { return log_file_; }
    // The log so far, "" before the program wrote one.
    std::string log() const;
    // What the program wrote to its standard output and error.
    std::filesystem::path console_output() const { return root_ / "player.out"; }
    std::filesystem::path console_errors() const { return root_ / "player.err"; }

    // The program, started with the descriptors `closed` closed, as some launchers start one.
    testing::AssertionResult start(const std::vector<int>& closed = {});
    // Up to a minute: the program enters its event loop twice (provisioning the demo account restarts
    // the window) and shows its window, still running.
    testing::AssertionResult wait_for_window();
    // Clicks at `position` in the window until the log shows `line`: three clicks at most, each given
    // `each` to show it.
    testing::AssertionResult click_until_logged(QPoint position, const std::string& line,
                                                std::chrono::milliseconds each);
    // Clicks on the account card at `card` until the sign-in succeeds.
    testing::AssertionResult sign_in(QPoint card);
    // Closes the window as a window manager does; the program is given half a minute to end.
    testing::AssertionResult close();

private:
    std::filesystem::path root_;
    std::filesystem::path appdata_;
    std::filesystem::path data_;
    std::filesystem::path log_file_;
    XvfbServer x_server_;
    XSession session_;
    DemoProviderProcess provider_;
    QProcess process_;
};

// Where widgets of the program's window sit, worked out from a main window of the test's own built
// the same way and never shown on screen, so that the clicks follow the layout whatever it becomes.
// A null point when the widget is not there.
// The card of the demo account on the users page, in a window without a signed-in account.
QPoint account_card_centre();
// A tile of the home page, in a window signed in to the provider.
QPoint home_tile_centre(const std::string& provider_url, CategoryWidget* (HomePage::*tile)() const);

}  // namespace zelvo::test
