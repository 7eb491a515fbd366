#include "ui/player/track_selection_dialog.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using zelvo::Track;
using zelvo::TrackList;
using zelvo::TrackSelectionDialog;

namespace {

const QString SUBTITLES = QString::fromUtf8("Altyazı Seçimi");
const QString AUDIO = QString::fromUtf8("Ses Dili Seçimi");
constexpr int TIMED_OUT = -99;

struct Entry {
    QString text;
    int id;
    bool selected;

    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << e.text.toStdString() << ", " << e.id << (e.selected ? ", selected}" : "}");
}

std::vector<Entry> entries(const TrackSelectionDialog& dialog) {
    std::vector<Entry> out;
    QListWidget* list = dialog.list_widget();
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        out.push_back({item->text(), item->data(Qt::UserRole).toInt(), item->isSelected()});
    }
    return out;
}

// Runs the dialog modally as the hosts do and performs the action once it shows; a dialog that is
// still open long after ends with TIMED_OUT instead of hanging the test.
int exec_with(TrackSelectionDialog& dialog, const std::function<void()>& action) {
    QTimer::singleShot(0, &dialog, action);
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(TIMED_OUT); });
    return dialog.exec();
}

void click_row(TrackSelectionDialog& dialog, int row) {
    QListWidget* list = dialog.list_widget();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

}  // namespace

TEST(TrackSelectionDialog, CleansTrackNames) {
    struct Case {
        std::optional<std::string> name;
        int id;
        const char* subtitle_text;  // in the subtitle dialog
        const char* audio_text;     // in the audio dialog
    };
    const Case cases[] = {
        {"Track 3 - [Turkish]", 3, "Turkish", "Turkish"},
        {"Track 1 - [English]", 1, "English", "English"},
        // ü is not u: no "tur"; every run becomes one blank and inner blanks stay.
        {"Track 2 - [Türkçe]", 2, "Track      Türkçe", "Track      Türkçe"},
        {"TURKCE", 4, "Turkish", "Turkish"},
        // Arabic-Indic digits are digits too.
        {"Track \xd9\xa3 - [Deutsch]", 3, "Track      Deutsch", "Track      Deutsch"},
        {"Ses_\xd9\xa1\xd9\xa2(Orijinal)", 5, "Ses Orijinal", "Ses Orijinal"},
        // The language rules are plain substring tests, "tur" before "eng".
        {"Picture commentary", 6, "Turkish", "Turkish"},
        {"Bengali", 7, "English", "English"},
        {"Return to England", 8, "Turkish", "Turkish"},
        // Nothing left after cleaning, or no name at all.
        {"[2]", 2, "Subtitle 2", "Audio 2"},
        {"", 9, "Subtitle 9", "Audio 9"},
        {std::nullopt, 10, "Subtitle 10", "Audio 10"},
        // Bytes that are not UTF-8 still give a printable entry.
        {"Ses \xff\xfe", 11, "Ses \\xff\\xfe", "Ses \\xff\\xfe"},
    };
    for (const auto& c : cases) {
        const TrackList tracks = {{c.id, c.name}};
        TrackSelectionDialog subtitles(nullptr, SUBTITLES, tracks, -1);
        ASSERT_EQ(subtitles.list_widget()->count(), 2);
        EXPECT_EQ(subtitles.list_widget()->item(1)->text(), QString::fromUtf8(c.subtitle_text))
            << c.name.value_or("(none)");
        TrackSelectionDialog audio(nullptr, AUDIO, tracks, -1);
        ASSERT_EQ(audio.list_widget()->count(), 1);
        EXPECT_EQ(audio.list_widget()->item(0)->text(), QString::fromUtf8(c.audio_text)) << c.name.value_or("(none)");
    }
}

TEST(TrackSelectionDialog, EntriesAndPreselection) {
    const TrackList audio_tracks = {{-1, "Disable"}, {1, "Track 1 - [English]"}, {2, "Track 2 - [Turkish]"}};
    const TrackList spu_tracks = {{-1, "Disable"}, {2, "Track 1 - [English]"}};
    const QString off = QString::fromUtf8("Devre Dışı");
    struct Case {
        const char* what;
        QString title;
        TrackList tracks;
        int current;
        std::vector<Entry> expected;
    };
    const Case cases[] = {
        {"subtitles off", SUBTITLES, spu_tracks, -1, {{off, -1, true}, {"English", 2, false}}},
        {"subtitle chosen", SUBTITLES, spu_tracks, 2, {{off, -1, false}, {"English", 2, true}}},
        // No entry turns audio off, so none is selected for -1.
        {"audio -1", AUDIO, audio_tracks, -1, {{"English", 1, false}, {"Turkish", 2, false}}},
        {"audio chosen", AUDIO, audio_tracks, 2, {{"English", 1, false}, {"Turkish", 2, true}}},
        {"unknown current", AUDIO, audio_tracks, 7, {{"English", 1, false}, {"Turkish", 2, false}}},
        {"empty subtitle list", SUBTITLES, {}, -1, {{off, -1, true}}},
        // The kind is read from the title: a plain, case-sensitive test.
        {"lower-case title", QString::fromUtf8("altyazı"), spu_tracks, -1, {{"English", 2, false}}},
    };
    for (const auto& c : cases) {
        TrackSelectionDialog dialog(nullptr, c.title, c.tracks, c.current);
        EXPECT_EQ(entries(dialog), c.expected) << c.what;
        EXPECT_EQ(dialog.list_widget()->currentItem(), nullptr) << c.what;
        EXPECT_EQ(dialog.get_selected_track(), c.current) << c.what;
    }
}

TEST(TrackSelectionDialog, AClickAcceptsWithTheEntrysId) {
    const TrackList tracks = {{-1, "Disable"}, {3, "Track 1 - [Turkish]"}, {4, "Track 2 - [English]"}};
    struct Case {
        int current;
        int row;
        int expected;
    };
    // Also the entry already selected, and the dialog's own "off" entry.
    const Case cases[] = {{-1, 2, 4}, {3, 1, 3}, {3, 0, -1}};
    for (const auto& c : cases) {
        TrackSelectionDialog dialog(nullptr, SUBTITLES, tracks, c.current);
        EXPECT_EQ(exec_with(dialog, [&] { click_row(dialog, c.row); }), QDialog::Accepted) << c.row;
        EXPECT_EQ(dialog.get_selected_track(), c.expected) << c.row;
    }
}

TEST(TrackSelectionDialog, KeysMoveWithoutAcceptingAndEscapeOrCloseReject) {
    const TrackList tracks = {{1, "Track 1 - [English]"}, {2, "Track 2 - [Turkish]"}};
    {
        TrackSelectionDialog dialog(nullptr, AUDIO, tracks, 1);
        const int result = exec_with(dialog, [&] {
            QWidget* list = dialog.list_widget();
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Down);
            if (!dialog.isVisible()) return;  // accepted by a key: the result shows it
            QTest::keyClick(list, Qt::Key_Escape);
        });
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(dialog.get_selected_track(), 1);
    }
    {
        TrackSelectionDialog dialog(nullptr, AUDIO, tracks, 1);
        auto* close = dialog.findChild<QPushButton*>();
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->text(), "Kapat");
        EXPECT_EQ(exec_with(dialog, [&] { QTest::mouseClick(close, Qt::LeftButton); }), QDialog::Rejected);
        EXPECT_EQ(dialog.get_selected_track(), 1);
    }
}

TEST(TrackSelectionDialog, FramelessAndDarkUnderALightParent) {
    QWidget parent;
    parent.setStyleSheet("QWidget { background-color: white; color: black; }");
    const TrackList tracks = {{1, "Track 1 - [English]"}};
    TrackSelectionDialog dialog(&parent, AUDIO, tracks, -1);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog.windowTitle(), AUDIO);
    EXPECT_EQ(dialog.size(), QSize(300, 400));

    dialog.show();
    const QImage picture = dialog.grab().toImage();
    const auto dark = [&](QPoint at) { return qGray(picture.pixel(at)) < 0x60; };
    // Beside the heading text, an empty spot at the foot of the list, the margin below the button.
    const QWidget* list = dialog.list_widget();
    const QPoint inside_list = list->mapTo(&dialog, QPoint(list->width() / 2, list->height() - 10));
    for (const QPoint at : {QPoint(25, 25), inside_list, QPoint(5, 395)}) {
        EXPECT_TRUE(dark(at)) << at.x() << "," << at.y();
    }
}
