/*
 * Takes the films page and then the series page through one scenario: generated catalogue data
 * reaches the page through the data manager's signal, and pictures the page draws of itself are
 * searched for near-white pixels. PageCase hides the calls that differ between the two page
 * classes, so the loop body is written once. The order of steps counts: the rows view is measured
 * first, a search then brings up the grid for the second measurement, and the sort box's list is
 * opened last. Waits come before the grabs because views and windows fill in while the event loop
 * runs.
 */
#include "ui/films/movies_page.h"
#include "ui/series/series_page.h"

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "support/catalogue_fixture.h"
#include "support/contrast.h"
#include "support/fake_http_server.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

// The films and series pages in the dark theme in a real window: every scroll bar on show and the
// sort box's open list take the theme's colours, with nothing white in them. With ZELVO_SHOT_DIR set,
// the pictures are also saved there for a person to look at.

namespace {

// The page is grabbed as it stands, so the caller first waits until the bar it wants measured is
// visible. The picture is handed over before the check, so a failing look is kept too.
void expect_no_white_scroll_bar(QWidget& page, const QString& shot_name, int& bars_seen) {
    const QImage image = page.grab().toImage();
    zelvo::test::keep_shot(image, shot_name);
    EXPECT_EQ(zelvo::test::near_white_scroll_bar_pixels(page, image, &bars_seen), 0);
}

// The functions take the base class because the accessors sit on the concrete pages, some under
// different names: the search box is mov_search on one and ser_search on the other.
struct PageCase {
    const char* name;
    const char* data_type;
    std::function<std::string()> catalogue;
    std::function<std::unique_ptr<zelvo::BrowsePage>(zelvo::MainWindow&, std::shared_ptr<zelvo::DataManager>)> make;
    std::function<QComboBox*(zelvo::BrowsePage&)> sort_combo;
    std::function<QLineEdit*(zelvo::BrowsePage&)> search;
    std::function<QStackedWidget*(zelvo::BrowsePage&)> content_stack;
    std::function<void(zelvo::BrowsePage&)> perform_search;
};

// The cast has no run-time check: P must be the class that the same case's make function creates,
// or the behaviour is undefined.
template <class P>
P& as(zelvo::BrowsePage& page) {
    return static_cast<P&>(page);
}

}  // namespace

TEST(BrowsePagesLook, DarkScrollBarsAndTheSortBoxesOpenListShowNoWhite) {
    using zelvo::MoviesPage;
    using zelvo::SeriesPage;
    namespace catalogue = zelvo::test::catalogue;
    const PageCase cases[] = {
        {"movies", "movies",
         [] { return R"({"categories": )" + catalogue::vod_categories(12) + R"(, "streams": )" +
                     catalogue::vod_streams(260, 12) + "}"; },
         [](zelvo::MainWindow& window, std::shared_ptr<zelvo::DataManager> data) {
             return std::make_unique<MoviesPage>(&window, std::move(data), window.watch_history(), window.fav_manager());
         },
         [](zelvo::BrowsePage& p) { return as<MoviesPage>(p).sort_combo(); },
         [](zelvo::BrowsePage& p) { return as<MoviesPage>(p).mov_search(); },
         [](zelvo::BrowsePage& p) { return as<MoviesPage>(p).content_stack(); },
         [](zelvo::BrowsePage& p) { as<MoviesPage>(p).perform_search(); }},
        {"series", "series",
         [] { return R"({"categories": )" + catalogue::series_categories(12) + R"(, "streams": )" +
                     catalogue::series(260, 12) + "}"; },
         [](zelvo::MainWindow& window, std::shared_ptr<zelvo::DataManager> data) {
             return std::make_unique<SeriesPage>(&window, std::move(data), window.watch_history(), window.fav_manager());
         },
         [](zelvo::BrowsePage& p) { return as<SeriesPage>(p).sort_combo(); },
         [](zelvo::BrowsePage& p) { return as<SeriesPage>(p).ser_search(); },
         [](zelvo::BrowsePage& p) { return as<SeriesPage>(p).content_stack(); },
         [](zelvo::BrowsePage& p) { as<SeriesPage>(p).perform_search(); }},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer provider;
        provider.on_action("", Reply::json(R"({"user_info": {"auth": 1}, "server_info": {}})"));
        zelvo::Database db;
        zelvo::LanguageManager lang(std::string("tr"));
        zelvo::MainWindow window(db, lang, *db.get_user(db.add_user("Account", "u", "p", provider.base_url())));
        auto data_manager = std::make_shared<zelvo::DataManager>(window.api());
        auto page = c.make(window, data_manager);
        page->resize(1300, 800);
        // The signal is emitted by hand, in place of a real load. The page has to exist by now,
        // since a signal does not reach receivers connected after it was emitted.
        Q_EMIT data_manager->data_loaded(
            QString::fromUtf8(c.data_type),
            zelvo::catalogue_payload::share(zelvo::json_parse::parse(zelvo::test::catalogue::with_pictures_from(c.catalogue(), provider.base_url()),
                                                                     zelvo::catalogue_payload::make_arena())));
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->apply_theme(QStringLiteral("dark"));

        // Guards against an empty success: a picture without any scroll bar has no white scroll
        // bar pixels either, so the count is checked after both grabs.
        int bars_seen = 0;
        // The rows view grows strip by strip until it can scroll.
        ASSERT_TRUE(zelvo::test::wait_until([&] {
            for (const QScrollBar* bar : page->findChildren<QScrollBar*>())
                if (bar->isVisible() && bar->orientation() == Qt::Vertical && bar->maximum() > 0) return true;
            return false;
        }));
        expect_no_white_scroll_bar(*page, QStringLiteral("%1_rows_scroll_bars_dark").arg(c.name), bars_seen);

        // The search is started directly and the stack's index is checked with no wait, so
        // perform_search must have switched to the grid by the time it returns.
        c.search(*page)->setText(QStringLiteral("e"));
        c.perform_search(*page);
        ASSERT_EQ(c.content_stack(*page)->currentIndex(), 1);
        ASSERT_TRUE(zelvo::test::wait_until([&] {
            // Only the stack's current page is searched, so a visible bar elsewhere on the page
            // cannot end the wait early.
            for (const QScrollBar* bar : c.content_stack(*page)->currentWidget()->findChildren<QScrollBar*>())
                if (bar->isVisible() && bar->orientation() == Qt::Vertical) return true;
            return false;
        }));
        expect_no_white_scroll_bar(*page, QStringLiteral("%1_grid_scroll_bars_dark").arg(c.name), bars_seen);
        EXPECT_GE(bars_seen, 2);

        QComboBox* sort = c.sort_combo(*page);
        sort->showPopup();
        // The open list is a top-level window of its own, which a grab of the page would not
        // contain; the view's window() leads to it.
        QWidget* popup = sort->view()->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        const QImage open = popup->grab().toImage();
        zelvo::test::keep_shot(open, QStringLiteral("%1_sort_list_dark").arg(c.name));
        // Above and below the entries, where the popup's own frame shows.
        EXPECT_EQ(zelvo::test::near_white_edge_pixels(open, 3), 0);
        sort->hidePopup();
    }
}
