/*
 * Makes saves of favourites and watch history fail by limiting the file size, and follows each
 * failure to the log and to the message box of the main window. A test first saves with room, then
 * changes the store under the limit, and checks that the file is untouched while the session keeps
 * the change. Once the limit is gone, one more change must write everything the session holds. The
 * box catcher is set up before the first failure so that it sees every box.
 */
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/file_size_limit.h"
#include "support/test_env.h"
#include "support/themed_box_catcher.h"
#include "ui/films/movie_details_dialog.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zelvo::test::FileSizeLimit;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::ThemedBoxCatcher;

namespace {

// Big enough that one entry more or less is a file far larger than the log the test still writes.
constexpr std::size_t NAME_BYTES = 64 * 1024;
// Below one name of 64 KiB, so a store with even a single entry left is too large to save, while
// the log has room for its error lines.
constexpr std::size_t ROOM = 32 * 1024;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Gives each test a shown main window, which has to exist before a save fails because it is what
// tells the user.
class SaveFailureNoticeTest : public testing::Test {
protected:
    void SetUp() override {
        zelvo::setup_logging();
        window = std::make_unique<zelvo::MainWindow>(db, lang, std::nullopt);
        window->show();
        page.set_language("en");
    }

    std::string app_log() const { return read_file(test_dirs().appdata / "Zelvo_Player" / "app.log"); }

    // The database and the language manager are declared before the window that is built with
    // them, so they are destroyed after it.
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    zelvo::test::FakeDialogContext page;
};

}  // namespace

// Favourites toggled in a film's dialog while the disk is full: the file keeps what it had, each
// failure is one line of the log, the window tells the user once and in its language, the change
// stays for the session, and the next change made with room again writes the whole list.
TEST_F(SaveFailureNoticeTest, AFavouriteThatCannotBeSavedKeepsTheFileAndIsToldOnce) {
    zelvo::test::FakeHttpServer server;
    // An empty array as the reply: the dialogs get no film details from the server and work with
    // the data passed to them.
    server.on_action("get_vod_info", zelvo::test::Reply::json("[]"));
    auto api = std::make_shared<zelvo::XtreamAPI>(server.base_url(), "joe", "s3cret");
    auto favorites = std::make_shared<zelvo::FavoritesManager>();
    const auto film = [&](int id) {
        // The name is one letter repeated, 'b' for id 1 up to 'd' for id 3, so three saved films
        // take more than 192 KiB.
        return std::make_unique<zelvo::MovieDetailsDialog>(
            &page, boost::json::object{{"stream_id", id}, {"name", std::string(NAME_BYTES, 'a' + id)}},
            QStringLiteral("Drama"), api, favorites);
    };
    std::vector<std::unique_ptr<zelvo::MovieDetailsDialog>> films;
    for (int id = 1; id <= 3; ++id) films.push_back(film(id));
    // Taken before any click, to recognise later that a film is no longer a favourite.
    const QString add_text = films[0]->fav_btn()->text();
    // Adds all three films while there is still room.
    for (auto& dialog : films) QTest::mouseClick(dialog->fav_btn(), Qt::LeftButton);
    const std::string saved = read_file("favorites.json");
    ASSERT_GT(saved.size(), 3 * NAME_BYTES);

    ThemedBoxCatcher catcher;
    {
        // The limit holds until the end of this block; the checks and the last save come after it.
        const FileSizeLimit full(ROOM);
        // Removes films 1 and 2. Events run after each click, so whatever the first failure queued
        // is handled before the second one happens.
        for (int i : {0, 1}) {
            QTest::mouseClick(films[i]->fav_btn(), Qt::LeftButton);
            QCoreApplication::processEvents();
        }
    }
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both texts of some 192 KiB on a
    // mismatch.
    EXPECT_TRUE(read_file("favorites.json") == saved) << "the file keeps what it had";
    EXPECT_EQ(films[0]->fav_btn()->text(), add_text) << "the change stays for the session";
    EXPECT_EQ(favorites->get_favorites().size(), 1u);
    // The log and the box name the full path, while the test reads the file relative to the
    // working directory.
    const std::string file = fs::absolute("favorites.json").string();
    // Two failed saves give two log lines but only one box.
    EXPECT_EQ(count_of(app_log(), "Error saving favorites: " + file + ": File too large"), 2u);
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Error"));
    EXPECT_EQ(catcher.boxes()[0].message,
              QStringLiteral("The change to your favourites could not be saved.\n\n") + QString::fromStdString(file) +
                  QStringLiteral(": File too large\n\nThe change stays until the program closes; the next change "
                                 "tries to save it again."));

    // With room again, the next change writes the whole list as the session has it.
    QTest::mouseClick(films[0]->fav_btn(), Qt::LeftButton);
    QCoreApplication::processEvents();
    const boost::json::value stored = boost::json::parse(read_file("favorites.json"));
    // The session was left with film 3 alone, and the last click appended film 1. Film 2 stays
    // out, although its removal was never saved on its own.
    ASSERT_EQ(stored.as_array().size(), 2u);
    EXPECT_EQ(stored.as_array()[0].at("stream_id"), 3);
    EXPECT_EQ(stored.as_array()[1].at("stream_id"), 1);
    EXPECT_EQ(catcher.boxes().size(), 1u);
}

TEST_F(SaveFailureNoticeTest, AWatchHistoryThatCannotBeSavedKeepsTheFileAndIsToldOnce) {
    zelvo::WatchHistory history;
    history.add_watch_entry("1", "movie", 5000, 100000, boost::json::object{{"name", std::string(NAME_BYTES, 'h')}});
    const std::string saved = read_file("watch_history.json");

    ThemedBoxCatcher catcher;
    {
        const FileSizeLimit full(ROOM);
        // The store now holds two long names, so this save and the position update after it both
        // exceed the limit.
        history.add_watch_entry("2", "movie", 6000, 100000, boost::json::object{{"name", std::string(NAME_BYTES, 'i')}});
        QCoreApplication::processEvents();
        history.update_position("1", 7000);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(read_file("watch_history.json") == saved) << "the file keeps what it had";
    EXPECT_EQ(history.get_watch_position("2"), 6000) << "the change stays for the session";
    const std::string file = fs::absolute("watch_history.json").string();
    EXPECT_EQ(count_of(app_log(), "Error saving watch history: " + file + ": File too large"), 2u);
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].message,
              QStringLiteral("Your watch history could not be saved.\n\n") + QString::fromStdString(file) +
                  QStringLiteral(": File too large\n\nThe change stays until the program closes; the next change "
                                 "tries to save it again."));

    // Only entry 2 changes here, yet the 7000 set for entry 1 under the limit must reach the file
    // too, because the whole history is written.
    history.update_position("2", 8000);
    QCoreApplication::processEvents();
    const boost::json::value stored = boost::json::parse(read_file("watch_history.json"));
    EXPECT_EQ(stored.at("1").at("position"), 7000);
    EXPECT_EQ(stored.at("2").at("position"), 8000);
    EXPECT_EQ(catcher.boxes().size(), 1u);
}

// The window of a later pass of the restart loop says nothing more of a store already told of.
TEST_F(SaveFailureNoticeTest, EachStoreIsToldOfOncePerSession) {
    ThemedBoxCatcher catcher;
    for (int pass = 0; pass < 2; ++pass) {
        // The new window is built before the assignment destroys the old one, so for a moment both
        // exist.
        window = std::make_unique<zelvo::MainWindow>(db, lang, std::nullopt);
        window->show();
        for (auto store : {zelvo::UserStore::favorites, zelvo::UserStore::history}) {
            zelvo::SaveFailures::instance().report(store, QStringLiteral("f"), QStringLiteral("Disk full"));
        }
        QCoreApplication::processEvents();
    }
    // Two passes report two stores each, four reports in all, but only the first report of each
    // store opens a box.
    EXPECT_EQ(catcher.boxes().size(), 2u);
}
