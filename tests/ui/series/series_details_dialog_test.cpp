/*
 * Drives the series details dialog against a local test server. The dialog asks for the series
 * info by itself once it is created, fills the info texts and the season box from the answer, and
 * then lists the chosen season's episodes, adding row widgets in batches around the visible part.
 * Because of this a test sets the server's answer before opening the dialog and waits for both
 * loading and row adding to end before it compares. Some tests hold the answer back to look at the
 * dialog during the wait. The dialog ends as accepted with a chosen episode, or as rejected
 * without one.
 */
#include "ui/series/series_details_dialog.h"

#include "core/dialog_text.h"
#include "ui/series/episode_item_widget.h"
#include "ui/series/series_fixture.h"
#include "ui/widgets/waiting_click.h"
#include "support/held_answer.h"
#include "support/plot_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::EpisodeItemWidget;
using zelvo::SeriesDetailsDialog;
using zelvo::test::Reply;
using zelvo::test::SeriesFixture;

namespace {

QStringList season_texts(const SeriesDetailsDialog& dialog) {
    QStringList texts;
    for (int i = 0; i < dialog.season_combo()->count(); ++i) texts << dialog.season_combo()->itemText(i);
    return texts;
}

// The titles of the rows, once every row of the season was added.
QStringList row_titles(const SeriesDetailsDialog& dialog) {
    QStringList titles;
    // A timeout leaves a marker in the list, so the comparison fails with a visible cause instead
    // of with half-built rows.
    if (!zelvo::test::wait_until([&] { return !dialog.adding_episode_rows(); })) titles << QStringLiteral("<adding>");
    for (int i = 0; i < dialog.ep_list()->count(); ++i) {
        auto* row = qobject_cast<EpisodeItemWidget*>(dialog.ep_list()->itemWidget(dialog.ep_list()->item(i)));
        // An item can exist without a row widget, since rows far from the view have none.
        titles << (row ? row->title_lbl()->text() : QStringLiteral("<no row>"));
    }
    return titles;
}

// Gives null while the item has no row widget, which the tests of long seasons rely on.
EpisodeItemWidget* row_at(const SeriesDetailsDialog& dialog, int index) {
    return qobject_cast<EpisodeItemWidget*>(dialog.ep_list()->itemWidget(dialog.ep_list()->item(index)));
}

class SeriesDetailsDialogTest : public SeriesFixture {
protected:
    // The request starts without a call from the test, so the answer must be set on the server
    // before this.
    std::unique_ptr<SeriesDetailsDialog> open(const char* series = R"({"name": "Show", "series_id": 12})") {
        return std::make_unique<SeriesDetailsDialog>(&page, record(series), api, favorites);
    }
    // The series info was asked for (the requests-th time) and its answer is shown with its rows.
    bool answered(const SeriesDetailsDialog& dialog, std::size_t requests = 1) {
        // The request is awaited first, so a dialog that has not asked yet cannot pass for one
        // that has finished. The count runs since the last clear_requests() and includes the
        // requests of earlier dialogs.
        return wait_for_info_requests(requests) &&
               zelvo::test::wait_until([&] { return !dialog.loading_details() && !dialog.adding_episode_rows(); });
    }
};

}  // namespace

TEST_F(SeriesDetailsDialogTest, SeasonsInNumberOrderWithTheirOwnKeys) {
    // Keys sort as numbers, so "10" comes after "2". "2" and "02" are both season 2 and stay
    // separate entries in the order they were sent; "x" is no number and is dropped with a log
    // line. An empty season is still offered.
    answer_series_info(R"({"episodes": {
        "10": [{"id": 1, "episode_num": 1, "title": "Ten"}],
        "2": [{"id": 2, "episode_num": 1, "title": "Two a"}, {"id": 3, "episode_num": 2, "title": "Two b"}],
        "1": [],
        "x": [{"id": 4}],
        "02": [{"id": 5, "episode_num": 1, "title": "Zero two"}]
    }})");
    auto dialog = open();
    ASSERT_TRUE(answered(*dialog));
    EXPECT_EQ(server.action_requests("get_series_info")[0].query_value("series_id"), "12");
    EXPECT_EQ(season_texts(*dialog), (QStringList{"Sezon 1 (0 Bölüm)", "Sezon 2 (2 Bölüm)", "Sezon 2 (1 Bölüm)",
                                                  "Sezon 10 (1 Bölüm)"}));
    EXPECT_EQ(dialog->season_combo()->currentIndex(), 0);
    EXPECT_EQ(dialog->ep_list()->count(), 0);
    EXPECT_NE(log_text().find("Invalid season key 'x': invalid literal for int() with base 10: 'x'"), std::string::npos);

    // Index 2 is the "02" season. Finding its episodes by the number 2 would show those of "2"
    // instead.
    dialog->season_combo()->setCurrentIndex(2);
    EXPECT_EQ(row_titles(*dialog), QStringList{"1. Zero two"});
    dialog->season_combo()->setCurrentIndex(1);
    EXPECT_EQ(row_titles(*dialog), (QStringList{"1. Two a", "2. Two b"}));
    EXPECT_EQ(dialog->ep_list()->visualItemRect(dialog->ep_list()->item(1)).height(), 100);
}

TEST_F(SeriesDetailsDialogTest, SeasonsSentAsAListAreNumberedFromZero) {
    // A list has no keys, so a season's position is its number: the first is season 0. The second
    // season is sent out of order to show that its episodes are sorted here too.
    answer_series_info(R"({"episodes": [
        [{"id": 1, "episode_num": 1, "title": "Pilot"}],
        [{"id": 3, "episode_num": 2, "title": "Second"}, {"id": 2, "episode_num": 1, "title": "First"}]
    ]})");
    auto dialog = open();
    ASSERT_TRUE(answered(*dialog));
    EXPECT_EQ(season_texts(*dialog), (QStringList{"Sezon 0 (1 Bölüm)", "Sezon 1 (2 Bölüm)"}));
    dialog->season_combo()->setCurrentIndex(1);
    EXPECT_EQ(row_titles(*dialog), (QStringList{"1. First", "2. Second"}));
    dialog->season_combo()->setCurrentIndex(0);
    EXPECT_EQ(row_titles(*dialog), QStringList{"1. Pilot"});
}

TEST_F(SeriesDetailsDialogTest, EpisodesSortByNumberOrKeepTheirOrder) {
    struct Case {
        const char* season;
        QStringList titles;
        bool error_logged;
    };
    // Numbers compare by value even when sent as text, so "10" follows 2. Episodes with a missing
    // or null number come before 1 and keep their order among themselves. One number that cannot
    // be read, "abc", stops the sorting of the whole season, which then stays as sent: 2, abc, 1.
    const Case cases[] = {
        {R"([{"episode_num": "10", "title": "j"}, {"episode_num": 2, "title": "b"}, {"episode_num": 1, "title": "a"},
             {"title": "missing"}, {"episode_num": null, "title": "null"}])",
         {"missing", "null", "1. a", "2. b", "10. j"}, false},
        {R"([{"episode_num": 2, "title": "b"}, {"episode_num": "abc", "title": "x"}, {"episode_num": 1, "title": "a"}])",
         {"2. b", "abc. x", "1. a"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.season);
        // Each case opens a new dialog and waits for request number one, so the count has to start
        // again.
        server.clear_requests();
        answer_series_info(std::string(R"({"episodes": {"1": )") + c.season + "}}");
        auto dialog = open();
        ASSERT_TRUE(answered(*dialog));
        EXPECT_EQ(row_titles(*dialog), c.titles);
        // The whole log is searched, so the case that logs the error has to come after the one
        // that must not.
        EXPECT_EQ(log_text().find("Error sorting episodes: invalid literal for int() with base 10: 'abc'") !=
                      std::string::npos,
                  c.error_logged);
    }
}

TEST_F(SeriesDetailsDialogTest, InfoTextsAndPlaceholders) {
    struct Case {
        const char* answer;
        QString rating, genre, plot, cast;
        int seasons;
    };
    // A missing or null member shows the "not available" text, but an empty string is a value and
    // is shown as it is. The plot is read as rich text, so its markup does not appear in the plain
    // text. Seasons are counted independently of the info: they are offered even when "info" is
    // missing.
    const Case cases[] = {
        {R"({"info": {"rating": "8.1", "genre": "Drama", "plot": "About <b>it</b>", "cast": "A, B"}})",
         "Puan: 8.1", "Tür: Drama", "About it", "Oyuncular: A, B", 0},
        {R"({"info": {}, "episodes": {"1": []}})", "Puan: N/A", "Tür: N/A", "Açıklama bulunamadı.", "Oyuncular: -", 1},
        {R"({"info": {"rating": null, "genre": null, "plot": null, "cast": null}})", "Puan: N/A", "Tür: N/A",
         "Açıklama bulunamadı.", "Oyuncular: -", 0},
        {R"({"info": {"rating": "", "genre": "", "plot": "", "cast": ""}})", "Puan: ", "Tür: ", "", "Oyuncular: ", 0},
        // Not objects: the placeholders stay and no season is offered.
        {R"({"info": [], "episodes": []})", "Puan: -", "Tür: -", "Yükleniyor...", "Oyuncular: -", 0},
        {R"({"episodes": {"1": []}})", "Puan: -", "Tür: -", "Yükleniyor...", "Oyuncular: -", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        server.clear_requests();
        answer_series_info(c.answer);
        auto dialog = open();
        ASSERT_TRUE(answered(*dialog));
        EXPECT_EQ(dialog->rating_lbl()->text(), c.rating == "Puan: -" ? QStringLiteral("Puan: -") : c.rating);
        EXPECT_EQ(dialog->genre_lbl()->text(), c.genre);
        EXPECT_EQ(dialog->genre_lbl_2()->text(), c.genre);
        EXPECT_EQ(dialog->desc()->toPlainText(), c.plot);
        EXPECT_EQ(dialog->cast_lbl()->text(), c.cast);
        EXPECT_EQ(dialog->season_combo()->count(), c.seasons);
        // The title comes from the series record, as none of the answers has a name.
        EXPECT_EQ(dialog->title_lbl()->text(), QStringLiteral("Show"));
    }
}

// A plot of 16 MB held the window for seconds: every info text shows at most its first 100,000
// characters, and a plot without a blank for that long breaks anywhere.
TEST_F(SeriesDetailsDialogTest, InfoTextsAreShownUpToTheirFirstHundredThousandCharacters) {
    const std::size_t limit = zelvo::dialog_text::MAX_CHARACTERS;
    // Two bytes a character: a cut counted in bytes would show half as much.
    const auto text_of = [](std::size_t characters, bool blanks) {
        std::string text;
        // With blanks, every ninth character is one (i = 8, 17, ...). The text for a smaller count
        // is the beginning of the text for a larger one, which makes the expected head below
        // comparable.
        for (std::size_t i = 0; i < characters; ++i) text += blanks && i % 9 == 8 ? " " : "ğ";
        return text;
    };
    const struct {
        bool blanks;
        QTextOption::WrapMode plot_wrap;
    } cases[] = {{true, QTextOption::WrapAtWordBoundaryOrAnywhere}, {false, QTextOption::WrapAnywhere}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blanks);
        server.clear_requests();
        // Four times the limit, so a text that was not cut cannot match the head.
        const std::string long_text = text_of(4 * limit, c.blanks);
        const QString head = QString::fromStdString(text_of(limit, c.blanks));
        boost::json::object info;
        for (const char* member : {"rating", "genre", "plot", "cast"}) info[member] = long_text;
        answer_series_info(boost::json::serialize(boost::json::object{{"info", info}}));
        auto dialog = open();
        ASSERT_TRUE(answered(*dialog));
        EXPECT_EQ(dialog->rating_lbl()->text(), QStringLiteral("Puan: ") + head);
        EXPECT_EQ(dialog->genre_lbl()->text(), QStringLiteral("Tür: ") + head);
        EXPECT_EQ(dialog->genre_lbl_2()->text(), QStringLiteral("Tür: ") + head);
        EXPECT_EQ(dialog->cast_lbl()->text(), QStringLiteral("Oyuncular: ") + head);
        EXPECT_EQ(dialog->desc()->toPlainText(), head);
        EXPECT_EQ(dialog->desc()->wordWrapMode(), c.plot_wrap);
    }
}

// A plot that overflows the box was laid out at its whole width, and again once the scroll bar it
// called for had narrowed the box: twice the work on the GUI thread for the longest plots.
TEST_F(SeriesDetailsDialogTest, ALongPlotIsLaidOutAtOneWidthAndAShortOneKeepsItsWholeBox) {
    for (const zelvo::test::PlotBoxCase& c : zelvo::test::plot_box_cases()) {
        SCOPED_TRACE(c.name);
        // The answer is held back so that the plot arrives only after the measuring below has
        // begun.
        zelvo::test::HeldAnswer held(Reply::json(zelvo::test::plot_answer(c.plot)));
        server.on_action("get_series_info", held.handler());
        auto dialog = open();
        dialog->show();
        // The window is on screen before the plot comes, so the box is already laid out with the
        // dialog.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
        // Has to be created before the release: it watches the layouts of the box, and the one
        // that matters is started by the answer.
        const zelvo::test::LaidOutWidths laid_out(*dialog->desc());
        held.release();
        ASSERT_TRUE(zelvo::test::wait_until([&] { return !dialog->loading_details(); }));
        // Lets layout work that is still queued run, so that a second pass would be seen as well.
        QCoreApplication::processEvents();
        zelvo::test::expect_plot_box(*dialog->desc(), laid_out, c);
        server.clear_requests();
    }
}

TEST_F(SeriesDetailsDialogTest, NoRequestOrAFailedOneKeepsThePlaceholders) {
    // The request fails, but the series has an id, so it can still be made a favourite.
    answer_series_info(R"({"error": true})", 500);
    {
        auto dialog = open();
        ASSERT_TRUE(answered(*dialog));
        EXPECT_EQ(dialog->desc()->toPlainText(), QStringLiteral("Yükleniyor..."));
        EXPECT_EQ(dialog->season_combo()->count(), 0);
        EXPECT_TRUE(dialog->fav_btn()->isEnabled());
    }
    // Without a series id or a provider client nothing is asked.
    server.clear_requests();
    // A null id counts as no id. The favourite button is then disabled too, as there is nothing to
    // store the entry under.
    for (const char* series : {R"({"name": "Show"})", R"({"name": "Show", "series_id": null})"}) {
        auto dialog = open(series);
        dialog->load_details();
        EXPECT_FALSE(dialog->fav_btn()->isEnabled());
    }
    SeriesDetailsDialog offline(&page, record(R"({"name": "Show", "series_id": 12})"), nullptr, favorites);
    offline.load_details();
    // Requests run in the background, so the event loop gets some time in which a wrong one would
    // reach the server.
    zelvo::test::spin_for(200ms);
    EXPECT_EQ(info_requests(), 0u);
}

TEST_F(SeriesDetailsDialogTest, PlotLoadsNoResources) {
    const auto picture = zelvo::test::test_dirs().work / "big.png";
    // The picture is a real, readable file of 400 pixels in height. If the plot loaded it, the
    // document would be far higher than the 150 allowed below.
    QImage big(400, 400, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(QString::fromStdString(picture.string())));
    boost::json::object info;
    info["plot"] = "<p>A</p><img src=\"file://" + picture.string() + "\">";
    answer_series_info(boost::json::serialize(boost::json::object{{"info", info}}));
    auto dialog = open();
    ASSERT_TRUE(answered(*dialog));
    QTextDocument* document = dialog->desc()->document();
    // A fixed width makes the height independent of the dialog's size.
    document->setTextWidth(600);
    // Only the first character is compared, since an image leaves a placeholder character in a
    // document's plain text.
    EXPECT_EQ(document->toPlainText().trimmed().left(1), QStringLiteral("A"));
    EXPECT_LT(document->size().height(), 150);
}

TEST_F(SeriesDetailsDialogTest, FavouriteButtonTogglesTheSeriesEntryOnly) {
    // A live channel with the same number, 12. Adding and removing the series must tell the two
    // apart by type and leave this entry alone.
    favorites->add_favorite(record(R"({"stream_id": 12, "type": "live", "name": "Channel"})"));
    answer_series_info("[]");
    // A record in the shape of a watch history entry. Its episode_id must not be saved with the
    // favourite, which stands for the whole series.
    auto dialog = open(R"({"type": "series", "name": "Show - Pilot", "stream_icon": "", "series_id": 12,
                           "episode_id": "501"})");
    EXPECT_EQ(dialog->fav_btn()->text(), QStringLiteral("  Favorilere Ekle"));
    QTest::mouseClick(dialog->fav_btn(), Qt::LeftButton);
    EXPECT_EQ(dialog->fav_btn()->text(), QStringLiteral("  Favorilerden Çıkar"));
    // Compares the file's exact text: the indentation, the order of the members, and the stream_id
    // that is added with the value of series_id.
    EXPECT_EQ(zelvo::test::read_file(zelvo::test::test_dirs().work / "favorites.json"),
              "[\n    {\n        \"stream_id\": 12,\n        \"type\": \"live\",\n        \"name\": \"Channel\"\n    },\n"
              "    {\n        \"type\": \"series\",\n        \"name\": \"Show - Pilot\",\n        \"stream_icon\": \"\",\n"
              "        \"series_id\": 12,\n        \"stream_id\": 12\n    }\n]");
    QTest::mouseClick(dialog->fav_btn(), Qt::LeftButton);
    EXPECT_EQ(dialog->fav_btn()->text(), QStringLiteral("  Favorilere Ekle"));
    EXPECT_EQ(boost::json::serialize(favorites->get_favorites()),
              R"([{"stream_id":12,"type":"live","name":"Channel"}])");
}

TEST_F(SeriesDetailsDialogTest, PlacementOnTheAvailableArea) {
    struct Case {
        QRect area;
        QSize size;
        QPoint expected;
    };
    // Sideways the dialog is centred: (1000 - 950) / 2 = 25. Downwards it sits 20 px below the
    // centre: in the third case 351 / 2 rounds down to 175, plus 20 is 195. In the second that
    // would be 45, but the last row is 699, so the limit is 699 - 20 - 650 = 29. In the first the
    // dialog does not fit, and the distance of 20 px from the top wins.
    const Case cases[] = {
        {{0, 0, 1000, 600}, {950, 650}, {25, 20}},     // taller than the area
        {{0, 0, 1000, 700}, {950, 650}, {25, 29}},     // held 20 px above the bottom
        {{0, 0, 1001, 1001}, {950, 650}, {25, 195}},   // odd differences round down
        {{-100, 0, 949, 900}, {950, 650}, {-101, 145}},  // a negative half rounds towards minus infinity
        {{0, 50, 1600, 1000}, {950, 650}, {325, 245}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x"
                                        << c.area.height());
        EXPECT_EQ(SeriesDetailsDialog::placement(c.area, c.size), c.expected);
    }
    // The same rule has to hold for a dialog really shown, on the primary screen's free area.
    answer_series_info("[]");
    auto dialog = open();
    dialog->show();
    EXPECT_EQ(dialog->pos(),
              SeriesDetailsDialog::placement(QGuiApplication::primaryScreen()->availableGeometry(), dialog->size()));
}

TEST_F(SeriesDetailsDialogTest, ThemeIsThePagesOwnAndTextsItsLanguage) {
    answer_series_info(R"({"episodes": {"2": [{"id": 1}]}})");
    zelvo::test::FakeDialogContext window(QStringLiteral("light"));
    struct Case {
        std::optional<QString> own;
        const char* background;
    };
    // The main window is light throughout. A page without a theme of its own still gives the dark
    // background, so the window's theme is not used, and an unknown name gives the dark one as
    // well.
    const Case cases[] = {{QStringLiteral("light"), "#F8F8F8"}, {std::nullopt, "#141414"}, {QStringLiteral("blue"), "#141414"}};
    page.set_main_window(&window);
    page.set_language("en");
    for (const auto& c : cases) {
        page.set_theme(c.own);
        auto dialog = open();
        EXPECT_TRUE(dialog->container()->styleSheet().contains(c.background));
        EXPECT_EQ(dialog->ep_header_lbl()->text(), QStringLiteral("Episodes"));
    }
    // The dialogs of the loop may have asked already, so the count starts again for the one whose
    // answer is awaited.
    server.clear_requests();
    auto dialog = open();
    ASSERT_TRUE(answered(*dialog));
    // The count of one takes the singular in English.
    EXPECT_EQ(season_texts(*dialog), QStringList{"Season 2 (1 Episode)"});
    // A new theme rebuilds the rows in it.
    ASSERT_EQ(dialog->ep_list()->count(), 1);
    // The theme changes after the rows were built, so the row has to be fetched again: a pointer
    // from before could be to a deleted widget.
    dialog->apply_theme(QStringLiteral("light"));
    ASSERT_NE(row_at(*dialog, 0), nullptr);
    EXPECT_EQ(row_at(*dialog, 0)->theme(), QStringLiteral("light"));
}

TEST_F(SeriesDetailsDialogTest, OnlyThePlayButtonChoosesAnEpisode) {
    answer_series_info(R"({"episodes": {"1": [{"id": 7, "episode_num": 1, "title": "Pilot", "extra": [1]}]}})");
    auto dialog = open();
    dialog->show();
    ASSERT_TRUE(answered(*dialog));
    ASSERT_EQ(dialog->ep_list()->count(), 1);
    // The signal is sent by hand, without a real mouse, to show that no connected slot accepts the
    // dialog.
    Q_EMIT dialog->ep_list()->itemDoubleClicked(dialog->ep_list()->item(0));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->selected_episode());

    QTest::mouseClick(row_at(*dialog, 0)->play_btn(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_TRUE(dialog->selected_episode());
    // The whole record is handed over, including members the dialog has no use for, such as
    // "extra".
    EXPECT_EQ(boost::json::serialize(*dialog->selected_episode()),
              R"({"id":7,"episode_num":1,"title":"Pilot","extra":[1]})");

    // A second dialog, closed by its own button, ends as rejected and leaves no episode for the
    // caller to play.
    auto closed = open();
    closed->show();
    QTest::mouseClick(closed->close_btn(), Qt::LeftButton);
    EXPECT_EQ(closed->result(), QDialog::Rejected);
    EXPECT_FALSE(closed->selected_episode());
}

TEST_F(SeriesDetailsDialogTest, PosterFromTheInfoWhenTheRecordHasNone) {
    server.on("/poster.png", zelvo::test::Reply::text(png(60, 90), 200, "image/png"));
    answer_series_info(R"({"info": {"cover": ")" + server.base_url() + R"(/poster.png"}})");
    auto dialog = open();
    // The record has no picture address, so nothing can be loaded until the answer brings one.
    EXPECT_EQ(dialog->image_loader(), nullptr);
    ASSERT_TRUE(answered(*dialog));
    EXPECT_NE(dialog->image_loader(), nullptr);
    // The poster is a second request, which starts after the info came and needs its own wait.
    EXPECT_TRUE(zelvo::test::wait_until([&] { return !dialog->poster_lbl()->pixmap().isNull(); }));
    // Already the size the label stretches it to: it shows it as it came.
    EXPECT_EQ(dialog->poster_lbl()->pixmap().deviceIndependentSize().toSize(), dialog->poster_lbl()->contentsRect().size());
}

namespace {

// What the dialog shows of an answer: the info texts, the seasons and the rows of the chosen one.
QStringList shown_texts(const SeriesDetailsDialog& dialog) {
    // The five info texts come first, so the seasons start at index 5. The rows are last, and
    // collecting them waits until they have all been added.
    QStringList texts{dialog.rating_lbl()->text(), dialog.genre_lbl()->text(), dialog.genre_lbl_2()->text(),
                      dialog.desc()->toPlainText(), dialog.cast_lbl()->text()};
    return texts + season_texts(dialog) + row_titles(dialog);
}

// Seasons and episodes are both sent in the wrong order, so a late answer matches only if it goes
// through the same sorting.
constexpr const char* TWO_SEASONS = R"({"info": {"rating": "7", "genre": "Crime", "plot": "Plot", "cast": "C"},
    "episodes": {"2": [{"id": 3, "episode_num": 1, "title": "Later"}],
                 "1": [{"id": 2, "episode_num": 2, "title": "Two"}, {"id": 1, "episode_num": 1, "title": "One"}]}})";

// Season 1 of `count` episodes numbered from 1, sent in reverse order, and season 2 of one.
std::string long_season(int count) {
    boost::json::array episodes;
    // Sent backwards, so the first row shows episode 1 only after sorting.
    for (int number = count; number >= 1; --number)
        episodes.push_back(boost::json::object{{"id", number}, {"episode_num", number}, {"title", "E"}});
    boost::json::array short_one{boost::json::object{{"id", 0}, {"episode_num", 1}, {"title", "Short"}}};
    return boost::json::serialize(
        boost::json::object{{"episodes", boost::json::object{{"1", episodes}, {"2", short_one}}}});
}

}  // namespace

TEST_F(SeriesDetailsDialogTest, TheWindowGoesOnWhileTheDetailsAreAskedForAndShowsWhatAnInstantAnswerShows) {
    answer_series_info(TWO_SEASONS);
    auto instant = open();
    ASSERT_TRUE(answered(*instant));
    // What an ordinary answer shows is the measure for the delayed one. The check below makes sure
    // it is not merely a list of placeholders.
    const QStringList expected = shown_texts(*instant);
    ASSERT_EQ(expected.mid(5), (QStringList{"Sezon 1 (2 Bölüm)", "Sezon 2 (1 Bölüm)", "1. One", "2. Two"}));
    // Removed before the second dialog opens, so that the waiting state checked below belongs to
    // that one alone.
    instant.reset();

    zelvo::test::HeldAnswer held(Reply::json(TWO_SEASONS));
    server.on_action("get_series_info", held.handler());
    auto dialog = open();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    // The timer can fire only if the event loop runs, so three ticks by the time the request is
    // being held show that the GUI thread is not blocked by it.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1 && ticks >= 3; }));
    EXPECT_TRUE(dialog->loading_details());
    EXPECT_TRUE(zelvo::WaitingClick::any());
    EXPECT_EQ(dialog->desc()->toPlainText(), QStringLiteral("Yükleniyor..."));
    // Asked again meanwhile, it starts nothing.
    dialog->load_details();
    held.release();
    // Two, because the first dialog's request is still in the count.
    ASSERT_TRUE(answered(*dialog, 2));
    EXPECT_EQ(shown_texts(*dialog), expected);
    EXPECT_FALSE(zelvo::WaitingClick::any());
    // A further request from the second load_details() might still be under way, so all have to
    // end before they are counted.
    ASSERT_TRUE(zelvo::test::wait_for_requests_to_end());
    EXPECT_EQ(info_requests(), 2u);
}

TEST_F(SeriesDetailsDialogTest, ADialogClosedDuringTheWaitDropsTheLateAnswer) {
    zelvo::test::HeldAnswer held(Reply::json(TWO_SEASONS));
    server.on_action("get_series_info", held.handler());
    auto dialog = open();
    ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
    // Destroys the dialog while its request is still open. The waiting state has to end with it,
    // not with the answer.
    dialog.reset();
    EXPECT_FALSE(zelvo::WaitingClick::any());
    held.release();
    // The answer now arrives without its dialog. Running until the request has ended gives a wrong
    // access to the destroyed dialog the chance to show.
    EXPECT_TRUE(zelvo::test::wait_for_requests_to_end());
}

TEST_F(SeriesDetailsDialogTest, AnotherSeasonOpensAtItsFirstEpisode) {
    // Two seasons longer than the view, their episodes titled after the season.
    boost::json::object seasons;
    for (const char* season : {"1", "2"}) {
        boost::json::array episodes;
        // Sixty rows of 100 px are far more than the view can hold, so there is something to
        // scroll.
        for (int number = 1; number <= 60; ++number)
            episodes.push_back(boost::json::object{{"id", std::string(season) + std::to_string(number)},
                                                   {"episode_num", number},
                                                   {"title", std::string("S") + season}});
        seasons[season] = episodes;
    }
    answer_series_info(boost::json::serialize(boost::json::object{{"episodes", seasons}}));
    auto dialog = open();
    dialog->show();
    ASSERT_TRUE(answered(*dialog));
    QScrollBar* bar = dialog->ep_list()->verticalScrollBar();
    // Season 2 after the end of season 1, then season 1 again after the end of season 2.
    for (const int chosen : {1, 0}) {
        SCOPED_TRACE(chosen);
        dialog->ep_list()->scrollToBottom();
        // Without a scrolled list the check for position 0 below would prove nothing.
        ASSERT_GT(bar->value(), 0);
        dialog->season_combo()->setCurrentIndex(chosen);
        // Checked without waiting: the items are all there as soon as the season changes, only row
        // widgets may follow later.
        ASSERT_EQ(dialog->ep_list()->count(), 60);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(dialog->ep_list()->indexAt(QPoint(0, 0)).row(), 0);
        ASSERT_NE(row_at(*dialog, 0), nullptr);
        // The chosen index starts at 0 and the season in the title at 1, so index 1 expects "1.
        // S2".
        EXPECT_EQ(row_at(*dialog, 0)->title_lbl()->text(), QStringLiteral("1. S%1").arg(chosen + 1));
    }
}

TEST_F(SeriesDetailsDialogTest, ALongSeasonHasRowsInAndNearTheViewFirstAndAnotherSeasonDropsTheRest) {
    constexpr int EPISODES = 600;
    answer_series_info(long_season(EPISODES));
    auto dialog = open();
    dialog->show();
    ASSERT_TRUE(wait_for_info_requests(1));
    ASSERT_TRUE(zelvo::test::wait_until([&] { return !dialog->loading_details(); }));
    // Every episode has its item at once, which gives the scroll bar its full range; the costly
    // row widgets are made only where they are needed.
    ASSERT_EQ(dialog->ep_list()->count(), EPISODES);
    // The answer's turn gives the rows in view; the rows near them come over later turns, while timers fire.
    ASSERT_NE(row_at(*dialog, 0), nullptr);
    // Each item is a whole row high, so no episode lies over the next.
    for (int index : {0, 1, EPISODES - 1}) {
        EXPECT_EQ(dialog->ep_list()->visualItemRect(dialog->ep_list()->item(index)).height(), 100) << index;
    }
    // The widget has to cover its item exactly, or it would be drawn over its neighbours.
    EXPECT_EQ(row_at(*dialog, 0)->geometry(), dialog->ep_list()->visualItemRect(dialog->ep_list()->item(0)));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // An interval of 0 fires whenever the event loop is free, so ticks during the wait show that
    // the batches leave room for other events.
    timer.start(0);
    ASSERT_TRUE(zelvo::test::wait_until([&] { return !dialog->adding_episode_rows(); }));
    EXPECT_GT(ticks, 0);
    // Row 20 is close enough to the view to be prepared, whereas the middle and the end of the 600
    // are not, although no batch is left to run.
    EXPECT_NE(row_at(*dialog, 20), nullptr);
    EXPECT_EQ(row_at(*dialog, EPISODES / 2), nullptr);
    EXPECT_EQ(row_at(*dialog, EPISODES - 1), nullptr);

    // Scrolled to the end, the rows there are there at once; those far from the view give their widgets back.
    dialog->ep_list()->scrollToBottom();
    // Checked right after the scroll without running the event loop: the rows that come into view
    // cannot wait for a batch.
    ASSERT_NE(row_at(*dialog, EPISODES - 1), nullptr);
    EXPECT_EQ(row_at(*dialog, EPISODES / 2), nullptr);
    EXPECT_EQ(row_at(*dialog, 0), nullptr);

    // Scrolled through from the top, every row in view shows its own episode, and the list never holds
    // more than a few screens of row widgets.
    QScrollBar* bar = dialog->ep_list()->verticalScrollBar();
    // Moves a page at a time and is cut to the maximum, so the last position is visited exactly.
    // From there the value no longer changes, which is why the loop ends by the break in its body.
    for (int value = bar->minimum();; value = std::min(value + bar->pageStep(), bar->maximum())) {
        bar->setValue(value);
        const int top = dialog->ep_list()->indexAt(QPoint(0, 0)).row();
        ASSERT_GE(top, 0);
        auto* row = row_at(*dialog, top);
        ASSERT_NE(row, nullptr) << top;
        // Rows are made and given up during the scrolling, so the title shows that the widget
        // belongs to this item: at index 41 it is "42. E".
        ASSERT_EQ(row->title_lbl()->text(), QStringLiteral("%1. E").arg(top + 1));
        // A widget passed to deleteLater() stays a child of the viewport until its event is
        // handled. Without this, rows already given up would be counted too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A wide bound, half of the 600 episodes, that fails if rows are kept as the list is
        // scrolled through.
        ASSERT_LE(dialog->ep_list()->viewport()->findChildren<EpisodeItemWidget*>().size(), 300);
        if (value == bar->maximum()) break;
    }
    EXPECT_NE(row_at(*dialog, EPISODES - 1), nullptr);

    // A theme change rebuilds the season; another season chosen during the batches keeps only its rows.
    dialog->apply_theme(QStringLiteral("light"));
    // Makes sure that batches are still pending, since the season change below is meant to
    // interrupt them.
    ASSERT_TRUE(dialog->adding_episode_rows());
    dialog->season_combo()->setCurrentIndex(1);
    // The new season's single row is complete at once, so nothing is left to add, neither for it
    // nor for the abandoned season.
    EXPECT_FALSE(dialog->adding_episode_rows());
    EXPECT_EQ(row_titles(*dialog), QStringList{"1. Short"});
    const int before = ticks;
    // At least three more timer turns, in which a batch left over from season 1 would have run and
    // put its rows into the new list.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return ticks > before + 2; }));
    EXPECT_EQ(row_titles(*dialog), QStringList{"1. Short"});
}
