// A film card's click: the details dialog, and on its watch button the hand-over to a player window.

#include "ui/films/movies_page.h"

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "support/fake_http_server.h"
#include "support/fake_player_engine.h"
#include "support/modal.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/films/movie_details_dialog.h"
#include "ui/player/player_window.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/category_row.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::MovieDetailsDialog;
using zelvo::MoviesPage;
using zelvo::PlayerWindow;
using zelvo::SharedCategoryRowWidget;
using zelvo::test::ModalWatcher;
using zelvo::test::Reply;
using zelvo::test::click_button;
using zelvo::test::wait_until;

namespace {

// The account is authorised and active. The fixture registers this under the empty action name,
// beside the named actions, and the window signs in with it.
constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";

// What the page handed to the player window factory.
struct HandOver {
    std::string url;
    QString title;
    std::string item_id;
    std::int64_t resume_position = 0;
    // Not owned. The test compares it by address with the window's own history, to show that the
    // player writes to the same store and not to a copy.
    zelvo::WatchHistory* history = nullptr;
    // The factory gets the object only by reference, so its text is kept. Comparing text also
    // tells the number 7 from the text "7", which a looser comparison of titles would not.
    std::string metadata;  // serialized, member order kept
};

// Runs a real page and main window against a fake provider. Catalogues are sent in through the
// data manager's signals, a card click opens the real dialog, and the factory set in the
// constructor records what the page hands over before it builds a player window on a fake engine.
class MoviePlayback : public testing::Test {
protected:
    // The answers are registered before the window is built, because the window already talks to
    // the provider while it is constructed.
    MoviePlayback() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(ACCEPTED));
        provider.on_action("get_vod_streams", Reply::json("[]"));
        provider.on_action("get_vod_categories", Reply::json("[]"));
        provider.on_action("get_vod_info", Reply::json(R"({"info": {"rating": "7"}})"));
        // The user name U and the password P come back in the film address, so the tests can
        // expect "/movie/U/P/123.mkv" after the base address.
        window = std::make_unique<zelvo::MainWindow>(db, lang,
                                                     *db.get_user(db.add_user("Films", "U", "P", provider.base_url())));
        data_manager = std::make_shared<zelvo::DataManager>(window->api());
        page = std::make_unique<MoviesPage>(window.get(), data_manager, window->watch_history(), window->fav_manager());
        // Replaces the page's way of making a player window. The call is recorded first and the
        // window is made from the same arguments, so the tests can check both the hand-over and
        // the window's life.
        page->set_player_factory([this](MoviesPage* parent, const std::string& url, const QString& title,
                                        const std::string& item_id, std::int64_t resume_position,
                                        zelvo::WatchHistory* history, const boost::json::object& metadata) {
            hand_overs.push_back({url, title, item_id, resume_position, history, boost::json::serialize(metadata)});
            // The page passed as parent becomes the Qt parent, so the raw pointer has an owner.
            // Only the engine is fake; the window itself is the real one.
            return new PlayerWindow(parent, url, title, item_id, resume_position, history, metadata, std::nullopt,
                                    std::make_unique<zelvo::test::FakePlayerEngine>());
        });
    }

    // Sends a catalogue as if the data manager had got it: from the cache by default, from a
    // download when `fresh` is set. It returns once the page has finished its work, so the rows
    // and strips can be read right after.
    void deliver(const std::string& catalogue, bool fresh = false) {
        auto payload =
            zelvo::catalogue_payload::share(zelvo::json_parse::parse(catalogue, zelvo::catalogue_payload::make_arena()));
        if (fresh) Q_EMIT data_manager->data_ready(QStringLiteral("movies"), payload);
        else Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), payload);
        ASSERT_TRUE(wait_until([&] { return !page->is_working(); }));
    }
    std::vector<SharedCategoryRowWidget*> strips() const {
        std::vector<SharedCategoryRowWidget*> out;
        // Layout entries that are not strips are passed over. A spacer has no widget, and
        // qobject_cast gives null for null as well as for another type.
        for (int i = 0; i < page->scroll_layout()->count(); ++i) {
            if (auto* strip = qobject_cast<SharedCategoryRowWidget*>(page->scroll_layout()->itemAt(i)->widget()))
                out.push_back(strip);
        }
        return out;
    }
    // Shows one category as the grid and gives its card of the stream id.
    QListWidgetItem* grid_card(int stream_id) {
        // The id is the text "1", as in the catalogue, not the number 1. The items belong to the
        // list widget, so take the card again after the grid has been filled anew.
        page->reload_category(zelvo::CategoryId(std::string_view("1")));
        for (int i = 0; i < page->mov_list()->count(); ++i) {
            const auto record = page->mov_list()->item(i)->data(Qt::UserRole).value<zelvo::CatalogueRecord>();
            // The record is checked before it is read. The id is a number in the JSON, so it is
            // turned into the text form the watch history uses, and 123 is compared as "123".
            if (record.valid() && zelvo::history_item_id(record->at("stream_id")) == std::to_string(stream_id))
                return page->mov_list()->item(i);
        }
        // A fatal assertion needs a function that returns void, so the failure is only recorded
        // here and null is given back.
        ADD_FAILURE() << "no card " << stream_id;
        return nullptr;
    }
    // Clicks the card; the dialog that opens gets `action`. Waits until it has closed.
    void open_and(QListWidgetItem* card, std::function<void(QWidget*)> action) {
        // The watcher must exist before the click: a modal dialog can keep the click from
        // returning until it is closed, and then only the watcher can act on it.
        ModalWatcher watcher(std::move(action));
        page->on_movie_clicked(card);
        // Both halves are needed. Without the first, the wait could end before the dialog has been
        // handled; without the second, it could end while the dialog is still closing.
        ASSERT_TRUE(wait_until([&] { return watcher.fired() && !QApplication::activeModalWidget(); }));
    }

    // Members are destroyed from the last to the first, so the page goes before the window, the
    // window before the database and language it was built with, and the provider last.
    zelvo::test::FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::unique_ptr<MoviesPage> page;
    std::vector<HandOver> hand_overs;
};

// Each film lacks something different: 124 has no extension, 125 has no name and a null extension,
// 126 has a number as its name and an empty extension. Only 123 is complete, and only 124 has a
// picture.
const std::string CATALOGUE = R"({"categories": [{"category_id": "1", "category_name": "Dram"}], "streams": [
    {"stream_id": 123, "name": "Film", "category_id": "1", "container_extension": "mkv", "added": "5"},
    {"stream_id": 124, "name": "No extension", "category_id": "1", "stream_icon": "http://127.0.0.1:1/p.jpg", "added": "4"},
    {"stream_id": 125, "category_id": "1", "container_extension": null, "added": "3"},
    {"stream_id": 126, "name": 7, "category_id": "1", "container_extension": "", "added": "2"}]})";

}  // namespace

TEST_F(MoviePlayback, WatchHandsTheFilmToAPlayerWindowWithItsResumePosition) {
    // Only film 123 has a history entry, so its stored position 4200 is the one resume position
    // that is not 0 in the table below.
    window->watch_history()->add_watch_entry("123", "movie", 4200, 100000, {});
    deliver(CATALOGUE);
    struct Case {
        int stream_id;
        const char* extension;
        const char* title;
        std::int64_t resume;
        const char* metadata;
    };
    // A missing, a null and an empty extension all become mp4. The title and the metadata treat
    // odd names differently: a missing name gives an empty title but "Unknown" in the metadata,
    // and the number 7 gives the title "7" but stays a number in the metadata.
    const Case cases[] = {
        {123, "mkv", "Film", 4200, R"({"type":"movie","name":"Film","stream_icon":"","stream_id":123})"},
        {124, "mp4", "No extension", 0,
         R"({"type":"movie","name":"No extension","stream_icon":"http://127.0.0.1:1/p.jpg","stream_id":124})"},
        {125, "mp4", "", 0, R"({"type":"movie","name":"Unknown","stream_icon":"","stream_id":125})"},
        {126, "mp4", "7", 0, R"({"type":"movie","name":7,"stream_icon":"","stream_id":126})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream_id);
        // Emptied for each film, so that a size of one means exactly one hand-over for this click.
        hand_overs.clear();
        open_and(grid_card(c.stream_id), [](QWidget* dialog) {
            EXPECT_NE(qobject_cast<MovieDetailsDialog*>(dialog), nullptr);
            click_button(dialog, "play_btn");
        });
        ASSERT_EQ(hand_overs.size(), 1u);
        const HandOver& h = hand_overs[0];
        EXPECT_EQ(h.url, provider.base_url() + "/movie/U/P/" + std::to_string(c.stream_id) + "." + c.extension);
        EXPECT_EQ(h.item_id, std::to_string(c.stream_id));
        EXPECT_EQ(h.title, QString::fromUtf8(c.title));
        EXPECT_EQ(h.resume_position, c.resume);
        EXPECT_EQ(h.history, window->watch_history().get());
        EXPECT_EQ(h.metadata, c.metadata);
        ASSERT_NE(page->player_window(), nullptr);
        EXPECT_EQ(page->player_window()->parentWidget(), page.get());
        EXPECT_TRUE(page->player_window()->isVisible());
        // The window goes away through the event loop after it is closed, so the page's pointer is
        // waited for. The next film then starts with no player window left over.
        page->player_window()->close();
        ASSERT_TRUE(wait_until([&] { return page->player_window() == nullptr; })) << "it deletes itself";
    }
}

TEST_F(MoviePlayback, TheDialogShowsTheCardsCategoryAndIsParentedByThePage) {
    deliver(CATALOGUE);
    open_and(grid_card(123), [&](QWidget* widget) {
        auto* dialog = qobject_cast<MovieDetailsDialog*>(widget);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parentWidget(), page.get());
        // The card's record holds only the category id "1"; the dialog shows the name that the
        // catalogue's category list gives for it.
        EXPECT_EQ(dialog->cat_lbl()->text(), QStringLiteral("Dram"));
        EXPECT_EQ(dialog->play_btn()->text(), QStringLiteral("  Watch"));
        dialog->reject();
    });
    EXPECT_TRUE(hand_overs.empty());
}

TEST_F(MoviePlayback, ARejectKeepsTheToggleAndStartsNothing) {
    deliver(CATALOGUE);
    open_and(grid_card(124), [](QWidget* dialog) {
        // The toggle takes effect when the button is pressed. Closing the dialog afterwards must
        // not take it back, which the check of the stored favourite below confirms.
        click_button(dialog, "fav_btn");
        click_button(dialog, "close_btn");
    });
    EXPECT_TRUE(hand_overs.empty());
    EXPECT_EQ(page->player_window(), nullptr);
    EXPECT_TRUE(window->fav_manager()->is_favorite(boost::json::value(124)));
    // The catalogue record has no type of its own, so the page or the dialog has to add "movie"
    // when the favourite is stored.
    EXPECT_EQ(window->fav_manager()->get_favorites().at(0).at("type"), "movie");
}

TEST_F(MoviePlayback, ASecondFilmLeavesTheFirstWindowOpen) {
    deliver(CATALOGUE);
    open_and(grid_card(123), [](QWidget* dialog) { click_button(dialog, "play_btn"); });
    // A QPointer becomes null when the window is deleted, so the checks after the second film can
    // tell an open window from a deleted one without touching freed memory.
    QPointer<PlayerWindow> first = page->player_window();
    ASSERT_NE(first, nullptr);
    open_and(grid_card(124), [](QWidget* dialog) { click_button(dialog, "play_btn"); });
    ASSERT_EQ(hand_overs.size(), 2u);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // The page refers to the latest window only. The first one lives on under its own item id 123
    // while the page answers with 124.
    EXPECT_NE(page->player_window(), first.data());
    EXPECT_EQ(page->player_window()->item_id(), "124");
    EXPECT_EQ(first->item_id(), "123");
}

// A catalogue download that ends while a strip's dialog is open rebuilds the strips under it: the
// strip whose card was clicked goes while the dialog runs.
TEST_F(MoviePlayback, ACatalogueRefreshDuringAStripsDialogKeepsTheFilm) {
    deliver(CATALOGUE);
    // The click further down is a real mouse event at a position, so the page needs a size and a
    // window on screen for the card to have a place.
    page->resize(1200, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ASSERT_EQ(strips().size(), 1u);
    QPointer<SharedCategoryRowWidget> strip = strips()[0];
    QListWidget* list = strip->list_widget();
    QListWidgetItem* card = nullptr;
    for (int i = 0; i < list->count() && !card; ++i) {
        if (list->item(i)->data(Qt::UserRole).value<zelvo::CatalogueRecord>()->at("stream_id") == 123)
            card = list->item(i);
    }
    ASSERT_NE(card, nullptr);

    // Runs while the dialog is open. The new catalogue holds only film 900, so afterwards neither
    // a strip nor the catalogue has film 123, and the dialog must still start it from what it kept
    // itself.
    ModalWatcher watcher([&](QWidget* dialog) {
        deliver(R"({"categories": [{"category_id": "1", "category_name": "Yeni"}], "streams": [
            {"stream_id": 900, "name": "Other", "category_id": "1"}]})",
                true);
        // The old strip may be deleted only when the event loop gets to it, hence the wait.
        // Pressing the button before that would not test the case.
        EXPECT_TRUE(wait_until([&] { return strip.isNull(); })) << "the old strip is gone while the dialog runs";
        click_button(dialog, "play_btn");
    });
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // the viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(card).center());
    ASSERT_TRUE(wait_until([&] { return watcher.fired() && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(hand_overs.size(), 1u);
    EXPECT_EQ(hand_overs[0].url, provider.base_url() + "/movie/U/P/123.mkv");
    EXPECT_EQ(hand_overs[0].metadata, R"({"type":"movie","name":"Film","stream_icon":"","stream_id":123})");
    ASSERT_EQ(strips().size(), 1u);
    EXPECT_EQ(strips()[0]->list_widget()->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Yeni"));
}

TEST_F(MoviePlayback, TheFavouriteButtonTogglesOnlyTheFilmsOwnEntry) {
    // Entries of other kinds, and of none, that share the film's id.
    const boost::json::array others = zelvo::json_parse::parse(R"([
        {"stream_id": 123, "name": "channel", "type": "live"},
        {"stream_id": 123, "name": "old channel", "stream_type": "live"},
        {"stream_id": 123, "name": "series", "series_id": 123, "type": "series"},
        {"stream_id": 123, "name": "blank series", "series_id": 123, "type": ""},
        {"stream_id": 123, "name": "null series", "series_id": 123, "type": null},
        {"stream_id": 123, "name": "radio", "type": "radio"}])").as_array();
    struct Case {
        const char* what;
        const char* film;  // the film's stored entry, if any
    };
    // An entry without a usable type still counts as the film. The entries above show the limits:
    // one with a series_id or a live stream_type is not the film, even when its type is empty,
    // null or missing.
    const Case cases[] = {
        {"not a favourite", nullptr},
        {"type movie", R"({"stream_id": 123, "name": "Film", "type": "movie"})"},
        {"type missing", R"({"stream_id": 123, "name": "Film"})"},
        {"type null", R"({"stream_id": 123, "name": "Film", "type": null})"},
        {"type empty", R"({"stream_id": 123, "name": "Film", "type": ""})"},
    };
    const auto button_text = [](bool favourite) {
        return favourite ? QStringLiteral("  Remove from Favorites") : QStringLiteral("  Add to Favorites");
    };
    // The file, the FAVORITES row after a rebuild and its grid tell the same.
    const auto agree = [&](bool favourite) {
        // What is left after taking out the films must equal the other entries in content and in
        // order, so a toggle may neither drop, change nor move them.
        boost::json::array kept;
        std::size_t films = 0;
        const boost::json::value file = zelvo::json_parse::parse(zelvo::test::read_file("film_favorites.json"));
        for (const auto& entry : file.as_array()) {
            if (zelvo::FavoritesManager::is_of_kind(entry, zelvo::FavoritesManager::Kind::movie)) ++films;
            else kept.push_back(entry);
        }
        EXPECT_EQ(kept, others);
        EXPECT_EQ(films, favourite ? 1u : 0u);
        deliver(CATALOGUE);
        // Row 2 is FAVORITES, after ALL and RECENTLY WATCHED. Its count is worked out when the
        // rows are built, so the catalogue is delivered again first.
        EXPECT_EQ(page->cat_list()->item(2)->text(), QStringLiteral("FAVORITES (%1)").arg(favourite ? 1 : 0));
        page->reload_category(zelvo::CategoryId(std::string_view("favorites")));
        EXPECT_EQ(page->movies().size(), favourite ? 1u : 0u);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old page goes first, together with its hold on the previous favourites manager. The
        // file is then written before the new manager is made from it.
        page.reset();
        boost::json::array stored = others;
        // The film is put between the others, at index 2, so removing the first or the last entry
        // with this id instead would show up as a changed list.
        if (c.film) stored.insert(stored.begin() + 2, zelvo::json_parse::parse(c.film));
        zelvo::test::write_file("film_favorites.json", boost::json::serialize(stored));
        // This page has its own favourites manager, not the window's, and no player factory set by
        // the test. That is enough here, because the watch button is not pressed.
        page = std::make_unique<MoviesPage>(window.get(), data_manager, window->watch_history(),
                                            std::make_shared<zelvo::FavoritesManager>("film_favorites.json"));
        bool favourite = c.film != nullptr;
        agree(favourite);
        // Two toggles lead back to the starting state: a stored film goes from 1 to 0 to 1, a film
        // that was not stored from 0 to 1 to 0.
        for (int toggle = 0; toggle < 2; ++toggle) {
            QString before, after;
            open_and(grid_card(123), [&](QWidget* dialog) {
                auto* button = dialog->findChild<QPushButton*>("fav_btn");
                if (!button) {
                    ADD_FAILURE() << "no favourite button";
                    // The dialog is closed on this path too, because open_and waits until no modal
                    // widget is left.
                    click_button(dialog, "close_btn");
                    return;
                }
                before = button->text();
                QTest::mouseClick(button, Qt::LeftButton);
                after = button->text();
                click_button(dialog, "close_btn");
            });
            EXPECT_EQ(before, button_text(favourite));
            favourite = !favourite;
            EXPECT_EQ(after, button_text(favourite));
            agree(favourite);
        }
    }
}
