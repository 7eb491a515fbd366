#include "ui/films/movie_details_dialog.h"

#include "core/favorites_manager.h"
#include "support/contrast.h"
#include "support/fake_dialog_context.h"
#include "support/shots.h"
#include "ui/shell/styles.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <memory>
#include <string>

using zelvo::MovieDetailsDialog;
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

class DetailsDialogsLook : public testing::Test {
protected:
    void SetUp() override { zelvo::setup_logging(); }

    std::unique_ptr<MovieDetailsDialog> film(FakeDialogContext& page) {
        return std::make_unique<MovieDetailsDialog>(
            &page, boost::json::parse(R"({"stream_id": 7, "name": "Film"})").as_object(), QStringLiteral("Dram"),
            nullptr, favorites);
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
