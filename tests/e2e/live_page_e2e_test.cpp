// The real program against the demo provider: after signing in, the live tile of the home page opens
// the live page, which shows the cached channels and asks the provider for the first batch's logos.

#include "demo_provider/demo_catalogue.h"
#include "demo_provider_process.h"
#include "x_session.h"

#include "core/database.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/home/category_widget.h"
#include "ui/home/home_button.h"
#include "ui/home/home_page.h"
#include "ui/live/live_page.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using zelvo::demo::DEMO_ACCOUNT_NAME;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::test::DemoProviderProcess;
using zelvo::test::XSession;
using zelvo::test::XvfbServer;
using zelvo::test::query_of;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

std::string read_if_there(const fs::path& file) { return fs::exists(file) ? read_file(file) : std::string(); }

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Centre of a widget in a main window of our own, built the way the program builds its window and
// never shown on screen, so that the clicks follow the layout whatever it becomes.
QPoint centre_in(zelvo::MainWindow& window, QWidget* widget) {
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    zelvo::test::spin_for(300ms);
    return widget->mapTo(&window, widget->rect().center());
}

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

QPoint live_tile_centre(const std::string& provider_url) {
    zelvo::Database db;
    const auto id = db.add_user(DEMO_ACCOUNT_NAME, DEMO_USERNAME, DEMO_PASSWORD, provider_url);
    zelvo::LanguageManager lang("tr");
    zelvo::MainWindow window(db, lang, *db.get_user(id));
    auto* home = dynamic_cast<zelvo::HomePage*>(window.page(QStringLiteral("home")));
    if (!home) return {};
    window.switch_page(QStringLiteral("home"));
    return centre_in(window, home->live_widget()->btn());
}

}  // namespace

TEST(LivePageRun, TheLiveTileOpensThePageWithTheCachedChannelsAndTheirLogos) {
    const fs::path root = test_dirs().root / "run";
    const fs::path appdata = root / "appdata";
    const fs::path work = root / "work";
    const fs::path tmp = root / "tmp";
    for (const fs::path& folder : {appdata, work, tmp}) fs::create_directories(folder);
    const fs::path data = appdata / "Zelvo_Player";
    const fs::path log_file = data / "app.log";

    const QPoint card = account_card_centre();
    ASSERT_FALSE(card.isNull());
    DemoProviderProcess provider(root / "provider");
    ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:"));
    const QPoint tile = live_tile_centre(provider.base_url());
    ASSERT_FALSE(tile.isNull());

    XvfbServer x_server;
    XSession session(x_server.display());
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

    ASSERT_TRUE(wait_until(
        [&] {
            return !running() || (occurrences(read_if_there(log_file), "Entering application loop.") >= 2 &&
                                  session.window_of(pid) != 0);
        },
        60s))
        << read_if_there(log_file);
    ASSERT_TRUE(running()) << read_if_there(root / "player.err");

    const unsigned long window = session.window_of(pid);
    bool signed_in = false;
    for (int attempt = 0; attempt < 3 && !signed_in; ++attempt) {
        session.click(session.origin(window) + card);
        signed_in = wait_until([&] { return read_file(log_file).find("User login successful.") != std::string::npos; },
                               5s);
    }
    ASSERT_TRUE(signed_in) << read_file(log_file);
    // The live catalogue is downloaded and cached after the sign-in.
    ASSERT_TRUE(wait_until([&] { return fs::exists(data / "cache" / "live_meta.json"); }, 60s)) << read_file(log_file);

    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        session.click(session.origin(session.window_of(pid)) + tile);
        opened = wait_until([&] { return read_file(log_file).find("Switching to page: live") != std::string::npos; }, 5s);
    }
    ASSERT_TRUE(opened) << read_file(log_file);

    // The logos of the first batch are asked for, sized for the loader (the data manager's preload
    // may have fetched them first; the page then finds them in the poster cache).
    std::set<std::string> first_batch;
    const auto cached = boost::json::parse(read_file(data / "cache" / "live_data.json"));
    for (const auto& channel : cached.at("streams").as_array()) {
        if (first_batch.size() == static_cast<std::size_t>(zelvo::LivePage::BATCH_SIZE)) break;
        const auto* icon = channel.as_object().if_contains("stream_icon");
        if (icon && icon->is_string() && !icon->get_string().empty())
            first_batch.insert(std::string(icon->get_string()).substr(provider.base_url().size()));
    }
    ASSERT_FALSE(first_batch.empty());
    const auto logo_requests = [&] {
        std::set<std::string> paths;
        for (const auto& request : provider.requests()) {
            const std::string path(request.at("path").as_string());
            if (path.rfind("/images/logo/", 0) == 0 && query_of(request, "w") == "200") paths.insert(path);
        }
        return paths;
    };
    EXPECT_TRUE(wait_until(
        [&] {
            const auto asked = logo_requests();
            return std::includes(asked.begin(), asked.end(), first_batch.begin(), first_batch.end());
        },
        20s))
        << read_file(log_file);
    // The catalogue download of this first sign-in also preloads up to 200 pictures, so more may come.

    session.close(session.window_of(pid));
    ASSERT_TRUE(player.waitForFinished(30000)) << read_file(log_file);
    EXPECT_EQ(player.exitCode(), 0);
    EXPECT_THAT(read_file(log_file), HasSubstr("Application closing normally."));
}
