/*
 * Opens a MovieDetailsDialog against a fake HTTP server and checks the texts, styles, cursor and
 * favourites file that result. A test usually sets the server's answer, opens a dialog through the
 * fixture and waits for its details_answered signal before it reads the labels. Where the state
 * during the request matters, a HeldAnswer keeps the reply back until the test releases it. The
 * dialogs of one test share the fixture's client and favourites store, so a film toggled in one
 * dialog shows as a favourite in the next.
 */
#include "ui/films/movie_details_dialog.h"

#include "core/dialog_text.h"
#include "core/favorites_manager.h"
#include "core/image_loader.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/held_answer.h"
#include "support/plot_box.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/widgets/waiting_click.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::MovieDetailsDialog;
using zelvo::test::FakeDialogContext;
using zelvo::test::HeldAnswer;
using zelvo::test::Reply;
using zelvo::test::read_file;
using zelvo::test::test_dirs;

namespace {

// What the dialog shows of the film info: rating, year, plot, cast, genre.
struct Shown {
    // The brace lists below and shown() fill these by position, and all five have the same type,
    // so a changed order would still compile and compare the wrong texts.
    QString rating, year, plot, cast, genre;
};

// The texts before any answer. They also stay when the answer holds no usable info, so a test that
// expects them after the wait proves that the answer was dropped.
const Shown CONSTRUCTION{"Puan: -", "Yıl: -", "Yükleniyor...", "Oyuncular: Yükleniyor...", "Tür: Yükleniyor..."};
// The texts once an info was accepted but has no value for a field. They differ from the
// construction texts in all five places, which keeps "accepted but empty" apart from "ignored".
const Shown DEFAULTS{"Puan: N/A", "Yıl: N/A", "Açıklama bulunamadı.", "Oyuncular: Bilinmiyor", "Tür: N/A"};

// googletest builds a new fixture for each test, so the server, client and store objects are not
// carried from one test to the next.
class MovieDetailsDialogTest : public testing::Test {
protected:
    void SetUp() override {
        zelvo::setup_logging();
        page.set_theme(QStringLiteral("dark"));
        api = std::make_shared<zelvo::XtreamAPI>(server.base_url(), "joe", "s3cret");
        favorites = std::make_shared<zelvo::FavoritesManager>();
    }

    std::unique_ptr<MovieDetailsDialog> open(const char* film = R"({"stream_id": 123, "name": "Film"})",
                                             QWidget* parent = nullptr) {
        // The caller owns the dialog and has to drop it before the parent: a Qt parent deletes the
        // children it still has, and the unique_ptr would then delete the same dialog again. The
        // film text must be a JSON object, because as_object() throws on anything else.
        return std::make_unique<MovieDetailsDialog>(parent ? parent : &page, boost::json::parse(film).as_object(),
                                                    QStringLiteral("Dram"), api, favorites);
    }
    void answer_info(std::string body, int status = 200) {
        // Set this before the dialog's request goes out, since the server answers with what is
        // registered when the request arrives.
        server.on_action("get_vod_info", Reply::json(std::move(body), status));
    }
    std::size_t info_requests() const { return server.action_requests("get_vod_info").size(); }
    // Asked for 100 ms after construction; call before the event loop turns.
    static bool wait_for_details(MovieDetailsDialog& dialog) {
        // The spy counts only what is emitted after this line. A signal sent earlier would be
        // missed, and the wait would end with false.
        QSignalSpy answered(&dialog, &MovieDetailsDialog::details_answered);
        return zelvo::test::wait_until([&] { return answered.count() == 1; });
    }
    static Shown shown(const MovieDetailsDialog& dialog) {
        // toPlainText() gives the plot as read by the eye, without its tags: "<b>Bir</b> film."
        // comes back as "Bir film."
        return {dialog.rating_lbl()->text(), dialog.year_lbl()->text(), dialog.desc()->toPlainText(),
                dialog.cast_lbl()->text(), dialog.genre_lbl()->text()};
    }
    static void expect_shown(const MovieDetailsDialog& dialog, const Shown& expected) {
        // Each text has its own EXPECT, so one wrong label does not hide the others and the
        // failure names the field.
        const Shown actual = shown(dialog);
        EXPECT_EQ(actual.rating, expected.rating);
        EXPECT_EQ(actual.year, expected.year);
        EXPECT_EQ(actual.plot, expected.plot);
        EXPECT_EQ(actual.cast, expected.cast);
        EXPECT_EQ(actual.genre, expected.genre);
    }
    static std::string favourites_file() { return read_file(test_dirs().work / "favorites.json"); }

    // Members are destroyed in reverse order, so the server declared first outlives the client
    // that holds its address. The page likewise outlives the dialogs, which are locals of the test
    // body.
    zelvo::test::FakeHttpServer server;
    FakeDialogContext page;
    std::shared_ptr<zelvo::XtreamAPI> api;
    std::shared_ptr<zelvo::FavoritesManager> favorites;
};

}  // namespace

TEST_F(MovieDetailsDialogTest, BuildsAFixedFramelessWindowWithTheCloseButtonOnTop) {
    auto dialog = open(R"({"stream_id": 123, "name": "Film"})");
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Film"));
    EXPECT_EQ(dialog->minimumSize(), QSize(900, 550));
    EXPECT_EQ(dialog->maximumSize(), QSize(900, 550));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::Dialog));
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_TranslucentBackground));
    // 860 + 30 leaves 10 pixels to the right edge of the 900 wide window, the same gap as at the
    // top.
    EXPECT_EQ(dialog->close_btn()->geometry(), QRect(860, 10, 30, 30));
    EXPECT_EQ(dialog->close_btn()->parentWidget(), dialog.get());
    // Qt keeps sibling widgets in stacking order and raise() moves one to the end of the list, so
    // the last child is the one drawn on top and reached by the mouse.
    EXPECT_EQ(dialog->children().last(), dialog->close_btn()) << "raised above the container";
    EXPECT_EQ(dialog->container()->objectName(), QStringLiteral("dialogContainer"));
    EXPECT_EQ(dialog->poster_lbl()->size(), QSize(300, 450));
    EXPECT_TRUE(dialog->poster_lbl()->hasScaledContents());
    EXPECT_EQ(dialog->title_lbl()->text(), QStringLiteral("Film"));
    EXPECT_EQ(dialog->cat_lbl()->text(), QStringLiteral("Dram"));
    EXPECT_EQ(dialog->desc()->height(), 100);
    EXPECT_EQ(dialog->play_btn()->size(), QSize(150, 50));
    EXPECT_EQ(dialog->play_btn()->text(), QStringLiteral("  İzle"));
    EXPECT_EQ(dialog->fav_btn()->text(), QStringLiteral("  Favorilere Ekle"));
    expect_shown(*dialog, CONSTRUCTION);

    // A new QDialog already has the result Rejected, so the signal count is what proves that the
    // click did something.
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    QTest::mouseClick(dialog->close_btn(), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // The first dialog is finished by now, so the play button is tried on a new one, whose result
    // has to change from Rejected to Accepted.
    auto watched = open();
    QTest::mouseClick(watched->play_btn(), Qt::LeftButton);
    EXPECT_EQ(watched->result(), QDialog::Accepted);
}

// Runs one dialog per server answer. The signal is expected for every row, even for a status of
// 500, so the wait works the same way whether the answer is used or dropped.
TEST_F(MovieDetailsDialogTest, OnlyTheInfoOfAnObjectAnswerCounts) {
    struct Case {
        const char* answer;
        int status;
        Shown expected;
    };
    // There are three outcomes. An info with values shows them. An info that is an object or a
    // list but yields no value, such as [] or [1], shows DEFAULTS. An answer without such an info,
    // with a number or null in its place, or with status 500 leaves the construction texts, even
    // if its body would have been usable.
    const Case cases[] = {
        {R"({"info": {"rating": "7.5", "genre": "Dram", "plot": "Bir film.", "cast": "A, B", "releasedate": "2019-05-01"}})",
         200, {"Puan: 7.5", "Yıl: 2019", "Bir film.", "Oyuncular: A, B", "Tür: Dram"}},
        // A list counts as its first element; numbers show their text form.
        {R"({"info": [{"rating": 8, "genre": "G", "plot": "P", "cast": "C", "releasedate": 2019}, {"rating": 1}]})", 200,
         {"Puan: 8", "Yıl: 2019", "P", "Oyuncular: C", "Tür: G"}},
        {R"({"info": []})", 200, DEFAULTS},
        {R"({"info": [1]})", 200, DEFAULTS},
        {R"({"info": {}})", 200, DEFAULTS},
        // A null counts as missing.
        {R"({"info": {"rating": null, "genre": null, "plot": null, "cast": null, "releasedate": null}})", 200, DEFAULTS},
        {R"({"movie_data": {"stream_id": 123}})", 200, CONSTRUCTION},
        {R"({"info": 5})", 200, CONSTRUCTION},
        {R"({"info": null})", 200, CONSTRUCTION},
        {"[]", 200, CONSTRUCTION},
        {R"({"info": {"rating": "9"}})", 500, CONSTRUCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        server.clear_requests();
        answer_info(c.answer, c.status);
        auto dialog = open();
        ASSERT_TRUE(wait_for_details(*dialog));
        expect_shown(*dialog, c.expected);
    }
    // The requests are cleared at the start of each round, so the first one here belongs to the
    // last case. Its query is the same in all of them, as the film is the same.
    const auto request = server.action_requests("get_vod_info").at(0);
    // The names are compared as a list, so their order in the query counts too.
    EXPECT_EQ(request.query_names(), (std::vector<std::string>{"username", "password", "action", "vod_id"}));
    EXPECT_EQ(request.query_value("vod_id"), "123");
}

TEST_F(MovieDetailsDialogTest, TheYearIsTheFirstFourCharactersAndAnEmptyRatingShowsNothing) {
    // An empty date counts as missing and shows N/A, while an empty rating is shown as it is, with
    // nothing behind the label. "2019-05-01" is cut to "2019"; "ÇĞ" has fewer than four characters
    // and is shown whole.
    const std::pair<const char*, const char*> cases[] = {
        {R"("releasedate": "2019-05-01")", "Yıl: 2019"},
        {R"("releasedate": "")", "Yıl: N/A"},
        {R"("other": 1)", "Yıl: N/A"},
        {R"("releasedate": 2019)", "Yıl: 2019"},
        {R"("releasedate": "ÇĞ")", "Yıl: ÇĞ"},
    };
    for (const auto& [member, year] : cases) {
        SCOPED_TRACE(member);
        server.clear_requests();
        // The member is pasted in behind the empty rating, so the first case sends {"info":
        // {"rating": "", "releasedate": "2019-05-01"}} and one answer checks both labels.
        answer_info(std::string(R"({"info": {"rating": "", )") + member + "}}");
        auto dialog = open();
        ASSERT_TRUE(wait_for_details(*dialog));
        EXPECT_EQ(dialog->year_lbl()->text(), QString::fromUtf8(year));
        EXPECT_EQ(dialog->rating_lbl()->text(), QStringLiteral("Puan: "));
    }
}

TEST_F(MovieDetailsDialogTest, WithoutAClientNothingIsAsked) {
    MovieDetailsDialog dialog(&page, boost::json::parse(R"({"stream_id": 123})").as_object(), QString(), nullptr,
                              favorites);
    // No signal can be waited for when nothing is asked, so the test lets a fixed time pass. 300
    // ms is well beyond the 100 ms after which a dialog with a client sends its request. The
    // direct call below then covers the same path without the timer.
    zelvo::test::spin_for(300ms);
    dialog.load_details();
    EXPECT_EQ(info_requests(), 0u);
    expect_shown(dialog, CONSTRUCTION);
    // The record has no name, which gives an empty title rather than a placeholder.
    EXPECT_EQ(dialog.windowTitle(), QString());
    EXPECT_EQ(dialog.title_lbl()->text(), QString());
}

// The same body is served twice, first at once and then held back. The texts of the first dialog
// become the expectation for the second, so the test compares the two ways and does not repeat the
// formatting rules.
TEST_F(MovieDetailsDialogTest, TheWindowGoesOnWhileTheInfoIsAskedAndTheAnswerShowsAsAnInstantOne) {
    const std::string answer =
        R"({"info": {"rating": "7.5", "genre": "Dram", "plot": "<b>Bir</b> film.", "cast": "A, B", "releasedate": "2019"}})";
    answer_info(answer);
    auto instant = open();
    ASSERT_TRUE(wait_for_details(*instant));
    const Shown expected = shown(*instant);
    // Makes sure that the recorded texts come from the answer; otherwise two dialogs that both
    // ignored it would compare as equal.
    ASSERT_EQ(expected.plot, QStringLiteral("Bir film."));

    HeldAnswer held(Reply::json(answer));
    server.on_action("get_vod_info", held.handler());
    auto dialog = open();
    // Connected before the event loop turns, so the signal cannot slip past while the test waits
    // for other things.
    QSignalSpy answered(dialog.get(), &MovieDetailsDialog::details_answered);
    dialog->show();
    // From here to held.release() the request has reached the server but has no reply, which is
    // the state the checks below need.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
    // The timer fires only when the GUI thread returns to its event loop. If the dialog blocked
    // that thread until the reply came, the ticks would stand still and the wait would fail.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    ASSERT_TRUE(zelvo::test::wait_until([&] { return ticks >= 5; })) << "the GUI thread handles its events";
    expect_shown(*dialog, CONSTRUCTION);
    EXPECT_TRUE(zelvo::WaitingClick::any());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(dialog->play_btn()->isEnabled()) << "watching needs no details";
    QTest::mouseClick(dialog->fav_btn(), Qt::LeftButton);
    EXPECT_EQ(dialog->fav_btn()->text(), QStringLiteral("  Favorilerden Çıkar")) << "and takes input";
    // The second click takes the film out of the favourites again, so the store is left as it was
    // before the wait.
    QTest::mouseClick(dialog->fav_btn(), Qt::LeftButton);

    held.release();
    ASSERT_TRUE(zelvo::test::wait_until([&] { return answered.count() == 1; }));
    expect_shown(*dialog, expected);
    EXPECT_FALSE(zelvo::WaitingClick::any());
    // Qt keeps override cursors on a stack and returns null only when it is empty, so this also
    // catches a wait cursor that was set twice and restored once.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(held.arrived(), 1u) << "asked once";
}

TEST_F(MovieDetailsDialogTest, ADialogClosedDuringTheWaitDropsTheLateAnswer) {
    HeldAnswer held(Reply::json(R"({"info": {"rating": "7.5", "plot": "P"}})"));
    server.on_action("get_vod_info", held.handler());
    auto dialog = open();
    dialog->show();
    ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
    ASSERT_TRUE(zelvo::WaitingClick::any());
    // The dialog is closed and then destroyed while its request is still open, so the answer
    // released below has no dialog left to go to.
    dialog->reject();
    dialog.reset();
    EXPECT_FALSE(zelvo::WaitingClick::any()) << "the wait ends with the dialog";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    held.release();
    // Waiting for the request to end gives the late answer its chance to be handled inside this
    // test, where a use of the destroyed dialog could show up.
    ASSERT_TRUE(zelvo::test::wait_for_requests_to_end());
    EXPECT_EQ(info_requests(), 1u);
}

namespace {

// Two bytes every other character: a cut counted in bytes would show less. Words of `word` characters
// and a blank, or one run without a blank.
std::string text_of(std::size_t characters, std::size_t word = 0) {
    std::string text;
    // Blanks count among the characters, and letters are chosen by position, not by place in the
    // word. text_of(5, 2) puts a blank where i % 3 is 2 and gives "ağ ğa". With word at 0 the
    // first test fails at once, so no blank is added and nothing is divided by.
    for (std::size_t i = 0; i < characters; ++i) text += word && i % (word + 1) == word ? " " : i % 2 ? "ğ" : "a";
    return text;
}

}  // namespace

TEST_F(MovieDetailsDialogTest, APlotIsShownUpToItsFirstHundredThousandCharacters) {
    const std::size_t limit = zelvo::dialog_text::MAX_CHARACTERS;
    // The numbers in this test's name and rows rest on this value, so a changed limit stops the
    // test here rather than in each row.
    ASSERT_EQ(limit, 100000u);
    const auto any = QTextOption::WrapAnywhere;
    const auto words = QTextOption::WrapAtWordBoundaryOrAnywhere;
    // The rows cover a plot at the limit, one character above it and four times as long. The last
    // two find the edge of the wrap rule: a run of 1000 characters still wraps at words, one of
    // 1001 wraps anywhere. For "<b>" the three characters of the tag use up part of the limit, so
    // 99997 remain to be shown.
    const struct {
        std::string plot;
        qsizetype shown;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {text_of(limit, 8), static_cast<qsizetype>(limit), words},
        {text_of(limit + 1, 8), static_cast<qsizetype>(limit), words},
        {text_of(4 * limit, 8), static_cast<qsizetype>(limit), words},
        // Still read as rich text: the tags count as characters of the plot, not as shown text.
        {"<b>" + text_of(limit, 8), static_cast<qsizetype>(limit - 3), words},
        // Without a blank for so long, the layout breaks it anywhere rather than search for a boundary.
        {text_of(limit), static_cast<qsizetype>(limit), any},
        {text_of(5000, 1000), 5000, words},
        {text_of(5000, 1001), 5000, any},
    };
    for (const auto& c : cases) {
        // The plots are too long to print, so the trace names a case by its size in bytes.
        SCOPED_TRACE(c.plot.size());
        answer_info(boost::json::serialize(boost::json::object{{"info", boost::json::object{{"plot", c.plot}}}}));
        auto dialog = open();
        ASSERT_TRUE(wait_for_details(*dialog));
        const QString text = dialog->desc()->toPlainText();
        // QString counts UTF-16 units, and both "a" and "ğ" take one, so size() is the number of
        // characters here although "ğ" takes two bytes in the answer.
        EXPECT_EQ(text.size(), c.shown);
        // Nine characters cover the first word of eight and the blank behind it. The tag is
        // skipped because it is not part of the shown text, and left() runs after the conversion
        // so that it does not split a two-byte letter.
        EXPECT_EQ(text.left(9), QString::fromUtf8(c.plot.starts_with("<b>") ? c.plot.substr(3) : c.plot).left(9));
        EXPECT_EQ(dialog->desc()->wordWrapMode(), c.wrap);
        EXPECT_EQ(dialog->cast_lbl()->text(), QStringLiteral("Oyuncular: Bilinmiyor"));
    }
}

// A cast of 16 MB held the window for seconds: each label shows what the plot shows at most.
TEST_F(MovieDetailsDialogTest, TheOtherInfoTextsAreShownUpToTheirFirstHundredThousandCharacters) {
    const std::size_t limit = zelvo::dialog_text::MAX_CHARACTERS;
    const std::string long_text = text_of(4 * limit, 8);
    // The cut is made after the conversion from UTF-8, so it counts characters as the limit does.
    const QString shown_part = QString::fromStdString(long_text).left(static_cast<qsizetype>(limit));
    // Lambdas without captures convert to the plain function pointer in the table only if they
    // return exactly QLabel*, which the rating row states itself.
    const struct {
        const char* member;
        QLabel* (*label)(const MovieDetailsDialog&);
        QString before;
    } cases[] = {
        {"cast", [](const MovieDetailsDialog& d) { return d.cast_lbl(); }, QStringLiteral("Oyuncular: ")},
        {"genre", [](const MovieDetailsDialog& d) { return d.genre_lbl(); }, QStringLiteral("Tür: ")},
        {"rating", [](const MovieDetailsDialog& d) -> QLabel* { return d.rating_lbl(); }, QStringLiteral("Puan: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        answer_info(boost::json::serialize(boost::json::object{{"info", boost::json::object{{c.member, long_text}}}}));
        auto dialog = open();
        ASSERT_TRUE(wait_for_details(*dialog));
        // The limit applies to the provider's text alone. "Oyuncular: " adds its own 11
        // characters, so the cast label holds 100011.
        EXPECT_EQ(c.label(*dialog)->text(), c.before + shown_part);
    }
}

// A plot that overflows the box was laid out at its whole width, and again once the scroll bar it
// called for had narrowed the box: twice the work on the GUI thread for the longest plots.
TEST_F(MovieDetailsDialogTest, ALongPlotIsLaidOutAtOneWidthAndAShortOneKeepsItsWholeBox) {
    for (const zelvo::test::PlotBoxCase& c : zelvo::test::plot_box_cases()) {
        SCOPED_TRACE(c.name);
        // The reply is held so that the window can be shown and reach its size first. With an
        // instant answer the plot might be laid out before anything records the widths.
        HeldAnswer held(Reply::json(zelvo::test::plot_answer(c.plot)));
        server.on_action("get_vod_info", held.handler());
        auto dialog = open();
        QSignalSpy answered(dialog.get(), &MovieDetailsDialog::details_answered);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
        // Recording has to start after the window is exposed and before the release, so that it
        // covers the layout of the plot and not that of the placeholder text.
        const zelvo::test::LaidOutWidths laid_out(*dialog->desc());
        held.release();
        ASSERT_TRUE(zelvo::test::wait_until([&] { return answered.count() == 1; }));
        // Lets events still queued after the answer run, so that a second layout caused by the
        // scroll bar would be recorded before the check.
        QCoreApplication::processEvents();
        zelvo::test::expect_plot_box(*dialog->desc(), laid_out, c);
        server.clear_requests();
    }
}

TEST_F(MovieDetailsDialogTest, ProviderTextIsNeverMarkupAndThePlotLoadsNothing) {
    // The picture is real and 400 pixels high. If one of the two file sources were loaded, the
    // document would grow past the 150 pixels allowed below.
    const auto picture = test_dirs().work / "big.png";
    QImage big(400, 400, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(QString::fromStdString(picture.string())));
    // The three forms are a device that never ends, a file URL and a bare path; the last two point
    // at the same picture.
    for (const std::string& source : {std::string("/dev/zero"), "file://" + picture.string(), picture.string()}) {
        SCOPED_TRACE(source);
        server.clear_requests();
        boost::json::object info{{"plot", "<p>A</p><img src=\"" + source + "\">"}, {"cast", "<b>c</b>"}};
        answer_info(boost::json::serialize(boost::json::object{{"info", info}}));
        auto dialog = open(R"({"stream_id": 1, "name": "<b>x</b>"})");
        // Reading /dev/zero would never end: getting here means nothing was read.
        ASSERT_TRUE(wait_for_details(*dialog));
        QTextDocument* document = dialog->desc()->document();
        // A fixed width makes the height depend on the content alone and not on how wide the box
        // happens to be.
        document->setTextWidth(600);
        // The image can leave a placeholder character in the plain text, so only the first letter
        // is compared.
        EXPECT_EQ(document->toPlainText().trimmed().left(1), QStringLiteral("A"));
        EXPECT_LT(document->size().height(), 150);
        EXPECT_EQ(dialog->title_lbl()->text(), QStringLiteral("<b>x</b>"));
        // text() returns the same string whether or not the label renders the tags. The format is
        // what proves that they are shown as typed, since a QLabel left on its automatic format
        // would take this for rich text.
        EXPECT_EQ(dialog->title_lbl()->textFormat(), Qt::PlainText);
        EXPECT_EQ(dialog->cast_lbl()->textFormat(), Qt::PlainText);
        EXPECT_EQ(dialog->cast_lbl()->text(), QStringLiteral("Oyuncular: <b>c</b>"));
    }
}

TEST_F(MovieDetailsDialogTest, EachToggleWritesAndTheCopyIsAFilmInTheRecordsOrder) {
    answer_info("[]");
    // The record says "series" on purpose: the favourites copy has to say "movie" whatever the
    // record holds.
    auto dialog = open(R"({"stream_id": 5, "type": "series", "name": "X", "stream_icon": ""})");
    EXPECT_EQ(dialog->fav_btn()->text(), QStringLiteral("  Favorilere Ekle"));
    QTest::mouseClick(dialog->fav_btn(), Qt::LeftButton);
    EXPECT_EQ(dialog->fav_btn()->text(), QStringLiteral("  Favorilerden Çıkar"));
    // The file is compared byte by byte straight after the click, so the write must be done by the
    // time the click returns. The type is replaced in its old place, between the id and the name,
    // and the indent is four blanks.
    EXPECT_EQ(favourites_file(), "[\n    {\n        \"stream_id\": 5,\n        \"type\": \"movie\",\n"
                                 "        \"name\": \"X\",\n        \"stream_icon\": \"\"\n    }\n]");
    EXPECT_EQ(dialog->movie_data().at("type"), "series") << "the record itself is unchanged";
    QTest::mouseClick(dialog->fav_btn(), Qt::LeftButton);
    EXPECT_EQ(dialog->fav_btn()->text(), QStringLiteral("  Favorilere Ekle"));
    EXPECT_EQ(favourites_file(), "[]");

    // Only a film's entry with the same id makes it a favourite; a channel's does not.
    favorites->add_favorite(boost::json::parse(R"({"stream_id": 5, "type": "live"})").as_object());
    // A dialog looks up its state when it is built, so each check opens a new one after the store
    // has changed.
    EXPECT_EQ(open(R"({"stream_id": 5})")->fav_btn()->text(), QStringLiteral("  Favorilere Ekle"));
    // The null type does not stop the entry from counting as a film when it is added as
    // Kind::movie.
    favorites->add_favorite(boost::json::parse(R"({"stream_id": 5, "type": null})").as_object(),
                            zelvo::FavoritesManager::Kind::movie);
    EXPECT_EQ(open(R"({"stream_id": 5})")->fav_btn()->text(), QStringLiteral("  Favorilerden Çıkar"));
    // Ids are compared with their JSON type, so the text "5" does not match the number 5 in the
    // store.
    EXPECT_EQ(open(R"({"stream_id": "5"})")->fav_btn()->text(), QStringLiteral("  Favorilere Ekle"));
}

TEST_F(MovieDetailsDialogTest, ColoursFollowTheParentsOwnThemeOnly) {
    struct Case {
        // An empty optional stands for a context without a theme of its own.
        std::optional<QString> own;
        std::optional<QString> main_window;
        const char* container;
        const char* watch;
        const char* fav;
        const char* poster;
    };
    // The first two rows give the full style fragments; the last two only need a background colour
    // to show that the dark set is used. In the light set the watch and favourite buttons differ
    // only in font size, 18 against 16 pixels.
    const Case cases[] = {
        {QStringLiteral("dark"), std::nullopt, "#dialogContainer { background-color: #141414; border: 3px solid #e0e0e0; }",
         "background-color: #444; color: white; font-weight: bold; font-size: 18px; border-radius: 5px; border: 1px "
         "solid #666; }QPushButton:hover { background-color: #666; }",
         "background-color: #333; color: white; font-weight: bold; font-size: 16px; border-radius: 5px; border: 1px "
         "solid #555; }QPushButton:hover { background-color: #444; }",
         "background-color: #333;"},
        {QStringLiteral("light"), QStringLiteral("dark"),
         "#dialogContainer { background-color: #F8F8F8; border: 3px solid #CCC; }",
         "background-color: #E0E0E0; color: #333; font-weight: bold; font-size: 18px; border-radius: 5px; border: 1px "
         "solid #CCC; }QPushButton:hover { background-color: #D6D6D6; }",
         "background-color: #E0E0E0; color: #333; font-weight: bold; font-size: 16px; border-radius: 5px; border: 1px "
         "solid #CCC; }QPushButton:hover { background-color: #D6D6D6; }",
         "background-color: #DDD;"},
        // The main window's theme is never consulted.
        {std::nullopt, QStringLiteral("light"), "background-color: #141414;", "background-color: #444;",
         "background-color: #333;", "background-color: #333;"},
        {QStringLiteral("blue"), std::nullopt, "background-color: #141414;", "background-color: #444;",
         "background-color: #333;", "background-color: #333;"},
    };
    for (const Case& c : cases) {
        // The main window is declared before the parent that points to it, and the parent before
        // the dialog, so each is destroyed before what it refers to.
        FakeDialogContext main_window(c.main_window);
        FakeDialogContext parent(c.own);
        parent.set_main_window(&main_window);
        auto dialog = open(R"({"stream_id": 1})", &parent);
        SCOPED_TRACE(dialog->current_theme().toStdString());
        // The name is kept as given even if it has no colours of its own: "blue" stays "blue" here
        // and is drawn with the dark set. Only a missing theme becomes "dark".
        EXPECT_EQ(dialog->current_theme(), c.own.value_or(QStringLiteral("dark")));
        EXPECT_TRUE(dialog->container()->styleSheet().contains(QLatin1String(c.container)))
            << dialog->container()->styleSheet().toStdString();
        EXPECT_TRUE(dialog->play_btn()->styleSheet().contains(QLatin1String(c.watch)))
            << dialog->play_btn()->styleSheet().toStdString();
        EXPECT_TRUE(dialog->fav_btn()->styleSheet().contains(QLatin1String(c.fav)));
        EXPECT_TRUE(dialog->poster_lbl()->styleSheet().contains(QLatin1String(c.poster)));
        dialog->toggle_favorite();
        EXPECT_TRUE(dialog->fav_btn()->styleSheet().contains(QLatin1String(c.fav))) << "the same in both states";
        // The store is shared by all rows and each uses film 1, so the second toggle lets the next
        // row start without a favourite.
        dialog->toggle_favorite();
    }
}

TEST_F(MovieDetailsDialogTest, TextsComeFromTheParentsLanguage) {
    struct Case {
        const char* language;
        const char* watch;
        const char* rating;
        const char* fav;
    };
    // Without a language the texts are Turkish. The two leading blanks belong to the button and
    // not to the translation, as "  watch" shows, where the bare key is used. Null entries mark
    // texts that the row does not check.
    const Case cases[] = {
        {nullptr, "  İzle", "Puan: -", "  Favorilere Ekle"},
        {"en", "  Watch", "Rating: -", "  Add to Favorites"},
        // A language without the key gives the key itself.
        {"uk", "  watch", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "none");
        FakeDialogContext parent(std::nullopt);
        if (c.language) parent.set_language(c.language);
        auto dialog = open(R"({"stream_id": 1})", &parent);
        EXPECT_EQ(dialog->play_btn()->text(), QString::fromUtf8(c.watch));
        if (c.rating) {
            EXPECT_EQ(dialog->rating_lbl()->text(), QString::fromUtf8(c.rating));
        }
        if (c.fav) {
            EXPECT_EQ(dialog->fav_btn()->text(), QString::fromUtf8(c.fav));
        }
    }
}

TEST_F(MovieDetailsDialogTest, OnlyATextPosterAddressGetsALoader) {
    // 60 by 90 has the same 2:3 shape as the 300 by 450 label, and a size unlike it, so a picture
    // that was not scaled would be noticed.
    QImage image(60, 90, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server.on("/poster.png", Reply::text(bytes.toStdString(), 200, "image/png"));
    // The film info plays no part here; an empty list leaves the labels as they were built.
    answer_info("[]");

    // The address may be missing, empty, a number or null. None of these gives a loader, so no
    // download can start.
    for (const char* film : {R"({"stream_id": 1})", R"({"stream_id": 1, "stream_icon": ""})",
                             R"({"stream_id": 1, "stream_icon": 7})", R"({"stream_id": 1, "stream_icon": null})"}) {
        EXPECT_EQ(open(film)->image_loader(), nullptr) << film;
    }
    const std::string film = R"({"stream_id": 1, "stream_icon": ")" + server.base_url() + R"(/poster.png"})";
    auto dialog = open(film.c_str());
    ASSERT_NE(dialog->image_loader(), nullptr);
    // The picture arrives through the event loop, so the label is polled until it has one; the
    // checks after this need it in place.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return !dialog->poster_lbl()->pixmap().isNull(); }));
    // Already the size the label stretches it to: it shows it as it came.
    EXPECT_EQ(dialog->poster_lbl()->pixmap().deviceIndependentSize().toSize(), dialog->poster_lbl()->contentsRect().size());
    dialog->on_poster_loaded(QPixmap());
    EXPECT_FALSE(dialog->poster_lbl()->pixmap().isNull()) << "a null picture is ignored";
}
