/*
 * Checks the agreement dialog from the service's answer to the painted text. Most tests let a
 * local server answer, call load_agreement and build a dialog from the result; where only layout
 * or style matters, the dialog gets its text directly. Loading never leaves the dialog empty: an
 * answer without a usable text turns into a plain message. The rest covers scrolling, a single
 * layout pass, resources that must not be loaded, the two buttons and the themes.
 */
#include "ui/accounts/agreement_dialog.h"

#include "support/contrast.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/modal.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "core/xtream_api.h"
#include "ui/shell/styles.h"
#include "ui/widgets/rich_text_label.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using zelvo::AgreementDialog;
using zelvo::AgreementText;
using zelvo::Styles;
using zelvo::test::click_button;
using zelvo::test::FakeDialogContext;
using zelvo::test::FakeHttpServer;
using zelvo::test::ModalWatcher;
using zelvo::test::Reply;

namespace {

// The three messages are told apart by cause: an answer without text, a status that is not a
// success, and an error while loading or reading. The last is only a beginning, and the error's
// detail follows it.
const QString NOT_FOUND = QStringLiteral("Sözleşme metni bulunamadı.");
const QString NOT_LOADED = QStringLiteral("Sözleşme yüklenemedi.");
const QString FAILED = QStringLiteral("Sözleşme yüklenirken hata oluştu: ");

class AgreementDialogTest : public testing::Test {
protected:
    // Runs before each test, so each one starts with a server of its own, whose address has to be
    // set before anything is loaded.
    void SetUp() override { zelvo::set_service_url_for_tests(server.base_url()); }

    FakeHttpServer server;
};

}  // namespace

TEST_F(AgreementDialogTest, EveryAnswerShowsItsText) {
    Reply slow = Reply::json(R"({"text": "late"})");
    // Has to stay longer than the default time limit of load_agreement, or the time-out case would
    // simply show "late".
    slow.delay = 7s;
    // More than the GUI thread is given to lay out.
    const Reply huge = Reply::shared(std::make_shared<const std::string>(
        R"({"text": ")" + std::string(zelvo::SMALL_ANSWER_MAX_BYTES + 1, 'a') + R"("})"));
    // Within the bound, but more than a dialog shows: two bytes a character.
    std::string long_text;
    // Every tenth character is a space, so the text can wrap. The 100,005 characters are 90,005
    // letters of two bytes and 10,000 spaces, 190,010 bytes in all, which shows that the cut
    // counts characters and not bytes.
    for (int i = 0; i < 100005; ++i) long_text += i % 10 == 9 ? " " : "ğ";
    const QString shown_part = QString::fromStdString(long_text).left(100000);
    struct Case {
        const char* name;
        Reply reply;
        QString expected;  // for FAILED: the start of the text
    };
    // A missing, empty or null text counts as not found, while a text of another type is an error.
    // The 404 carries a valid text and still gives the not-loaded message, so the status decides
    // before the body. In the last case the tag takes 3 of the 100,000 characters, which leaves
    // 99,997 for the text.
    const Case cases[] = {
        {"200 with text", Reply::json(R"({"text": "<b>Terms</b>"})"), QStringLiteral("<b>Terms</b>")},
        {"text missing", Reply::json(R"({"version": 2})"), NOT_FOUND},
        {"text empty", Reply::json(R"({"text": ""})"), NOT_FOUND},
        {"text null", Reply::json(R"({"text": null})"), NOT_FOUND},
        {"text a number", Reply::json(R"({"text": 5})"), FAILED},
        {"text a list", Reply::json(R"({"text": ["a"]})"), FAILED},
        {"404", Reply::json(R"({"text": "x"})", 404), NOT_LOADED},
        {"500", Reply::text("oops", 500), NOT_LOADED},
        {"not JSON", Reply::text("<html>agreement</html>", 200, "text/html"), FAILED},
        {"a JSON list", Reply::json(R"(["text"])"), FAILED},
        {"time-out", slow, FAILED},
        {"over 16 MiB", huge, FAILED},
        {"over 100,000 characters", Reply::json(R"({"text": "<p>)" + long_text + R"("})"),
         QStringLiteral("<p>") + shown_part.left(99997)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count of requests below would include those of the earlier cases.
        server.clear_requests();
        server.on("/api/device/agreement", c.reply);
        AgreementDialog dialog(AgreementDialog::load_agreement());
        const auto* label = dialog.agreement_label();
        if (c.expected == FAILED) {
            EXPECT_TRUE(label->text().startsWith(FAILED)) << label->text().toStdString();
            // The message must go on after the common beginning, so an error without any detail
            // fails here.
            EXPECT_GT(label->text().size(), FAILED.size());
        } else {
            EXPECT_EQ(label->text(), c.expected);
        }
        // Only the agreement itself is read as markup; failure texts stay plain.
        EXPECT_EQ(label->text_format(), c.expected.startsWith('<') ? Qt::RichText : Qt::PlainText);
        const auto requests = server.requests_to("/api/device/agreement");
        // One request for each load: a failed answer is not asked for again.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].raw_query, "");
    }
}

// A service that trickles a byte now and then kept the click waiting for minutes.
TEST_F(AgreementDialogTest, AnAnswerThatTricklesEndsAtThreeTimesTheTimeOut) {
    // The body has 224 bytes, most of them harmless spaces inside the text. At one byte every 50
    // ms it takes about 11 seconds, against a limit of three times 500 ms.
    std::string text = R"({"text": "<p>Terms</p>)";
    text += std::string(200, ' ') + R"("})";
    Reply trickle = Reply::json(text);
    // Never a wait as long as the time-out, but far longer than three of them in all.
    trickle.trickle_bytes = 1;
    // Each gap is a tenth of the time-out, so a limit on silence alone would never strike; only
    // one on the whole transfer can.
    trickle.trickle_interval = 50ms;
    server.on("/api/device/agreement", trickle);
    const AgreementText agreement = AgreementDialog::load_agreement(500ms);
    // The words after the prefix matter: a body cut short and then parsed would also give an
    // error, but not this one.
    EXPECT_TRUE(agreement.text.startsWith(FAILED + QStringLiteral("Timed out"))) << agreement.text.toStdString();
    EXPECT_EQ(agreement.format, Qt::PlainText);
}

TEST_F(AgreementDialogTest, NoServiceGivesTheErrorText) {
    // The address from SetUp stays in force, but nothing answers there any more.
    server.stop();
    AgreementDialog dialog(AgreementDialog::load_agreement());
    EXPECT_TRUE(dialog.agreement_label()->text().startsWith(FAILED));
}

TEST_F(AgreementDialogTest, MarkupIsShownFormattedAndALongTextScrollsOnlyDownwards) {
    const std::string paragraphs = [] {
        std::string text = "<p><b>Terms</b> of use</p><ul><li>first</li><li>second</li></ul>";
        // Forty paragraphs make the text taller than the box, and each line is long enough to need
        // wrapping.
        for (int i = 0; i < 40; ++i) text += "<p>A rather long paragraph of the agreement that has to wrap inside the box.</p>";
        return text;
    }();
    server.on("/api/device/agreement", Reply::json(R"({"text": ")" + paragraphs + R"("})"));
    AgreementDialog dialog(AgreementDialog::load_agreement());
    dialog.show();
    QCoreApplication::processEvents();

    const QTextDocument* document = dialog.agreement_label()->document();
    EXPECT_TRUE(document->toPlainText().startsWith(QStringLiteral("Terms of use\nfirst\nsecond\n")));
    const QTextBlock first = document->firstBlock();
    // A fragment is a run of text in one format, so the first holds just the bold word and " of
    // use" starts the next.
    EXPECT_EQ(first.begin().fragment().text(), QStringLiteral("Terms"));
    EXPECT_TRUE(first.begin().fragment().charFormat().font().bold());
    // The block after the heading line belongs to a list, so the items are real list entries and
    // not plain lines.
    EXPECT_NE(first.next().textList(), nullptr);

    auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("agreement_scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // A maximum of 0 means that there is nothing to scroll sideways: the text was wrapped to the
    // viewport.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(dialog.agreement_label()->width(), scroll->viewport()->width());
}

// An agreement of 3 KB took 31-39 ms to show and one of 100 KB half a second: the label laid the
// text out for every width its layouts tried, again when the style sheet's font came, and at every paint.
TEST_F(AgreementDialogTest, TheTextIsLaidOutOnceAtTheWidthItIsShownAt) {
    // A short text and a long one, 2,160 and 72,000 characters of markup, must both get by with a
    // single layout.
    for (const int paragraphs : {30, 1000}) {
        SCOPED_TRACE(paragraphs);
        QString html;
        for (int i = 0; i < paragraphs; ++i)
            html += QStringLiteral("<p>The user agrees to the terms below, which may change at any time.</p>");
        AgreementDialog dialog(AgreementText{html, Qt::RichText});
        dialog.show();
        const auto* label = dialog.agreement_label();
        const auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("agreement_scroll"));
        // A finished layout alone is not enough, as the label takes its height from it afterwards.
        // The document's height can be a fraction and a widget's cannot, so it is rounded up.
        ASSERT_TRUE(zelvo::test::wait_until([&] {
            return label->whole_layouts() > 0 &&
                   label->height() == static_cast<int>(std::ceil(label->document()->size().height()));
        }));
        // Forces one more paint, which must not lay the text out again.
        dialog.repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(label->whole_layouts(), 1);
        EXPECT_EQ(label->document()->textWidth(), label->contentsRect().width());
        EXPECT_EQ(label->document()->defaultFont().pixelSize(), 13) << "laid out in the style sheet's font";
        // The range is the content's height less the visible part, so the scroll area has taken
        // over the label's final height.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), scroll->widget()->height() - scroll->viewport()->height());
    }
}

TEST_F(AgreementDialogTest, TextLoadsNoResources) {
    // A picture and a style sheet that would make the text far taller if they were loaded.
    const auto picture = zelvo::test::test_dirs().work / "big.png";
    // At 400 pixels high the picture alone goes far beyond the 100 allowed below.
    QImage big(400, 400, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(QString::fromStdString(picture.string())));
    const std::string css = (zelvo::test::test_dirs().work / "big.css").string();
    zelvo::test::write_file(css, "p { font-size: 200px; }");
    // Served so that a fetch would succeed and be counted at the end.
    server.on("/pic.png", Reply::text("not fetched", 200, "image/png"));

    const std::string cases[] = {
        "<p>A</p><img src=\"file://" + picture.string() + "\">",
        "<p>A</p><img src=\"" + picture.string() + "\">",
        "<p>A</p><img src=\"big.png\">",
        "<p>A</p><img src=\"" + server.base_url() + "/pic.png\">",
        "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"file://" + css + "\"></head><body><p>A</p></body></html>",
        "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + css + "\"></head><body><p>A</p></body></html>",
    };
    for (const auto& html : cases) {
        SCOPED_TRACE(html);
        QString escaped = QString::fromStdString(html);
        // Only the quotes are escaped, so a case with a backslash or a line break would not be
        // valid JSON.
        escaped.replace('"', QStringLiteral("\\\""));
        server.on("/api/device/agreement", Reply::json("{\"text\": \"" + escaped.toStdString() + "\"}"));
        AgreementDialog dialog(AgreementDialog::load_agreement());
        // The markup has to arrive unchanged; otherwise a low height could just mean that the
        // picture or the style sheet was lost on the way.
        ASSERT_EQ(dialog.agreement_label()->text(), QString::fromStdString(html));
        // At this width the letter alone stays well under 100, while a loaded picture or a
        // 200-pixel font would go beyond it.
        const int height = dialog.agreement_label()->heightForWidth(600);
        EXPECT_LT(height, 100);

        // Qt's plain document does load the local ones, so the probe above can see a load.
        if (html.find("/pic.png") == std::string::npos) {
            // The control: the same markup in a plain document must come out tall. The picture on
            // the server is left out, since a plain QTextDocument does not fetch over the network;
            // the request count covers that case.
            QTextDocument plain;
            plain.setHtml(QString::fromStdString(html));
            plain.setTextWidth(600);
            EXPECT_GT(plain.size().height(), 150);
        }
    }
    EXPECT_EQ(server.count("/pic.png"), 0u);
}

TEST_F(AgreementDialogTest, OnlyTheAcceptButtonAccepts) {
    // Also after a failed load: both buttons stay usable.
    server.on("/api/device/agreement", Reply::json("{}", 500));
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
        int expected;
    };
    // Escape has to give the same result as the cancel button, so leaving the dialog without a
    // choice never counts as consent.
    const Case cases[] = {
        {"accept", [](QWidget* d) { click_button(d, "btn_accept"); }, QDialog::Accepted},
        {"cancel", [](QWidget* d) { click_button(d, "btn_cancel"); }, QDialog::Rejected},
        {"escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        AgreementDialog dialog(AgreementDialog::load_agreement());
        EXPECT_EQ(dialog.agreement_label()->text(), NOT_LOADED);
        // Set up before exec(), which blocks until the dialog is closed; the watcher gives the
        // answer from inside its event loop.
        ModalWatcher watcher(c.answer);
        EXPECT_EQ(dialog.exec(), c.expected) << c.name;
        // Shows that the result came from the given answer and not from a dialog that closed by
        // itself.
        EXPECT_TRUE(watcher.fired()) << c.name;
    }
}

TEST_F(AgreementDialogTest, ThemeIsTheParentsOwnOnly) {
    server.on("/api/device/agreement", Reply::json(R"({"text": "x"})"));
    FakeDialogContext light_window(QStringLiteral("light"));
    FakeDialogContext light_parent(QStringLiteral("light"));
    FakeDialogContext window_only;
    // This parent has no light theme of its own and reaches one only through its main window,
    // which must not count.
    window_only.set_main_window(&light_window);

    // The dialog is a temporary that is never shown; its style sheet is set by the constructor and
    // copied out before it goes.
    const auto look_of = [](QWidget* parent) {
        return AgreementDialog(AgreementText{QStringLiteral("x")}, parent).styleSheet();
    };
    // Only the beginning is compared, which leaves room for rules that the dialog adds after the
    // shared style.
    EXPECT_TRUE(look_of(&light_parent).startsWith(Styles::get_dialog_style(QStringLiteral("light"))));
    EXPECT_TRUE(look_of(&window_only).startsWith(Styles::get_dialog_style(QStringLiteral("dark"))));
    EXPECT_TRUE(look_of(nullptr).startsWith(Styles::get_dialog_style(QStringLiteral("dark"))));
}

TEST_F(AgreementDialogTest, HeadingAndButtonsReadInBothThemes) {
    server.on("/api/device/agreement", Reply::json(R"({"text": "x"})"));
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        // Declared before the dialog so that it is destroyed after it: a parent that went first
        // would delete its child, which lives on the stack.
        FakeDialogContext parent{QString::fromUtf8(theme)};
        AgreementDialog dialog(AgreementDialog::load_agreement(), &parent);
        // Shown first, so that the style sheet is applied and the layout has placed the parts
        // before their contrast is measured.
        dialog.show();
        for (const char* name : {"heading", "btn_cancel", "btn_accept"}) {
            SCOPED_TRACE(name);
            auto* part = dialog.findChild<QWidget*>(QString::fromUtf8(name));
            // Stops the test when a part has been renamed, before a null pointer reaches the
            // measurement.
            ASSERT_NE(part, nullptr);
            EXPECT_GE(zelvo::test::rendered_text_contrast(&dialog, part), 3.0);
        }
    }
}
