/*
 * Opens the announcements dialog against a fake HTTP server and checks what it ends up showing:
 * cards, an empty text or an error line. A dialog starts its request while it is constructed and
 * the answer arrives later through the event loop, so the tests wait for settled() before they
 * read the result. A successful answer is kept in a cache that outlives the dialog, while a
 * failure is not. The server's request count and the fetch lines in the log tell the two apart, so
 * the exact counts need a test to begin with an empty cache.
 */
#include "ui/home/announcements_dialog.h"

#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/widgets/rich_text_label.h"
#include "utils/constants.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::AnnouncementsDialog;
using zelvo::RichTextLabel;
using zelvo::test::FakeDialogContext;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

// Replies are scripted and requests counted under this one key, so a reply and its count cannot
// drift apart.
const std::string PATH = "/api/device/announcements";

// The three texts a reader sees of one announcement, as a value, so that a whole dialog can be
// compared with one EXPECT_EQ.
struct Card {
    QString title, date, content;
    bool operator==(const Card&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Card. Without it a failed comparison would print raw bytes.
void PrintTo(const Card& card, std::ostream* os) {
    *os << "{" << card.title.toStdString() << " | " << card.date.toStdString() << " | "
        << card.content.toStdString() << "}";
}

// Reads the cards back from the widget tree by object name, in the order findChildren gives them,
// so a comparison checks the order too. A card must hold all three labels even when a text is
// empty, because each is dereferenced straight away.
std::vector<Card> cards(const AnnouncementsDialog& dialog) {
    std::vector<Card> out;
    for (const QFrame* card : dialog.content_widget()->findChildren<QFrame*>(QStringLiteral("announcement_card"))) {
        out.push_back({card->findChild<QLabel*>(QStringLiteral("card_title"))->text(),
                       card->findChild<QLabel*>(QStringLiteral("card_date"))->text(),
                       card->findChild<RichTextLabel*>(QStringLiteral("card_content"))->text()});
    }
    return out;
}

// The dialog has had its answer: the list, the empty text or a failure.
bool settled(const AnnouncementsDialog& dialog) {
    // Success removes the loading label, for a list as well as for an empty one. A failure keeps
    // the label and puts the error text in it. The null test has to come first.
    return !dialog.loading_lbl() || dialog.loading_lbl()->text().startsWith(QStringLiteral("Bağlantı Hatası: "));
}

QString empty_text(const AnnouncementsDialog& dialog) {
    // Without the label the result is a null QString, so a test that expects the empty text fails
    // on the comparison instead of crashing.
    const auto* label = dialog.content_widget()->findChild<QLabel*>(QStringLiteral("empty_lbl"));
    return label ? label->text() : QString();
}

int fetch_lines() {
    // Reads the file anew at each call and counts over its whole length, so the result is a
    // running total and not the lines since the last call.
    const std::string log = zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log");
    int count = 0;
    // Searching on from one past the last match keeps the same line from being found twice. An
    // empty log gives 0.
    for (std::size_t at = log.find("Fetching announcements from "); at != std::string::npos;
         at = log.find("Fetching announcements from ", at + 1))
        ++count;
    return count;
}

// The server is declared first and so destroyed last, after both contexts. Dialogs are locals of
// the test bodies and are gone before any of these members.
class AnnouncementsDialogTest : public testing::Test {
protected:
    void SetUp() override {
        zelvo::setup_logging();
        // Has to happen before a dialog is constructed, because its request starts there.
        zelvo::set_service_url_for_tests(server.base_url());
        // The theme goes on the window and the language on the page, since the dialog takes its
        // theme from the parent's main window and its texts from the parent itself.
        window.set_theme(QStringLiteral("dark"));
        page.set_language("tr");
        page.set_main_window(&window);
    }

    FakeHttpServer server;
    FakeDialogContext window;
    FakeDialogContext page;
};

}  // namespace

// Five entries give four cards, because the bare 7 is not an object and is skipped. A missing
// title gets the default text while an empty one stays empty. The time of 2024-03-15T10:20:30Z is
// dropped, the short 2024-03 stays whole, the number 20240301 becomes text and a null content
// becomes empty.
TEST_F(AnnouncementsDialogTest, CardsFollowTheListInOrderWithTheirDefaults) {
    server.on(PATH, Reply::json(R"([
        {"title": "Yeni kanallar", "created_at": "2024-03-15T10:20:30Z", "content": "Spor paketi eklendi."},
        {"created_at": "2024-03", "content": "<b>Bakım</b> gecesi"},
        {"title": "", "extra": 1},
        7,
        {"title": "<i>not markup</i>", "created_at": 20240301, "content": null}
    ])"));
    AnnouncementsDialog dialog(&page);
    // The event loop has not run since the constructor, so the answer cannot have been handled yet
    // and the label must still be there.
    EXPECT_NE(dialog.loading_lbl(), nullptr);
    EXPECT_EQ(dialog.loading_lbl()->text(), QStringLiteral("Yükleniyor..."));
    ASSERT_TRUE(wait_until([&] { return settled(dialog); }));

    const std::vector<Card> expected = {
        {"Yeni kanallar", "2024-03-15", "Spor paketi eklendi."},
        {"Başlık Yok", "2024-03", "<b>Bakım</b> gecesi"},
        {"", "", ""},
        {"<i>not markup</i>", "20240301", ""},
    };
    EXPECT_EQ(cards(dialog), expected);
    const auto contents = dialog.content_widget()->findChildren<RichTextLabel*>(QStringLiteral("card_content"));
    ASSERT_EQ(contents.size(), 4);
    // The format is chosen per text: the first content has no tags and stays plain, the second has
    // a bold tag and is rendered, which is why its document reads without the tags.
    EXPECT_EQ(contents[0]->text_format(), Qt::PlainText);
    EXPECT_EQ(contents[1]->text_format(), Qt::RichText);
    EXPECT_EQ(contents[1]->document()->toPlainText(), QStringLiteral("Bakım gecesi"));
    // Titles stay plain even when they look like markup, so the italic tags of the last card are
    // shown as typed.
    for (const QLabel* title : dialog.content_widget()->findChildren<QLabel*>(QStringLiteral("card_title")))
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(server.count(PATH), 1u);
    const auto requests = server.requests_to(PATH);
    EXPECT_EQ(requests[0].raw_query, "");
}

// An empty list counts as a success and is cached like any other. The server then offers a card
// titled "late", which would show up if a later dialog asked again.
TEST_F(AnnouncementsDialogTest, AnEmptyListIsFinalForTheProcess) {
    server.on(PATH, Reply::json("[]"));
    {
        AnnouncementsDialog first(&page);
        ASSERT_TRUE(wait_until([&] { return settled(first); }));
        EXPECT_EQ(empty_text(first), QStringLiteral("Henüz duyuru yok."));
        EXPECT_EQ(first.loading_lbl(), nullptr);
    }
    server.on(PATH, Reply::json(R"([{"title": "late"}])"));
    for (int opening = 0; opening < 2; ++opening) {
        // Another opener, as after a restart of the window.
        FakeDialogContext settings_page;
        settings_page.set_language("en");
        AnnouncementsDialog again(&settings_page);
        ASSERT_TRUE(wait_until([&] { return settled(again); }));
        EXPECT_EQ(empty_text(again), QStringLiteral("Henüz duyuru yok."));
    }
    // The server counts requests that reached it and the log counts fetches that were begun. Three
    // openings leave both at 1.
    EXPECT_EQ(server.count(PATH), 1u);
    EXPECT_EQ(fetch_lines(), 1);
}

// The cases run one after the other in one process, so a failure that was cached would hold back
// the next request and break the running counts.
TEST_F(AnnouncementsDialogTest, AFailureIsShownAndTriedAgainAtTheNextOpening) {
    Reply slow = Reply::json("[]");
    // The delay has to be longer than the dialog's own time-out. If this answer were accepted, it
    // would be an empty list and the loading label would vanish. The 30 s wait below leaves room
    // for it.
    slow.delay = 12s;
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;  // "" when only the prefix is known
    };
    // The 404 and 201 replies carry a usable list, which shows that the status is judged before
    // the body. The object and the number are valid JSON but not a list, and fail as well.
    const Case cases[] = {
        {"404", Reply::json(R"([{"title": "x"}])", 404), "Bağlantı Hatası: HTTP Error: 404"},
        {"other 2xx", Reply::json(R"([{"title": "x"}])", 201), "Bağlantı Hatası: HTTP Error: 201"},
        {"500", Reply::text("oops", 500), "Bağlantı Hatası: HTTP Error: 500"},
        {"not JSON", Reply::text("<html>", 200, "text/html"), ""},
        {"an object", Reply::json(R"({"announcements": []})"), ""},
        {"a number", Reply::json("3"), ""},
        {"time-out", slow, ""},
    };
    int expected_requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on(PATH, c.reply);
        AnnouncementsDialog dialog(&page);
        ASSERT_TRUE(wait_until([&] { return settled(dialog); }, 30s));
        ++expected_requests;
        const QLabel* label = dialog.loading_lbl();
        ASSERT_NE(label, nullptr);
        // The first character of "" is the terminator, so such a case takes the other branch.
        // There settled() has already proved the prefix, and a longer text means that some reason
        // follows it.
        if (*c.expected) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.expected));
        } else {
            EXPECT_GT(label->text().size(), QStringLiteral("Bağlantı Hatası: ").size()) << label->text().toStdString();
        }
        EXPECT_EQ(label->styleSheet(), QStringLiteral("color: #E50914;"));
        EXPECT_TRUE(cards(dialog).empty());
        // Each case adds exactly one to both totals: after the third case, the 500, they stand at
        // 3.
        EXPECT_EQ(server.count(PATH), static_cast<std::size_t>(expected_requests));
        EXPECT_EQ(fetch_lines(), expected_requests);
    }

    server.on(PATH, Reply::json(R"([{"title": "Back"}])"));
    AnnouncementsDialog recovered(&page);
    ASSERT_TRUE(wait_until([&] { return settled(recovered); }));
    EXPECT_EQ(cards(recovered), (std::vector<Card>{{"Back", "", ""}}));
}

// Closing makes the dialog let go of its worker, but the request runs on. The first dialog is kept
// alive after closing to prove that the late answer does not change it.
TEST_F(AnnouncementsDialogTest, ClosingDuringASlowAnswerAndReopeningWorks) {
    std::atomic<int> answered{0};
    // The first request is answered with "first" and later ones with "second". The 600 ms leave
    // time to close the dialog before its answer comes.
    server.on(PATH, [&](const zelvo::test::Request&) {
        Reply reply = Reply::json(answered++ == 0 ? R"([{"title": "first"}])" : R"([{"title": "second"}])");
        reply.delay = 600ms;
        return reply;
    });
    auto first = std::make_unique<AnnouncementsDialog>(&page);
    // Taken before the click, because the dialog gives up its own pointer on closing. A QPointer
    // turns null when the worker is deleted, which is what the test waits for later.
    QPointer<zelvo::AnnouncementsWorker> first_worker = first->worker();
    ASSERT_TRUE(first_worker);
    ASSERT_TRUE(wait_until([&] { return server.count(PATH) == 1; }));
    first->show();
    QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("close_x_btn")), Qt::LeftButton);
    EXPECT_EQ(first->result(), QDialog::Rejected);
    EXPECT_EQ(first->worker(), nullptr);
    // Still there, closed: what comes now is heard by no one.

    AnnouncementsDialog second(&page);
    // The first answer was still outstanding when this dialog opened, so the cache was empty and a
    // second request had to go out.
    ASSERT_TRUE(wait_until([&] { return settled(second); }));
    EXPECT_EQ(server.count(PATH), 2u);
    EXPECT_EQ(cards(second).size(), 1u);

    ASSERT_TRUE(wait_until([&] { return !first_worker; })) << "the first worker must end and go";
    EXPECT_TRUE(cards(*first).empty());
    EXPECT_NE(first->loading_lbl(), nullptr);
    first.reset();

    // Both answers succeeded; the next opening shows one of them without a request.
    AnnouncementsDialog third(&page);
    ASSERT_TRUE(wait_until([&] { return settled(third); }));
    EXPECT_EQ(cards(third).size(), 1u);
    EXPECT_EQ(server.count(PATH), 2u);
}

// The worker must survive its dialog and store the answer. The next dialog then shows "kept" while
// the request count stays at 1.
TEST_F(AnnouncementsDialogTest, ADialogDestroyedWhileItsRequestRunsLeavesTheCacheFilled) {
    Reply slow = Reply::json(R"([{"title": "kept"}])");
    slow.delay = 400ms;
    server.on(PATH, slow);
    QPointer<zelvo::AnnouncementsWorker> worker;
    {
        AnnouncementsDialog dialog(&page);
        worker = dialog.worker();
        // The request has to be under way before the scope ends. The 400 ms delay then lets the
        // dialog go before the answer comes.
        ASSERT_TRUE(wait_until([&] { return server.count(PATH) == 1; }));
    }
    // Opening the next dialog before the worker has finished could find the cache still empty and
    // send a second request.
    ASSERT_TRUE(wait_until([&] { return !worker; }));
    AnnouncementsDialog next(&page);
    ASSERT_TRUE(wait_until([&] { return settled(next); }));
    EXPECT_EQ(cards(next), (std::vector<Card>{{"kept", "", ""}}));
    EXPECT_EQ(server.count(PATH), 1u);
}

// There are three sources of text: a known language gives its translation, an unknown one gives
// the keys themselves, and a parent without a language, or no parent, gives built-in English.
TEST_F(AnnouncementsDialogTest, TextsFromTheParentAndEnglishWithoutThem) {
    server.on(PATH, Reply::json("[]"));
    const auto texts = [](const AnnouncementsDialog& dialog) {
        return std::vector<QString>{dialog.findChild<QLabel*>(QStringLiteral("title_label"))->text(),
                                    dialog.findChild<QPushButton*>(QStringLiteral("close_btn"))->text(),
                                    dialog.loading_lbl() ? dialog.loading_lbl()->text() : QString()};
    };
    {
        AnnouncementsDialog turkish(&page);
        EXPECT_EQ(texts(turkish), (std::vector<QString>{"Duyurular", "Kapat", "Yükleniyor..."}));
        // From here on the empty list is cached, yet the dialogs below still show their loading
        // text at first. A cached answer is therefore not applied inside the constructor either.
        ASSERT_TRUE(wait_until([&] { return settled(turkish); }));
    }
    FakeDialogContext unknown_language;
    unknown_language.set_language("xx");
    AnnouncementsDialog keys(&unknown_language);
    EXPECT_EQ(texts(keys), (std::vector<QString>{"announcements", "close", "loading"}));

    FakeDialogContext without_lang;
    AnnouncementsDialog no_lang(&without_lang);
    EXPECT_EQ(no_lang.lang(), nullptr);
    EXPECT_EQ(texts(no_lang), (std::vector<QString>{"Announcements", "Close", "Loading..."}));
    AnnouncementsDialog no_parent;
    EXPECT_EQ(texts(no_parent), (std::vector<QString>{"Announcements", "Close", "Loading..."}));
    ASSERT_TRUE(wait_until([&] { return settled(no_parent); }));
    // The service's own texts stay Turkish in every language.
    EXPECT_EQ(empty_text(no_parent), QStringLiteral("Henüz duyuru yok."));
}

TEST_F(AnnouncementsDialogTest, OnlyTheMainWindowsThemeCounts) {
    server.on(PATH, Reply::json("[]"));
    struct Case {
        const char* name;
        std::optional<QString> own;
        std::optional<QString> main_window;  // none: the parent has no main window
        bool light;
    };
    // Only the exact word "light" on the main window gives the light colours. The parent's own
    // "light" does not count, with or without a main window, and "Light" with a capital is treated
    // as dark.
    const Case cases[] = {
        {"main window light", QStringLiteral("dark"), QStringLiteral("light"), true},
        {"own light only", QStringLiteral("light"), QStringLiteral("dark"), false},
        {"no main window", QStringLiteral("light"), std::nullopt, false},
        {"Light", std::nullopt, QStringLiteral("Light"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the parent that points to it, so it is destroyed after it.
        FakeDialogContext main_window(c.main_window);
        FakeDialogContext parent(c.own);
        if (c.main_window) parent.set_main_window(&main_window);
        AnnouncementsDialog dialog(&parent);
        EXPECT_EQ(dialog.current_theme() == "light", c.light);
        EXPECT_TRUE(dialog.styleSheet().contains(c.light ? "background-color: #F8F8F8" : "background-color: #121212"));
        ASSERT_TRUE(wait_until([&] { return settled(dialog); }));
    }
}
