#include "ui/player/track_selection_dialog.h"

#include "support/contrast.h"
#include "support/shots.h"
#include "ui/shell/styles.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include <string>

using zelvo::Styles;
using zelvo::TrackList;
using zelvo::TrackSelectionDialog;

// The track dialog looks dark whatever the theme, also under a window whose own sheet is the light
// theme's (the live page's preview pane opens it inside the main window). With ZELVO_SHOT_DIR set,
// the pictures are also saved there for a person to look at.
TEST(TrackSelectionLook, EveryEntryReadsUnderEitherThemesWindow) {
    struct Host {
        const char* theme;
        const char* sheet;  // what the main window sets on itself
    };
    const Host hosts[] = {{"light", Styles::LIGHT_THEME}, {"dark", ""}};
    const QString titles[] = {QString::fromUtf8("Altyazı Seçimi"), QString::fromUtf8("Ses Dili Seçimi")};
    const TrackList tracks = {{1, "Track 1 - [English]"}, {2, "Track 2 - [Deutsch]"}, {3, "Track 3 - [Turkish]"}};
    for (const Host& host : hosts) {
        for (const QString& title : titles) {
            SCOPED_TRACE(std::string(host.theme) + " " + title.toStdString());
            QWidget window;
            window.setStyleSheet(QString::fromUtf8(host.sheet));
            window.resize(800, 600);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            TrackSelectionDialog dialog(&window, title, tracks, 1);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            zelvo::test::keep_shot(dialog.grab().toImage(), QStringLiteral("track_selection_%1_%2")
                                                                .arg(QString::fromUtf8(host.theme))
                                                                .arg(title.contains(QStringLiteral("Ses"))
                                                                         ? QStringLiteral("audio")
                                                                         : QStringLiteral("subtitles")));
            QListWidget* list = dialog.list_widget();
            ASSERT_GE(list->count(), 3);
            for (int row = 0; row < list->count(); ++row) {
                SCOPED_TRACE(list->item(row)->text().toStdString());
                const QRect rect = list->visualItemRect(list->item(row));
                const QRect in_dialog(list->viewport()->mapTo(&dialog, rect.topLeft()), rect.size());
                EXPECT_GE(zelvo::test::rendered_text_contrast(&dialog, in_dialog), 3.0);
            }
        }
    }
}
