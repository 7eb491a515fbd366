// The real program against the demo provider: after the sign-in, the films tile of the home page
// opens the films page, whose first show reads the downloaded film catalogue from the cache and
// whose first strips ask the provider for their posters.

#include "demo_provider/demo_catalogue.h"
#include "demo_provider_process.h"
#include "x_session.h"

#include "core/database.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/home/category_widget.h"
#include "ui/home/home_button.h"
#include "ui/home/home_page.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <set>
#include <vector>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using zelvo::demo::DEMO_ACCOUNT_NAME;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::demo::DemoCatalogue;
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

// Where a widget of a main window of our own, built the same way and never shown on screen, sits:
// the account card without a signed-in account, the films tile once signed in to the provider.
QPoint centre_in_window(const std::string& provider_url, bool signed_in) {
    zelvo::Database db;
    const auto id = db.add_user(DEMO_ACCOUNT_NAME, DEMO_USERNAME, DEMO_PASSWORD,
                                signed_in ? provider_url : std::string("http://127.0.0.1:1"));
    zelvo::LanguageManager lang("tr");
    zelvo::MainWindow window(db, lang, signed_in ? db.get_user(id) : std::nullopt);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    zelvo::test::spin_for(200ms);
    if (signed_in) {
        auto* home = dynamic_cast<zelvo::HomePage*>(window.page(QStringLiteral("home")));
        if (!home) return {};
        QWidget* tile = home->movies_widget()->btn();
        return tile->mapTo(&window, tile->rect().center());
    }
    const QString name = QString::fromUtf8(DEMO_ACCOUNT_NAME);
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        if (((label && label->text() == name) || (button && button->text() == name)) && widget->isVisibleTo(&window)) {
            return widget->mapTo(&window, widget->rect().center());
        }
    }
    return {};
}

}  // namespace

TEST(FilmsRun, TheFilmsTileOpensThePageWhichReadsTheCachedFilms) {
    const fs::path root = test_dirs().root / "run";
    const fs::path appdata = root / "appdata";
    const fs::path work = root / "work";
    const fs::path tmp = root / "tmp";
    for (const fs::path& folder : {appdata, work, tmp}) fs::create_directories(folder);
    const fs::path data = appdata / "Zelvo_Player";
    const fs::path log_file = data / "app.log";

    XvfbServer x_server;
    XSession session(x_server.display());
    DemoProviderProcess provider(root / "provider");
    ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:"));
    const QPoint card = centre_in_window(provider.base_url(), false);
    const QPoint films_tile = centre_in_window(provider.base_url(), true);
    ASSERT_FALSE(card.isNull());
    ASSERT_FALSE(films_tile.isNull());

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
    const unsigned long window = session.window_of(pid);
    bool signed_in = false;
    for (int attempt = 0; attempt < 3 && !signed_in; ++attempt) {
        session.click(session.origin(window) + card);
        signed_in = wait_until([&] { return read_file(log_file).find("User login successful.") != std::string::npos; },
                               5s);
    }
    ASSERT_TRUE(signed_in) << read_file(log_file);
    // The films page's timed load found no cache and downloaded it.
    ASSERT_TRUE(wait_until([&] { return fs::exists(data / "cache" / "movies_meta.json"); }, 60s)) << read_file(log_file);
    EXPECT_EQ(occurrences(read_file(log_file), "MoviesPage shown, loading data..."), 0u);

    const std::string loaded = "Movies data loaded. Count: " + std::to_string(DemoCatalogue::FILMS);
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        session.click(session.origin(session.window_of(pid)) + films_tile);
        opened = wait_until([&] { return read_file(log_file).find(loaded) != std::string::npos; }, 10s);
    }
    ASSERT_TRUE(opened) << read_file(log_file);
    const std::string log = read_file(log_file);
    EXPECT_THAT(log, HasSubstr("Switching to page: movies"));
    EXPECT_EQ(occurrences(log, "MoviesPage shown, loading data..."), 1u);
    EXPECT_EQ(occurrences(log, "Error processing movies data: "), 0u);

    // ALL shows its strips: the first strip holds the first category's films, newest first, and its
    // first cards ask for their posters sized for the loader. These are the catalogue's last films,
    // beyond the download's own 200 preloads, so the requests are the page's.
    const auto cached = boost::json::parse(read_file(data / "cache" / "movies_data.json")).as_object();
    const std::string first_category(cached.at("categories").as_array().at(0).at("category_id").as_string());
    struct Card {
        long long added;
        std::size_t position;
        std::string poster;
    };
    std::vector<Card> strip;
    const auto& films = cached.at("streams").as_array();
    for (std::size_t position = 0; position < films.size(); ++position) {
        const auto& record = films[position].as_object();
        if (record.at("category_id").as_string() != first_category) continue;
        strip.push_back({std::stoll(std::string(record.at("added").as_string())), position,
                         std::string(record.at("stream_icon").as_string()).substr(provider.base_url().size())});
    }
    std::sort(strip.begin(), strip.end(), [](const Card& a, const Card& b) { return a.added > b.added; });
    ASSERT_GE(strip.size(), 3u);
    std::set<std::string> first_cards;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_GE(strip[i].position, 200u) << "a preloaded poster proves nothing about the page";
        first_cards.insert(strip[i].poster);
    }
    const auto poster_requests = [&] {
        std::set<std::string> paths;
        for (const auto& request : provider.requests()) {
            const std::string path(request.at("path").as_string());
            if (path.rfind("/images/poster/movie/", 0) == 0 && query_of(request, "w") == "200") paths.insert(path);
        }
        return paths;
    };
    EXPECT_TRUE(wait_until(
        [&] {
            const auto asked = poster_requests();
            return std::includes(asked.begin(), asked.end(), first_cards.begin(), first_cards.end());
        },
        20s))
        << read_file(log_file);

    session.close(session.window_of(pid));
    ASSERT_TRUE(player.waitForFinished(30000)) << read_file(log_file);
    EXPECT_EQ(player.exitCode(), 0);
}
