#include "ui/films/movie_details_dialog.h"
#include "ui/series/series_details_dialog.h"
#include "ui/series/episode_item_widget.h"

#include "core/favorites_manager.h"
#include "core/xtream_api.h"
#include "support/contrast.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/shell/styles.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <string>

using zelvo::MovieDetailsDialog;
using zelvo::SeriesDetailsDialog;
using zelvo::test::FakeDialogContext;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

// The film and series details dialogs in a real window, as the films and series pages open them. With
// ZELVO_SHOT_DIR set, the pictures are also saved there for a person to look at.

namespace {

const char* const THEMES[] = {"dark", "light"};

// The page a dialog opens on: its theme and language, and, for the light theme, the sheet the main
// window sets on itself, which reaches every dialog of the window.
std::unique_ptr<FakeDialogContext> page_for(const char* theme, const std::string& language = {}) {
    auto page = std::make_unique<FakeDialogContext>(QString::fromUtf8(theme));
    if (QString::fromUtf8(theme) == QLatin1String("light"))
        page->setStyleSheet(QString::fromUtf8(zelvo::Styles::LIGHT_THEME));
    if (!language.empty()) page->set_language(language);
    return page;
}

QImage on_screen(QWidget& widget, const QString& shot_name) {
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Drawn by the widget itself: another test's window may lie over this one on the screen.
    const QImage image = widget.grab().toImage();
    zelvo::test::keep_shot(image, shot_name);
    return image;
}

QRect rect_in(const QWidget& window, const QWidget& part) {
    return QRect(part.mapTo(&window, QPoint(0, 0)), part.size());
}

// The first and last pixel columns of the button's middle rows, inside its 1px border, that stand out
// from its background: where its caption is drawn.
std::pair<int, int> caption_columns(const QImage& image, const QRect& button) {
    const QRect inside = button.adjusted(1, 1, -1, -1);
    const QColor background = image.pixelColor(inside.left() + 1, inside.center().y());
    int first = -1;
    int last = -1;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.center().y() - 8; y <= inside.center().y() + 8; ++y) {
            if (zelvo::test::contrast_ratio(image.pixelColor(x, y), background) < 1.5) continue;
            if (first < 0) first = x;
            last = x;
            break;
        }
    }
    return {first - inside.left(), inside.right() - last};
}

// The button's caption is two blanks and the language's text, bold, in the sheet's font: it fits the
// button with room beside its border, measured and as drawn, and is drawn whole, not cut off where the
// padding of a sheet around the button narrows the room for it.
void expect_caption_inside(QWidget& dialog, QPushButton* button, const QString& shot) {
    SCOPED_TRACE(button->text().toStdString());
    dialog.show();
    // A new caption asks the layouts for room; they answer in the event loop, before the next paint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage image = on_screen(dialog, shot);
    const QFontMetrics metrics(button->font());
    EXPECT_LE(metrics.horizontalAdvance(button->text()) + 2 * (1 + 4), button->width());
    const auto [left, right] = caption_columns(image, rect_in(dialog, *button));
    EXPECT_GE(left, 4);
    EXPECT_GE(right, 4);
    // Inside the 1px border; the outermost, lightest pixels of the letters may not stand out.
    const int drawn = button->width() - 2 - left - right;
    EXPECT_GE(drawn, metrics.tightBoundingRect(button->text().trimmed()).width() - 2);
}

// A plot longer than its box and, for a series, seasons of many episodes.
std::string long_plot() {
    std::string plot;
    for (int i = 0; i < 30; ++i) plot += "A plot that runs on for many lines of the box. ";
    return plot;
}

std::string series_info(int seasons, int episodes) {
    std::string seasons_text;
    for (int s = 1; s <= seasons; ++s) {
        if (s > 1) seasons_text += ", ";
        seasons_text += "\"" + std::to_string(s) + "\": [";
        for (int e = 1; e <= episodes; ++e) {
            if (e > 1) seasons_text += ", ";
            seasons_text += R"({"id": )" + std::to_string(s * 100 + e) + R"(, "episode_num": )" + std::to_string(e) +
                            R"(, "title": "Episode )" + std::to_string(e) + R"(", "container_extension": "mp4"})";
        }
        seasons_text += "]";
    }
    return R"({"info": {"rating": "8", "genre": "Drama", "plot": ")" + long_plot() + R"("}, "episodes": {)" +
           seasons_text + "}}";
}

class DetailsDialogsLook : public testing::Test {
protected:
    void SetUp() override { zelvo::setup_logging(); }

    std::unique_ptr<MovieDetailsDialog> film(FakeDialogContext& page, bool with_info = false) {
        return std::make_unique<MovieDetailsDialog>(
            &page, boost::json::parse(R"({"stream_id": 7, "name": "Film"})").as_object(), QStringLiteral("Dram"),
            with_info ? api : nullptr, favorites);
    }
    std::unique_ptr<SeriesDetailsDialog> series(FakeDialogContext& page, bool with_info = false) {
        return std::make_unique<SeriesDetailsDialog>(
            &page, boost::json::parse(R"({"series_id": 9, "name": "Show"})").as_object(), with_info ? api : nullptr,
            favorites);
    }

    FakeHttpServer server;
    std::shared_ptr<zelvo::XtreamAPI> api = std::make_shared<zelvo::XtreamAPI>(server.base_url(), "joe", "s3cret");
    std::shared_ptr<zelvo::FavoritesManager> favorites = std::make_shared<zelvo::FavoritesManager>();
};

}  // namespace

TEST_F(DetailsDialogsLook, TheFilmsYearAndCategoryReadInBothThemes) {
    for (const char* theme : THEMES) {
        SCOPED_TRACE(theme);
        auto page = page_for(theme);
        auto dialog = film(*page);
        on_screen(*dialog, QStringLiteral("film_details_%1").arg(QString::fromUtf8(theme)));
        for (const QLabel* label : {dialog->year_lbl(), dialog->cat_lbl()}) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_GE(zelvo::test::rendered_text_contrast(dialog.get(), label), 3.0);
        }
    }
}

// Measured in every language of the program, in both states and both themes.
TEST_F(DetailsDialogsLook, TheFavouriteButtonKeepsItsCaptionInsideItsBorder) {
    for (const auto& [language, texts] : zelvo::LanguageManager().translations()) {
        for (const char* theme : THEMES) {
            SCOPED_TRACE(language + " " + theme);
            auto page = page_for(theme, language);
            const QString name = QStringLiteral("%1_%2").arg(QString::fromStdString(language), QString::fromUtf8(theme));
            {
                auto dialog = film(*page);
                expect_caption_inside(*dialog, dialog->fav_btn(), QStringLiteral("film_favourite_add_") + name);
                dialog->toggle_favorite();
                expect_caption_inside(*dialog, dialog->fav_btn(), QStringLiteral("film_favourite_remove_") + name);
                dialog->toggle_favorite();
            }
            {
                auto dialog = series(*page);
                expect_caption_inside(*dialog, dialog->fav_btn(), QStringLiteral("series_favourite_add_") + name);
                dialog->toggle_favorite();
                expect_caption_inside(*dialog, dialog->fav_btn(), QStringLiteral("series_favourite_remove_") + name);
                dialog->toggle_favorite();
            }
        }
    }
}

TEST_F(DetailsDialogsLook, TheRatingReadsInBothDialogsAndThemes) {
    for (const char* theme : THEMES) {
        SCOPED_TRACE(theme);
        auto page = page_for(theme);
        auto film_dialog = film(*page);
        auto series_dialog = series(*page);
        struct Shown {
            const char* name;
            QWidget* dialog;
            const QLabel* rating;
        };
        const Shown ratings[] = {{"film", film_dialog.get(), film_dialog->rating_lbl()},
                                 {"series", series_dialog.get(), series_dialog->rating_lbl()}};
        for (const Shown& shown : ratings) {
            SCOPED_TRACE(shown.name);
            on_screen(*shown.dialog, QStringLiteral("%1_rating_%2").arg(QString::fromUtf8(shown.name), QString::fromUtf8(theme)));
            EXPECT_GE(zelvo::test::rendered_text_contrast(shown.dialog, shown.rating), 3.0);
        }
    }
}

// The watch button of an episode row, in every language of the program and both themes.
TEST_F(DetailsDialogsLook, TheWatchButtonOfAnEpisodeKeepsItsCaptionInsideItsBorder) {
    server.on_action("get_series_info", Reply::json(series_info(1, 1)));
    for (const auto& [language, texts] : zelvo::LanguageManager().translations()) {
        for (const char* theme : THEMES) {
            SCOPED_TRACE(language + " " + theme);
            auto page = page_for(theme, language);
            auto dialog = series(*page, true);
            dialog->show();
            const auto row = [&] {
                return qobject_cast<zelvo::EpisodeItemWidget*>(dialog->ep_list()->itemWidget(dialog->ep_list()->item(0)));
            };
            ASSERT_TRUE(zelvo::test::wait_until([&] { return dialog->ep_list()->count() == 1 && row(); }));
            expect_caption_inside(*dialog, row()->play_btn(),
                                  QStringLiteral("episode_watch_%1_%2").arg(QString::fromStdString(language),
                                                                            QString::fromUtf8(theme)));
        }
    }
}

TEST_F(DetailsDialogsLook, DarkScrollBarsAndSeasonChooserShowNoWhite) {
    server.on_action("get_vod_info", Reply::json(R"({"info": {"plot": ")" + long_plot() + R"("}})"));
    server.on_action("get_series_info", Reply::json(series_info(6, 12)));
    auto page = page_for("dark");
    auto film_dialog = film(*page, true);
    auto series_dialog = series(*page, true);
    film_dialog->show();
    series_dialog->show();
    // The info is asked for on the GUI thread: once both requests are logged, both answers are shown.
    ASSERT_TRUE(zelvo::test::wait_until([&] {
        return !server.action_requests("get_vod_info").empty() && !server.action_requests("get_series_info").empty();
    }));
    ASSERT_TRUE(zelvo::test::wait_until([&] { return series_dialog->ep_list()->count() == 12; }));
    // The film's answer is shown when it comes back to the GUI thread.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return film_dialog->desc()->toPlainText().startsWith("A plot"); }));

    struct Case {
        QWidget* dialog;
        const char* name;
        std::vector<const QAbstractScrollArea*> scrolling;  // what must have a scroll bar to look at
    };
    const Case cases[] = {
        {film_dialog.get(), "film", {film_dialog->desc()}},
        {series_dialog.get(), "series", {series_dialog->desc(), series_dialog->ep_list()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lists and text boxes lay out their contents in turns of the event loop.
        ASSERT_TRUE(zelvo::test::wait_until([&] {
            for (const QAbstractScrollArea* area : c.scrolling)
                if (!area->verticalScrollBar()->isVisible()) return false;
            return true;
        }));
        const QImage image = on_screen(*c.dialog, QStringLiteral("%1_details_scroll_bars_dark").arg(c.name));
        EXPECT_EQ(zelvo::test::near_white_scroll_bar_pixels(*c.dialog, image), 0);
    }

    QComboBox* seasons = series_dialog->season_combo();
    ASSERT_EQ(seasons->count(), 6);
    seasons->showPopup();
    QWidget* popup = seasons->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QImage open = popup->grab().toImage();
    zelvo::test::keep_shot(open, QStringLiteral("series_details_seasons_dark"));
    // Above and below the entries, where the popup's own frame shows.
    EXPECT_EQ(zelvo::test::near_white_edge_pixels(open, 3), 0);
    seasons->hidePopup();
}
