// The real program against the demo provider, from a fresh data folder to a closed window: the
// provisioned account arrives, the user picks its card, the catalogue is downloaded and cached,
// and closing the window ends the process with status 0.

#include "demo_provider/demo_catalogue.h"
#include "demo_provider_process.h"
#include "x_session.h"

#include "core/database.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zelvo::demo::DEMO_ACCOUNT_NAME;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::demo::DemoCatalogue;
using zelvo::test::DemoProviderProcess;
using zelvo::test::XSession;
using zelvo::test::XvfbServer;
using zelvo::test::header_of;
using zelvo::test::query_of;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string read_if_there(const fs::path& file) { return fs::exists(file) ? read_file(file) : std::string(); }

// Where the card of the one stored account sits in a main window without a signed-in account:
// worked out from a window of our own built the same way and never shown on screen, so that the
// click follows the users page's layout whatever it becomes.
QPoint account_card_centre() {
    zelvo::Database db;
    db.add_user(DEMO_ACCOUNT_NAME, DEMO_USERNAME, DEMO_PASSWORD, "http://127.0.0.1:1");
    zelvo::LanguageManager lang("tr");
    zelvo::MainWindow window(db, lang, std::nullopt);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    zelvo::test::spin_for(200ms);
    const QString name = QString::fromUtf8(DEMO_ACCOUNT_NAME);
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        if ((label && label->text() == name) || (button && button->text() == name)) {
            if (widget->isVisibleTo(&window)) return widget->mapTo(&window, widget->rect().center());
        }
    }
    return {};
}

TEST(DemoRun, TheProvisionedAccountSignsInDownloadsTheCatalogueAndTheWindowClosesCleanly) {
    const fs::path root = test_dirs().root / "run";
    const fs::path appdata = root / "appdata";
    const fs::path work = root / "work";
    const fs::path tmp = root / "tmp";
    for (const fs::path& folder : {appdata, work, tmp}) fs::create_directories(folder);
    const fs::path data = appdata / "Zelvo_Player";
    const fs::path log_file = data / "app.log";

    const QPoint card = account_card_centre();
    ASSERT_FALSE(card.isNull()) << "the users page shows no card named " << DEMO_ACCOUNT_NAME;

    XvfbServer x_server;
    XSession session(x_server.display());
    DemoProviderProcess provider(root / "provider");
    ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:"));

    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_server.display()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("APPDATA"), QString::fromStdString(appdata.string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((root / "xdg").string()));
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.string()));
    env.insert(QStringLiteral("ZELVO_SERVICE_URL"), QString::fromStdString(provider.base_url()));
    player.setProcessEnvironment(env);
    player.setWorkingDirectory(QString::fromStdString(work.string()));
    player.setStandardOutputFile(QString::fromStdString((root / "player.out").string()));
    player.setStandardErrorFile(QString::fromStdString((root / "player.err").string()));
    player.start(QStringLiteral(ZELVO_BINARY_DIR "/bin/zelvo_player"), {});
    ASSERT_TRUE(player.waitForStarted(10000));
    const auto pid = static_cast<pid_t>(player.processId());
    const auto running = [&] { return player.state() == QProcess::Running; };

    // Provisioning stores the account and leaves the flag; the window restarts to show it.
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string log = read_if_there(log_file);
            return !running() || (occurrences(log, "Entering application loop.") >= 2 && session.window_of(pid) != 0);
        },
        60s))
        << read_if_there(log_file);
    ASSERT_TRUE(running()) << read_if_there(root / "player.err");
    EXPECT_THAT(read_file(log_file), HasSubstr("Successfully imported 1 playlists."));
    EXPECT_THAT(read_file(log_file), HasSubstr("Users exist but none active."));

    // Imported accounts are never made active: the user picks the card, as on a fresh machine.
    const unsigned long window = session.window_of(pid);
    bool signed_in = false;
    for (int attempt = 0; attempt < 3 && !signed_in; ++attempt) {
        session.click(session.origin(window) + card);
        signed_in = wait_until([&] { return read_file(log_file).find("User login successful.") != std::string::npos; },
                               5s);
    }
    ASSERT_TRUE(signed_in) << read_file(log_file);

    // The live, films and series pages load after the sign-in; with no cache they download.
    const struct {
        const char* type;
        std::size_t count;
    } catalogues[] = {{"live", DemoCatalogue::LIVE_CHANNELS},
                      {"movies", DemoCatalogue::FILMS},
                      {"series", DemoCatalogue::SERIES}};
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& c : catalogues) {
                if (!fs::exists(data / "cache" / (std::string(c.type) + "_meta.json"))) return false;
            }
            return true;
        },
        60s))
        << read_file(log_file);
    for (const auto& c : catalogues) {
        SCOPED_TRACE(c.type);
        const json::value cached = json::parse(read_file(data / "cache" / (std::string(c.type) + "_data.json")));
        EXPECT_EQ(cached.at("streams").as_array().size(), c.count);
        EXPECT_FALSE(cached.at("categories").as_array().empty());
    }

    // The provider saw the sign-in and the six downloads, each naming the provider client.
    const auto requests = provider.requests();
    const auto api_calls = [&](const std::string& action) {
        std::vector<json::object> found;
        for (const json::object& r : requests) {
            bool has_action = false;
            const std::string value = query_of(r, "action", &has_action);
            if (r.at("path") == "/player_api.php" && (action.empty() ? !has_action : value == action))
                found.push_back(r);
        }
        return found;
    };
    for (const std::string action : {"", "get_live_categories", "get_live_streams", "get_vod_categories",
                                     "get_vod_streams", "get_series_categories", "get_series"}) {
        SCOPED_TRACE("action \"" + action + "\"");
        const auto calls = api_calls(action);
        ASSERT_FALSE(calls.empty());
        for (const json::object& call : calls) {
            EXPECT_EQ(header_of(call, "user-agent"), "Marlenta Player");
            EXPECT_EQ(query_of(call, "username"), DEMO_USERNAME);
            EXPECT_EQ(query_of(call, "password"), DEMO_PASSWORD);
        }
    }
    std::size_t playlist_calls = 0;
    for (const json::object& r : requests) {
        if (r.at("path") != "/api/playlist") continue;
        ++playlist_calls;
        EXPECT_THAT(header_of(r, "user-agent"), StartsWith("ZuruvEvizud/1.0.4 ("));
        EXPECT_FALSE(header_of(r, "x-device-key").empty());
    }
    EXPECT_EQ(playlist_calls, 1u);  // once per process, not again after the restart

    // Closing the window as a window manager does ends the process normally.
    session.close(session.window_of(pid));
    ASSERT_TRUE(player.waitForFinished(30000)) << read_file(log_file);
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
    EXPECT_THAT(read_file(log_file), HasSubstr("Application closing normally."));

    // Neither the log file nor the console ever showed the password.
    for (const fs::path& output : {log_file, root / "player.out", root / "player.err"}) {
        EXPECT_THAT(read_if_there(output), Not(HasSubstr(DEMO_PASSWORD))) << output;
    }
}

}  // namespace
