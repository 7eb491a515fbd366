// The parental dialog against the demo provider: the settings card opens it on the signed-in demo
// account, a press hides one of the demo's series categories, Save stores it in the database file, and
// the series page leaves that category out of its list when it builds it.

#include "demo_provider/demo_catalogue.h"
#include "signed_in_window.h"

#include "support/modal.h"
#include "support/shots.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/series/series_page.h"
#include "ui/settings/lock_row.h"
#include "ui/settings/parental_control_dialog.h"
#include "ui/settings/settings_card.h"
#include "ui/settings/settings_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace zelvo::demo;
using zelvo::LockRow;
using zelvo::ParentalControlDialog;
using zelvo::test::ModalWatcher;
using zelvo::test::SignedInWindow;
using zelvo::test::wait_until;

namespace {

// With ZELVO_SHOT_DIR set, the dialog's pictures are saved there for a person to look at.
void save_shot(QWidget& widget, const QString& name) {
    zelvo::test::keep_shot(widget.grab().toImage(), name);
}

void press(QWidget* target, QPoint at = QPoint(5, 5)) { QTest::mouseClick(target, Qt::LeftButton, {}, at); }

// Whether the row shows the lock: pixels in its lock box that are neither the box colour nor grey.
bool shows_lock_picture(LockRow& row) {
    const QImage picture = row.grab().toImage();
    const QRect box = row.lock_rect();
    int coloured = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - c.blue()) > 60) ++coloured;
        }
    }
    return coloured > 20;
}

// Opens the dialog with a click on its settings card and hands it to `use`, which must close it.
bool through_the_card(zelvo::SettingsPage& settings, const QString& title,
                      const std::function<void(ParentalControlDialog&)>& use) {
    zelvo::SettingsCard* card = nullptr;
    for (zelvo::SettingsCard* each : settings.cards())
        if (each->title_label()->text() == title) card = each;
    if (!card) {
        ADD_FAILURE() << "no card " << title.toStdString();
        return false;
    }
    ModalWatcher watcher([&use](QWidget* modal) {
        auto* dialog = qobject_cast<ParentalControlDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "not the parental dialog";
            if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            return;
        }
        if (!zelvo::test::wait_until([dialog] { return !dialog->loading_categories(); }))
            ADD_FAILURE() << "the category lists never answered";
        use(*dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    press(card);
    return watcher.fired();
}

}  // namespace

TEST(ParentalRun, ADemoSeriesCategoryHiddenInTheDialogIsStoredAndLeavesTheSeriesList) {
    const fs::path root = zelvo::test::test_dirs().root / "parental";
    SignedInWindow demo(root / "provider", "en");
    ASSERT_TRUE(demo.open(QStringLiteral("settings")));
    auto* settings = demo.page<zelvo::SettingsPage>(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    zelvo::MainWindow& window = demo.window();
    const QString title = demo.lang().get("parental_control");

    std::string hidden_id;
    QString hidden_name;
    ASSERT_TRUE(through_the_card(*settings, title, [&](ParentalControlDialog& dialog) {
        press(dialog.tab_series());
        const auto rows = dialog.rows();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(DemoCatalogue::SERIES_CATEGORIES));
        LockRow* row = rows[1];
        hidden_id = row->cat_id();
        hidden_name = row->name();
        press(row, row->name_rect().center());
        ASSERT_TRUE(row->is_hidden());
        press(dialog.btn_save());
    }));
    ASSERT_FALSE(hidden_id.empty());

    // In the file itself, read through a connection of its own.
    zelvo::Database reopened(demo.db().db_path());
    EXPECT_EQ(reopened.get_setting("hidden_categories"), R"({"series": [")" + hidden_id + R"("]})");

    // A new opening shows the stored lock, in both themes; Cancel keeps the setting.
    for (const char* theme : {"dark", "light"}) {
        window.apply_theme(QString::fromUtf8(theme));
        ASSERT_TRUE(through_the_card(*settings, title, [&](ParentalControlDialog& dialog) {
            press(dialog.tab_live());
            const auto live = dialog.rows();
            if (live.size() > 3) {
                press(live[0]);
                press(live[3]);
            }
            save_shot(dialog, QStringLiteral("parental_live_") + QString::fromUtf8(theme));
            press(dialog.tab_series());
            const auto rows = dialog.rows();
            ASSERT_GT(rows.size(), 1u);
            EXPECT_EQ(rows[1]->cat_id(), hidden_id);
            EXPECT_TRUE(rows[1]->is_hidden());
            EXPECT_TRUE(shows_lock_picture(*rows[1])) << "the drawn lock picture";
            EXPECT_FALSE(shows_lock_picture(*rows[0]));
            save_shot(dialog, QStringLiteral("parental_series_") + QString::fromUtf8(theme));
            press(dialog.btn_cancel());
        }));
    }
    EXPECT_EQ(reopened.get_setting("hidden_categories"), R"({"series": [")" + hidden_id + R"("]})");

    // The series page builds its list after the save: the category is gone from it.
    auto* series = dynamic_cast<zelvo::SeriesPage*>(window.page(QStringLiteral("series")));
    ASSERT_NE(series, nullptr);
    window.switch_page(QStringLiteral("series"));
    const auto shown_categories = [&] {
        QStringList texts;
        for (int row = 0; row < series->cat_list()->count(); ++row) texts << series->cat_list()->item(row)->text();
        return texts;
    };
    ASSERT_TRUE(wait_until([&] { return shown_categories().size() > 4; }, 60s));
    const QStringList categories = shown_categories();
    EXPECT_EQ(categories.size(), 4 + DemoCatalogue::SERIES_CATEGORIES - 1);
    for (const QString& text : categories) EXPECT_FALSE(text.startsWith(hidden_name.toUpper() + " (")) << text.toStdString();
}
