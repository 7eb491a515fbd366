/*
 * Opens the cache cleaning dialog once for each pairing of ten languages and two themes and
 * measures the laid-out widgets, so that a translation too long for the fixed 400 by 400 window
 * fails here. The heading is measured by its font's text metrics, while the check boxes and
 * buttons are compared with their own size hints. Both need real geometry, so the dialog is shown
 * and its events are processed before anything is read.
 */
#include "ui/settings/cache_cleaning_dialog.h"

#include "support/fake_dialog_context.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

using zelvo::CacheCleaningDialog;
using zelvo::test::FakeDialogContext;

namespace {

// The whole text of a label, laid out at its font within its contents, is inside them.
void expect_text_fits(const QLabel& label) {
    const QRect room = label.contentsRect();
    const int flags = label.alignment() | (label.wordWrap() ? Qt::TextWordWrap : 0);
    // The height of 10000 leaves the text free to grow downwards, so wrapped lines show up as a
    // needed height greater than the room instead of being limited by it.
    const QRect needed = QFontMetrics(label.font()).boundingRect(room.x(), room.y(), room.width(), 10000, flags,
                                                                 label.text());
    EXPECT_LE(needed.width(), room.width()) << label.text().toStdString();
    EXPECT_LE(needed.height(), room.height()) << label.text().toStdString();
}

TEST(CacheCleaningDialog, EveryLanguagesHeadingBoxesAndButtonsShowWhole) {
    for (const char* language : {"tr", "en", "de", "fr", "nl", "sq", "sv", "uk", "ru", "ar"}) {
        for (const char* theme : {"dark", "light"}) {
            SCOPED_TRACE(std::string(language) + " " + theme);
            FakeDialogContext parent(QString::fromLatin1(theme));
            parent.set_language(language);
            CacheCleaningDialog dialog(&parent);
            dialog.show();
            QApplication::processEvents();
            ASSERT_EQ(dialog.size(), QSize(400, 400));

            auto* heading = dialog.findChild<QLabel*>(QStringLiteral("title_label"));
            ASSERT_NE(heading, nullptr);
            expect_text_fits(*heading);
            const QRect inside = dialog.contentsRect();
            // geometry() is in the parent's coordinates, so comparing it with the dialog's
            // contents works for direct children of the dialog.
            EXPECT_TRUE(inside.contains(heading->geometry()));
            for (QWidget* widget : std::initializer_list<QWidget*>{dialog.chk_history(), dialog.chk_favorites(),
                                                                    dialog.btn_cancel(), dialog.btn_clean()}) {
                EXPECT_TRUE(inside.contains(widget->geometry())) << widget->metaObject()->className();
                // As large as their texts ask for: nothing cut off.
                EXPECT_GE(widget->width(), widget->sizeHint().width()) << widget->metaObject()->className();
                EXPECT_GE(widget->height(), widget->sizeHint().height()) << widget->metaObject()->className();
            }
            // Heading, boxes and buttons one under the other, none over the next.
            EXPECT_LE(heading->geometry().bottom(), dialog.chk_history()->geometry().top());
            EXPECT_LE(dialog.chk_favorites()->geometry().bottom(), dialog.btn_clean()->geometry().top());
        }
    }
}

}  // namespace
