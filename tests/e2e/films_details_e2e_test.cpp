// The films page of a window signed in to the demo provider, with the real media engine: a click on a
// strip card opens the film's details from the provider, the watch button plays the film's stream as
// the player, the log never shows the account, and closing the player stores the film in the history.

#include "demo_provider/demo_catalogue.h"
#include "log_lines.h"
#include "signed_in_window.h"

#include "core/catalogue_record.h"
#include "core/watch_history.h"
#include "support/modal.h"
#include "support/shots.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/films/movie_details_dialog.h"
#include "ui/films/movies_page.h"
#include "ui/player/player_window.h"
#include "ui/widgets/category_row.h"
#include "utils/json_parse.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <boost/json.hpp>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zelvo::CatalogueRecord;
using zelvo::MovieDetailsDialog;
using zelvo::MoviesPage;
using zelvo::SharedCategoryRowWidget;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::test::SignedInWindow;
using zelvo::test::header_of;
using zelvo::test::lines_with;
using zelvo::test::query_of;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

// With ZELVO_SHOT_DIR set, the dialog's picture is saved there for a person to look at.
void save_shot(QWidget& widget, const char* name) {
    zelvo::test::keep_shot(widget.grab().toImage(), QString::fromUtf8(name));
}

bool details_arrived(const MovieDetailsDialog& dialog) { return !dialog.rating_lbl()->text().endsWith(": -"); }

}  // namespace

TEST(FilmsDetailsE2E, ACardAndWatchPlayTheFilmAsThePlayerAndTheHistoryGainsIt) {
    const fs::path log_file = test_dirs().root / "films.log";
    zelvo::setup_logging(log_file.string());
    SignedInWindow demo(test_dirs().root / "provider", "tr");
    ASSERT_TRUE(demo.open(QStringLiteral("movies")));
    auto* page = demo.page<MoviesPage>(QStringLiteral("movies"));
    ASSERT_NE(page, nullptr);
    auto& provider = demo.provider();

    // The first show downloads the catalogue into an empty cache; the rows view shows its strips.
    const auto first_strip = [&]() -> SharedCategoryRowWidget* {
        for (int i = 0; i < page->scroll_layout()->count(); ++i)
            if (auto* row = qobject_cast<SharedCategoryRowWidget*>(page->scroll_layout()->itemAt(i)->widget()))
                return row;
        return nullptr;
    };
    ASSERT_TRUE(wait_until([&] { return first_strip() != nullptr; }, 60s));
    QListWidget* list = first_strip()->list_widget();
    ASSERT_GT(list->count(), 0);
    QListWidgetItem* card = list->item(0);
    const auto record = card->data(Qt::UserRole).value<CatalogueRecord>();
    ASSERT_TRUE(record.valid());
    const boost::json::object film = record.own_copy();
    const QString category_name = card->data(Qt::UserRole + 1).toString();
    const std::string stream_id = zelvo::history_item_id(film.at("stream_id"));
    const std::string stream_path = std::string("/movie/") + DEMO_USERNAME + "/" + DEMO_PASSWORD + "/" + stream_id +
                                    "." + std::string(film.at("container_extension").as_string());

    // A user's click on the card, then the watch button once the details are there.
    QString rating_shown;
    zelvo::test::ModalWatcher watcher([&](QWidget* widget) {
        auto* dialog = qobject_cast<MovieDetailsDialog*>(widget);
        if (!dialog) {
            ADD_FAILURE() << "not the details dialog";
            return;
        }
        EXPECT_TRUE(wait_until([&] { return details_arrived(*dialog); }, 30s));
        rating_shown = dialog->rating_lbl()->text();
        zelvo::test::click_button(dialog, "play_btn");
    });
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(card).center());
    ASSERT_TRUE(wait_until([&] { return watcher.fired() && !QApplication::activeModalWidget(); }, 60s));
    EXPECT_THAT(rating_shown.toStdString(), StartsWith("Puan: "));

    std::vector<boost::json::object> info_requests;
    for (const auto& request : provider.requests()) {
        if (request.at("path") == "/player_api.php" && query_of(request, "action") == "get_vod_info")
            info_requests.push_back(request);
    }
    ASSERT_EQ(info_requests.size(), 1u);
    EXPECT_EQ(query_of(info_requests[0], "vod_id"), stream_id);
    EXPECT_EQ(header_of(info_requests[0], "user-agent"), "Marlenta Player");

    const auto stream_requests = [&] { return provider.requests_to(stream_path); };
    ASSERT_TRUE(wait_until([&] { return !stream_requests().empty(); }, 30s)) << "the film was never fetched";
    for (const auto& request : stream_requests()) EXPECT_EQ(header_of(request, "user-agent"), "Marlenta Player");

    QPointer<zelvo::PlayerWindow> player = page->player_window();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->windowTitle().toStdString(), std::string(film.at("name").as_string()));
    // Close while the clip plays, neither at its start nor near its end, so that the position is stored.
    ASSERT_TRUE(wait_until([&] { return player && player->player()->get_time() > 300 && player->player()->get_length() > 0; },
                           90s));
    player->close();
    ASSERT_TRUE(wait_until([&] { return player.isNull(); }, 10s)) << "the player window deletes itself";

    const auto history = zelvo::json_parse::parse(read_file(fs::current_path() / "watch_history.json"));
    const boost::json::object* entry = history.as_object().if_contains(stream_id)
                                           ? &history.as_object().at(stream_id).as_object()
                                           : nullptr;
    ASSERT_NE(entry, nullptr) << boost::json::serialize(history);
    EXPECT_EQ(entry->at("type"), "movie");
    EXPECT_GT(entry->at("position").to_number<double>(), 0);
    const boost::json::object& metadata = entry->at("metadata").as_object();
    EXPECT_EQ(metadata.at("type"), "movie");
    EXPECT_EQ(metadata.at("name"), film.at("name"));
    EXPECT_EQ(metadata.at("stream_id"), film.at("stream_id"));

    zelvo::get_logger()->flush();
    const std::string log = read_file(log_file);
    const auto opened = lines_with(log, "Initializing PlayerWindow. URL: ");
    ASSERT_EQ(opened.size(), 1u) << log;
    EXPECT_THAT(opened[0], HasSubstr("Initializing PlayerWindow. URL: " + provider.base_url() + "/movie/***/***/" +
                                     stream_id + "." + std::string(film.at("container_extension").as_string()) +
                                     ", Item ID: " + stream_id));
    EXPECT_THAT(log, Not(HasSubstr(DEMO_PASSWORD)));

    // The dialog of the same film in both themes, with its poster and details, for a person to look at.
    for (const char* theme : {"dark", "light"}) {
        page->apply_theme(QString::fromUtf8(theme));
        MovieDetailsDialog dialog(page, film, category_name, page->api(), page->fav_manager());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(wait_until([&] { return details_arrived(dialog) && !dialog.poster_lbl()->pixmap().isNull(); }, 30s));
        save_shot(dialog, (std::string("film_details_") + theme).c_str());
        dialog.reject();
    }
}
