/*
 * Gives the films page a generated catalogue and checks its theme colours by sampling single
 * pixels of its own rendering. The main window supplies the api, watch history and favourites that
 * the page is built on, and a data_loaded signal emitted by hand delivers the catalogue. Once the
 * category list is filled, each theme is applied, checked on the opening view, checked again on a
 * search's grid, and the search is cleared for the next round.
 */
#include "ui/films/movies_page.h"

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

// The films page in a real window, in both themes: ALL's strips, then a search's grid. With
// ZELVO_SHOT_DIR set, the pictures are also saved there for a person to look at.

TEST(MoviesPageLook, TheCategoryListAndThePageTakeTheThemesColours) {
    FakeHttpServer provider;
    provider.on_action("", Reply::json(R"({"user_info": {"auth": 1}, "server_info": {}})"));
    zelvo::Database db;
    zelvo::LanguageManager lang(std::string("tr"));
    // The page is declared after the window and the data manager, so it is destroyed first, while
    // the objects it was given still exist.
    zelvo::MainWindow window(db, lang, *db.get_user(db.add_user("Films", "u", "p", provider.base_url())));
    auto data_manager = std::make_shared<zelvo::DataManager>(window.api());
    zelvo::MoviesPage page(&window, data_manager, window.watch_history(), window.fav_manager());
    page.resize(1300, 800);
    const std::string catalogue = R"({"categories": )" + zelvo::test::catalogue::vod_categories(12) +
                                  R"(, "streams": )" +
                                  zelvo::test::catalogue::with_pictures_from(zelvo::test::catalogue::vod_streams(260, 12),
                                                                             provider.base_url()) +
                                  "}";
    // Stands in for a finished download. The payload is parsed into an arena of its own and shared
    // with whoever receives the signal.
    Q_EMIT data_manager->data_loaded(
        QStringLiteral("movies"),
        zelvo::catalogue_payload::share(zelvo::json_parse::parse(catalogue, zelvo::catalogue_payload::make_arena())));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Twelve categories come from the catalogue; the other four rows are added by the page.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return page.cat_list()->count() == 16; }));

    struct Case {
        const char* theme;
        QColor list;
        QColor page;
    } cases[] = {{"dark", QColor("#1E1E1E"), QColor("#000000")}, {"light", QColor("#F5F5F5"), QColor("#F8F8F8")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        page.apply_theme(QString::fromLatin1(c.theme));
        const QListWidget* list = page.cat_list();
        // The point is taken in the list and mapped to the page, because the grabbed image has the
        // page's coordinates.
        const QPoint list_padding = list->mapTo(&page, QPoint(list->width() / 2, list->height() - 8));
        // Drawn by the widget itself: another test's window may lie over this one on the screen.
        QImage image;
        EXPECT_TRUE(zelvo::test::wait_until([&] {
            image = page.grab().toImage();
            // Repainting after a theme change may take a moment, so grabs repeat until the colour
            // is there. The same comparison after the loop reports the actual colour on failure.
            return image.pixelColor(list_padding) == c.list;
        }));
        zelvo::test::keep_shot(image, QStringLiteral("movies_page_%1").arg(c.theme));
        // Below the last row, inside the list's padding.
        EXPECT_EQ(image.pixelColor(list_padding), c.list);
        EXPECT_EQ(image.pixelColor(page.width() - 3, 3), c.page);

        page.mov_search()->setText(QStringLiteral("e"));
        page.perform_search();
        // Checked without waiting: the switch to the grid must happen inside perform_search,
        // before results arrive.
        EXPECT_EQ(page.content_stack()->currentIndex(), 1);
        // Both conditions are needed, as an idle page with an empty list has no results to show.
        EXPECT_TRUE(zelvo::test::wait_until([&] { return !page.is_working() && page.mov_list()->count() > 0; }));
        const QImage grid = page.grab().toImage();
        zelvo::test::keep_shot(grid, QStringLiteral("movies_search_%1").arg(c.theme));
        EXPECT_EQ(grid.pixelColor(page.width() - 3, 3), c.page);
        // Without this the light round would start with the dark round's query still applied.
        page.mov_search()->clear();
        page.perform_search();
    }
}
