#include "ui/films/movie_details_dialog.h"
#include "ui/series/series_details_dialog.h"

#include "core/favorites_manager.h"
#include "support/contrast.h"
#include "support/fake_dialog_context.h"
#include "support/shots.h"
#include "ui/shell/styles.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

using zelvo::MovieDetailsDialog;
using zelvo::SeriesDetailsDialog;
using zelvo::test::FakeDialogContext;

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

class DetailsDialogsLook : public testing::Test {
protected:
    void SetUp() override { zelvo::setup_logging(); }

    std::unique_ptr<MovieDetailsDialog> film(FakeDialogContext& page) {
        return std::make_unique<MovieDetailsDialog>(
            &page, boost::json::parse(R"({"stream_id": 7, "name": "Film"})").as_object(), QStringLiteral("Dram"),
            nullptr, favorites);
    }
    std::unique_ptr<SeriesDetailsDialog> series(FakeDialogContext& page) {
        return std::make_unique<SeriesDetailsDialog>(
            &page, boost::json::parse(R"({"series_id": 9, "name": "Show"})").as_object(), nullptr, favorites);
    }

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

// The button's caption is two blanks and the language's text, bold, in the sheet's font; measured in
// every language of the program, in both states and both themes.
TEST_F(DetailsDialogsLook, TheFavouriteButtonKeepsItsCaptionInsideItsBorder) {
    const auto check = [](QWidget& dialog, QPushButton* button, const QString& shot) {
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
    };
    for (const auto& [language, texts] : zelvo::LanguageManager().translations()) {
        for (const char* theme : THEMES) {
            SCOPED_TRACE(language + " " + theme);
            auto page = page_for(theme, language);
            const QString name = QStringLiteral("%1_%2").arg(QString::fromStdString(language), QString::fromUtf8(theme));
            {
                auto dialog = film(*page);
                check(*dialog, dialog->fav_btn(), QStringLiteral("film_favourite_add_") + name);
                dialog->toggle_favorite();
                check(*dialog, dialog->fav_btn(), QStringLiteral("film_favourite_remove_") + name);
                dialog->toggle_favorite();
            }
            {
                auto dialog = series(*page);
                check(*dialog, dialog->fav_btn(), QStringLiteral("series_favourite_add_") + name);
                dialog->toggle_favorite();
                check(*dialog, dialog->fav_btn(), QStringLiteral("series_favourite_remove_") + name);
                dialog->toggle_favorite();
            }
        }
    }
}
