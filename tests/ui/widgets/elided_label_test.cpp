/*
 * Checks that a label cuts a text too wide for it with an ellipsis while text() keeps it whole,
 * and that long outside texts do not widen the program's windows. The first tests put the label in
 * small windows and compare shown_text() with text(). The later ones run tables of builders, where
 * a builder makes one window with a given text and returns it with the label in question. The cut
 * depends on the laid-out width, so windows are shown and events processed before it is checked.
 * The builders share the fixture's fake servers, API client and database.
 */
#include "ui/widgets/elided_label.h"

#include "core/database.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/wait.h"
#include "ui/accounts/user_card.h"
#include "ui/films/movie_details_dialog.h"
#include "ui/home/account_dialog.h"
#include "ui/home/announcements_dialog.h"
#include "ui/home/home_page.h"
#include "ui/series/episode_item_widget.h"
#include "ui/series/series_details_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/category_row.h"
#include "utils/constants.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>

using zelvo::ElidedLabel;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

const QChar ELLIPSIS(0x2026);

// 50 repeats of five characters give 250, far more than a 300 pixel window can show.
QString long_text() { return QStringLiteral("Name ").repeated(50); }

// A window of WIDTH holding the label beside a short one, laid out and shown.
struct Holder {
    static constexpr int WIDTH = 300;

    // The layout reparents both labels to the window, which then deletes them. The label passed in
    // must therefore come from new and must not be used after the Holder is gone.
    explicit Holder(QLabel* label) {
        auto* layout = new QHBoxLayout(&window);
        auto* neighbour = new QLabel(QStringLiteral("Beside"));
        layout->addWidget(neighbour);
        layout->addWidget(label);
        window.resize(WIDTH, 60);
        window.show();
        QCoreApplication::processEvents();
    }
    QWidget window;
};

// The width the label has for its text.
int text_width(const QLabel& label) { return label.contentsRect().width() - 2 * label.margin(); }

}  // namespace

TEST(ElidedLabel, ShowsATextThatFitsWholeAndCutsALongerOneToItsWidth) {
    struct Case {
        const char* name;
        QString text;
        bool cut;
    };
    // The long word has no blank to break at and the Arabic text runs right to left, so the cut
    // cannot depend on blanks or on the side where the text begins.
    const Case cases[] = {
        {"short", QStringLiteral("Living room"), false},
        {"empty", QString(), false},
        {"long with blanks", long_text(), true},
        {"one long word", QStringLiteral("x").repeated(250), true},
        {"long right to left", QString::fromUtf8("اسم طويل جدا ").repeated(20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* label = new ElidedLabel(c.text);
        // The padding takes room from the text and the bold font makes it wider. text_width()
        // measures inside the contents rectangle, so a cut made for the label's full width could
        // be too long.
        label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; padding: 2px 5px;"));
        Holder holder(label);

        EXPECT_EQ(label->text(), c.text) << "the whole text stays the label's text";
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // A layout will not let its window be narrower than the children's minimum widths. If the
        // label asked for its whole text, the window would grow past 300 and nothing would be cut.
        EXPECT_EQ(holder.window.width(), Holder::WIDTH) << "the window was widened";
        EXPECT_LE(holder.window.minimumSizeHint().width(), Holder::WIDTH);
        EXPECT_LE(label->minimumSizeHint().width(), label->width());
        EXPECT_LE(label->geometry().right(), Holder::WIDTH);
        const QString shown = label->shown_text();
        if (c.cut) {
            EXPECT_NE(shown, c.text);
            EXPECT_TRUE(shown.endsWith(ELLIPSIS)) << shown.toStdString();
            // Arabic letters keep their joined form before the ellipsis with a zero-width joiner.
            QString kept = shown.chopped(1);
            if (kept.endsWith(QChar(0x200D))) kept.chop(1);
            // What is left after the ellipsis and joiner are removed must be the start of the
            // text: "Name Na…" gives "Name Na". A cut in the middle or at the front fails here.
            EXPECT_TRUE(c.text.startsWith(kept)) << shown.toStdString();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), text_width(*label));
        } else {
            EXPECT_EQ(shown, c.text);
        }
    }
}

// Laid out as the home page's bottom bar: a text, a stretch, a long text.
TEST(ElidedLabel, AsksForLittleRoomButKeepsAShortTextWholeAndTakesTheRoomThereIs) {
    auto* short_label = new ElidedLabel(QStringLiteral("Rating: 7.5"));
    auto* long_label = new ElidedLabel(long_text());
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(short_label);
    layout->addStretch();
    layout->addWidget(long_label);
    window.resize(400, 60);
    window.show();
    QCoreApplication::processEvents();

    // A short text's whole width is its least: the long neighbour is the one that gives way.
    EXPECT_EQ(short_label->minimumSizeHint().width(), short_label->sizeHint().width());
    EXPECT_EQ(short_label->shown_text(), short_label->text());
    // The least width of the long label is limited by a number of average characters and not by
    // its text, which is what lets the layout squeeze it while the short label stays whole.
    EXPECT_LE(long_label->minimumSizeHint().width(),
              ElidedLabel::MINIMUM_CHARACTERS * long_label->fontMetrics().averageCharWidth());
    EXPECT_NE(long_label->shown_text(), long_label->text());
    EXPECT_EQ(window.width(), 400);

    // Given the room, the stretch does not take it from the long text.
    window.resize(window.sizeHint().width(), 60);
    QCoreApplication::processEvents();
    // The window's size hint includes the full width the long label would like, so the new width
    // is just enough: if the stretch took a share, the text would still be cut.
    EXPECT_EQ(long_label->shown_text(), long_label->text());
}

TEST(ElidedLabel, CutsAnewWhenItsWidthChanges) {
    auto* label = new ElidedLabel(QStringLiteral("Family account of the living room"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    const auto shown_at = [&](int width) {
        window.resize(width, 60);
        QCoreApplication::processEvents();
        return label->shown_text();
    };
    window.show();
    // The widths go 120, 90, 180 and 600, down and then up, so a label that cut once and kept the
    // result, or that cut from the already cut text, would fail.
    const QString narrow = shown_at(120);
    const QString narrower = shown_at(90);
    const QString wider = shown_at(180);
    EXPECT_TRUE(narrow.endsWith(ELLIPSIS));
    EXPECT_LT(narrower.size(), narrow.size());
    EXPECT_GT(wider.size(), narrow.size());
    EXPECT_EQ(shown_at(600), label->text());
}

// The cut label paints exactly what a plain label holding the cut text paints: the same colours,
// font, frame, padding, alignment and disabled look.
TEST(ElidedLabel, PaintsTheCutTextAsALabelWould) {
    struct Case {
        const char* name;
        QString style;
        Qt::Alignment alignment;
        bool enabled;
    };
    const Case cases[] = {
        {"left", QStringLiteral("color: #ccc; font-size: 16px; font-weight: bold;"), Qt::AlignLeft | Qt::AlignVCenter,
         true},
        {"centred", QStringLiteral("color: white; background: #2B2B2B; font-size: 16px;"), Qt::AlignCenter, true},
        {"chip", QStringLiteral("color: #AAA; font-size: 16px; border: 1px solid #aaa; padding: 2px 5px;"),
         Qt::AlignLeft | Qt::AlignVCenter, true},
        {"disabled", QStringLiteral("font-size: 14px;"), Qt::AlignCenter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElidedLabel elided(long_text());
        elided.setStyleSheet(c.style);
        elided.setAlignment(c.alignment);
        elided.setEnabled(c.enabled);
        elided.resize(200, 40);
        elided.show();
        QCoreApplication::processEvents();
        const QString shown = elided.shown_text();
        ASSERT_NE(shown, elided.text());

        // The reference label gets the text already cut and then the same settings and size. Two
        // images are equal only if size and pixels match, so a setting left different here would
        // fail for the wrong reason.
        QLabel plain(shown);
        plain.setTextFormat(Qt::PlainText);
        plain.setStyleSheet(c.style);
        plain.setAlignment(c.alignment);
        plain.setEnabled(c.enabled);
        plain.resize(200, 40);
        plain.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(elided.grab().toImage(), plain.grab().toImage());
    }
}

TEST(ElidedLabel, ACutTextShowsWholeInTheToolTip) {
    // Sends the tooltip event directly instead of waiting for a real hover. sendEvent returns
    // after the label has handled it, so the tooltip can be read at once; an invisible one counts
    // as an empty text.
    const auto tip_after_hover = [](QLabel& label) {
        QHelpEvent hover(QEvent::ToolTip, label.rect().center(), label.mapToGlobal(label.rect().center()));
        QCoreApplication::sendEvent(&label, &hover);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    auto* fits = new ElidedLabel(QStringLiteral("Home"));
    Holder fitting(fits);
    // The fitting label is checked first, because the tooltip is shared by the whole application
    // and the one shown for the cut label would still be visible.
    EXPECT_TRUE(tip_after_hover(*fits).isEmpty());

    auto* cut = new ElidedLabel(long_text());
    Holder cutting(cut);
    EXPECT_EQ(tip_after_hover(*cut), long_text());
    QToolTip::hideText();
}

namespace {

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";

// A details answer whose info holds the text under the key.
std::string info_answer(const char* key, const QString& text, const std::string& more = {}) {
    const boost::json::object info{{key, text.toStdString()}};
    // The serializer quotes and escapes the text, but more is pasted in as it stands and has to
    // start with a comma: with genre, Short and an episodes object the answer is {"info":
    // {"genre":"Short"}, "episodes": {}}.
    return R"({"info": )" + boost::json::serialize(info) + more + "}";
}

// The window that shows an outside text and the label it shows it in.
struct Shown {
    std::unique_ptr<QWidget> window;
    // Points into the window, so it is valid only while the window is. Null means the builder
    // found no label, which the tests stop on.
    QLabel* label = nullptr;
};

// A place of the program that shows an outside text: it builds the window with the given text.
struct Case {
    const char* name;
    std::function<Shown(const QString&)> build;
};

// The program's windows and pages built with one outside text in one of their labels, against a
// provider and a maker's service of the test's own.
class OutsideTextLabels : public testing::Test {
protected:
    OutsideTextLabels() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(ACCEPTED));
        // The provider's answer and the service address are set here, before a test builds its
        // first window, so that requests go to the local servers.
        zelvo::set_service_url_for_tests(service.base_url());
        api = std::make_shared<zelvo::XtreamAPI>(provider.base_url(), "joe", "s3cret");
        page.set_theme(QStringLiteral("dark"));
    }

    // Shows and lays out the window, which must stay as wide as it was built and ask for no more,
    // with the label inside it.
    static void expect_within_its_window(const Shown& shown) {
        QWidget& window = *shown.window;
        // Taken before show(), since the layout is applied on showing and can then force the
        // window wider.
        const int given = window.width();
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(window.width(), given) << "the window was widened";
        EXPECT_LE(window.minimumSizeHint().width(), given);
        const QLabel* label = shown.label;
        // The label may sit several widgets deep, so its right edge is mapped to the window before
        // it is compared with the width.
        EXPECT_LE(label->mapTo(&window, QPoint(label->width(), 0)).x(), given);
    }

    // The spy hears only what is emitted after the dialog was built, so this works because the
    // answer arrives later, while wait_until is waiting. A timeout is reported but does not stop
    // the caller.
    template <typename Dialog, typename Signal>
    static void wait_for(Dialog& dialog, Signal answered) {
        QSignalSpy spy(&dialog, answered);
        EXPECT_TRUE(wait_until([&] { return spy.count() == 1; }));
    }

    // The details dialog once the provider's info answer, with the text under the key, is shown;
    // label is the one that shows it.
    template <typename Label>
    Shown film_answered(const char* key, const QString& text, Label* (zelvo::MovieDetailsDialog::*label)() const) {
        // The reply has to be in place before the dialog is built, because the dialog may ask for
        // it straight away.
        provider.on_action("get_vod_info", Reply::json(info_answer(key, text)));
        auto dialog = std::make_unique<zelvo::MovieDetailsDialog>(
            &page, boost::json::object{{"stream_id", 1}, {"name", "Film"}}, QStringLiteral("Drama"), api, nullptr);
        wait_for(*dialog, &zelvo::MovieDetailsDialog::details_answered);
        // Read before the dialog is moved into the result; after the move dialog.get() would be
        // null. The getter is passed as a member pointer, so one helper serves several labels.
        QLabel* shown_in = (dialog.get()->*label)();
        return {std::move(dialog), shown_in};
    }

    template <typename Label>
    Shown series_answered(const char* key, const QString& text, Label* (zelvo::SeriesDetailsDialog::*label)() const) {
        provider.on_action("get_series_info", Reply::json(info_answer(key, text, R"(, "episodes": {})")));
        auto dialog = std::make_unique<zelvo::SeriesDetailsDialog>(
            &page, boost::json::object{{"series_id", 1}, {"name", "Series"}}, api, nullptr);
        wait_for(*dialog, &zelvo::SeriesDetailsDialog::details_loaded);
        QLabel* shown_in = (dialog.get()->*label)();
        return {std::move(dialog), shown_in};
    }

    zelvo::test::FakeHttpServer provider;
    zelvo::test::FakeHttpServer service;
    std::shared_ptr<zelvo::XtreamAPI> api;
    zelvo::test::FakeDialogContext page;
    // Shared by the cases of one test. Builders that add a user read it back by the id add_user
    // returned, so users added by earlier cases do not matter.
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
};

}  // namespace

TEST_F(OutsideTextLabels, AOneLineTextIsCutToItsWindowAndAShortOneShowsWhole) {
    const Case cases[] = {
        {"home account line",
         [&](const QString& text) {
             const auto id = db.add_user(text.toStdString(), "joe", "s3cret", provider.base_url());
             auto window = std::make_unique<zelvo::MainWindow>(db, lang, db.get_user(id));
             QLabel* label = static_cast<zelvo::HomePage*>(window->page(QStringLiteral("home")))->account_label();
             return Shown{std::move(window), label};
         }},
        {"account card",
         [](const QString& text) {
             auto card = std::make_unique<zelvo::UserCard>(1, text, false);
             QLabel* label = card->name_lbl();
             return Shown{std::move(card), label};
         }},
        {"category strip",
         [](const QString& text) {
             auto strip = std::make_unique<zelvo::SharedCategoryRowWidget>(text, std::span<const zelvo::CatalogueRecord>(),
                                                                            nullptr);
             strip->resize(800, 300);
             QLabel* label = strip->header();
             return Shown{std::move(strip), label};
         }},
        {"film category",
         [&](const QString& text) {
             auto dialog = std::make_unique<zelvo::MovieDetailsDialog>(&page, boost::json::object{{"name", "Film"}}, text,
                                                                       nullptr, nullptr);
             QLabel* label = dialog->cat_lbl();
             return Shown{std::move(dialog), label};
         }},
        {"film rating",
         [&](const QString& text) { return film_answered("rating", text, &zelvo::MovieDetailsDialog::rating_lbl); }},
        {"series genre",
         [&](const QString& text) { return series_answered("genre", text, &zelvo::SeriesDetailsDialog::genre_lbl); }},
        {"series genre beside the cast",
         [&](const QString& text) { return series_answered("genre", text, &zelvo::SeriesDetailsDialog::genre_lbl_2); }},
        {"series rating",
         [&](const QString& text) { return series_answered("rating", text, &zelvo::SeriesDetailsDialog::rating_lbl); }},
        {"episode",
         [](const QString& text) {
             auto row = std::make_unique<zelvo::EpisodeItemWidget>(boost::json::object{{"title", text.toStdString()}},
                                                                   nullptr, QStringLiteral("dark"));
             row->resize(700, 100);
             QLabel* label = row->title_lbl();
             return Shown{std::move(row), label};
         }},
        {"account sheet user name",
         [&](const QString& text) {
             const auto id = db.add_user("Home", text.toStdString(), "s3cret", provider.base_url());
             auto dialog = std::make_unique<zelvo::AccountInfoDialog>(nullptr, db.get_user(id), boost::json::object());
             QLabel* label = dialog->value_label("username");
             return Shown{std::move(dialog), label};
         }},
        {"account sheet provider value",
         [&](const QString& text) {
             auto dialog = std::make_unique<zelvo::AccountInfoDialog>(
                 nullptr, std::nullopt, boost::json::object{{"max_connections", text.toStdString()}});
             QLabel* label = dialog->value_label("max_connections");
             return Shown{std::move(dialog), label};
         }},
    };
    const QString long_name = QStringLiteral("Name ").repeated(50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& text : {long_name, QStringLiteral("Short")}) {
            const Shown shown = c.build(text);
            // The cast gives null for a plain QLabel, so the assertion also proves that this place
            // uses the eliding label. A failure ends the whole test, leaving later cases unrun.
            auto* label = qobject_cast<ElidedLabel*>(shown.label);
            ASSERT_NE(label, nullptr);
            expect_within_its_window(shown);
            EXPECT_LE(label->minimumSizeHint().width(), label->width());
            EXPECT_TRUE(label->text().endsWith(text)) << "the label keeps the whole text";
            if (text == long_name) {
                EXPECT_TRUE(label->shown_text().endsWith(QChar(0x2026))) << label->shown_text().toStdString();
            } else {
                // Compared with text() and not with the given text, as a place may put a caption
                // of its own in front; endsWith above allows for the same.
                EXPECT_EQ(label->shown_text(), label->text());
            }
        }
    }
}

TEST_F(OutsideTextLabels, AWrappedTextTakesMoreLinesAndALongWordNeverWidensItsWindow) {
    const Case cases[] = {
        {"film title",
         [&](const QString& text) {
             auto dialog = std::make_unique<zelvo::MovieDetailsDialog>(
                 &page, boost::json::object{{"name", text.toStdString()}}, QStringLiteral("Drama"), nullptr, nullptr);
             QLabel* label = dialog->title_lbl();
             return Shown{std::move(dialog), label};
         }},
        {"film cast",
         [&](const QString& text) { return film_answered("cast", text, &zelvo::MovieDetailsDialog::cast_lbl); }},
        {"series title",
         [&](const QString& text) {
             auto dialog = std::make_unique<zelvo::SeriesDetailsDialog>(
                 &page, boost::json::object{{"name", text.toStdString()}}, nullptr, nullptr);
             QLabel* label = dialog->title_lbl();
             return Shown{std::move(dialog), label};
         }},
        {"series cast",
         [&](const QString& text) { return series_answered("cast", text, &zelvo::SeriesDetailsDialog::cast_lbl); }},
        {"announcement title",
         [&](const QString& text) {
             // The process keeps the first list it fetched; the card comes from a list of its own.
             service.on("/api/device/announcements", Reply::json("[]"));
             auto dialog = std::make_unique<zelvo::AnnouncementsDialog>(&page);
             // The fetched list has to arrive before on_data_loaded is called by hand, or its
             // empty result could come later and replace the card under test.
             EXPECT_TRUE(wait_until([&] { return dialog->loading_lbl() == nullptr; }));
             dialog->on_data_loaded(boost::json::array{boost::json::object{{"title", text.toStdString()}}});
             // Collected before the dialog is moved away. The last title found is used, and an
             // empty list becomes a null label that the test's assertion catches.
             const auto titles = dialog->content_widget()->findChildren<QLabel*>(QStringLiteral("card_title"));
             return Shown{std::move(dialog), titles.isEmpty() ? nullptr : titles.last()};
         }},
    };
    // The word has no place to break, so it puts the most strain on the window's width; the words
    // have blanks, so they can wrap.
    const QString word = QStringLiteral("x").repeated(250);
    const QString words = QStringLiteral("Name ").repeated(50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& text : {word, words}) {
            const Shown shown = c.build(text);
            const QLabel* label = shown.label;
            ASSERT_NE(label, nullptr);
            expect_within_its_window(shown);
            EXPECT_TRUE(label->wordWrap());
            EXPECT_TRUE(label->text().endsWith(text));
            // The height must exceed two font heights, as the words wrap at their blanks; the
            // unbroken word has none, so no height is asked of it.
            if (text == words) {
                EXPECT_GT(label->heightForWidth(label->width()), 2 * label->fontMetrics().height());
            }
        }
    }
}
