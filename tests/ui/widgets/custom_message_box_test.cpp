/*
 * Checks the message box in two ways: boxes built directly are inspected for captions, icon, style
 * and geometry, and the static show_question and show_info calls are run to see what they return
 * and leave behind. The static calls block until the box is answered, so a ModalWatcher is set up
 * before each call and its callback answers from inside it. Child widgets are found by object
 * name, which makes those names part of what the tests rely on.
 */
#include "ui/widgets/custom_message_box.h"

#include "support/fake_dialog_context.h"
#include "support/contrast.h"
#include "support/modal.h"
#include "ui/shell/styles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using zelvo::CustomMessageBox;
using zelvo::Styles;
using zelvo::test::click_button;
using zelvo::test::FakeDialogContext;
using zelvo::test::ModalWatcher;

namespace {

// Tries buttons first, then labels. A name that matches neither gives "<missing>", so a renamed or
// absent child fails the comparison with a readable value instead of a null dereference.
QString text_of(const QWidget& box, const char* name) {
    if (auto* button = box.findChild<QPushButton*>(QString::fromUtf8(name))) return button->text();
    if (auto* label = box.findChild<QLabel*>(QString::fromUtf8(name))) return label->text();
    return QStringLiteral("<missing>");
}

// findChildren searches the whole subtree and its order is kept, so comparing with {yes_button,
// no_button} checks the order of the buttons as well as which ones exist.
QStringList button_names(const QWidget& box) {
    QStringList names;
    for (auto* button : box.findChildren<QPushButton*>()) names << button->objectName();
    return names;
}

void press_escape(QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }

}  // namespace

TEST(CustomMessageBox, CaptionsComeFromTheParentsLanguageElseTurkish) {
    struct Case {
        const char* name;
        bool context;
        std::optional<std::string> language;
        QString yes, no, ok;
    };
    const Case cases[] = {
        {"no parent", false, std::nullopt, QStringLiteral("Evet"), QStringLiteral("Hayır"), QStringLiteral("Tamam")},
        {"context without lang", true, std::nullopt, QStringLiteral("Evet"), QStringLiteral("Hayır"),
         QStringLiteral("Tamam")},
        {"english", true, "en", QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("OK")},
        {"german", true, "de", QStringLiteral("Ja"), QStringLiteral("Nein"), QStringLiteral("OK")},
        // Asked without a default, so a language the table lacks shows the keys.
        {"unknown language", true, "xx", QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("ok")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null in the "no parent" case, so the boxes get a null parent. It is declared
        // before them and so destroyed after them: a widget parent that went first would delete a
        // child box living on the stack.
        std::unique_ptr<FakeDialogContext> parent;
        if (c.context) {
            parent = std::make_unique<FakeDialogContext>(QStringLiteral("dark"));
            // An unset language is a different case from an unknown one: without this call the
            // captions are expected in Turkish, with "xx" they are expected to be the bare keys.
            if (c.language) parent->set_language(*c.language);
        }
        CustomMessageBox question(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("question"), parent.get());
        EXPECT_EQ(text_of(question, "yes_button"), c.yes);
        EXPECT_EQ(text_of(question, "no_button"), c.no);
        CustomMessageBox info(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("info"), parent.get());
        EXPECT_EQ(text_of(info, "ok_button"), c.ok);
    }
}

TEST(CustomMessageBox, OnlyQuestionGetsTheQuestionSignAndTwoButtons) {
    CustomMessageBox question(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("question"));
    EXPECT_EQ(text_of(question, "icon_label"), QStringLiteral("❓"));
    EXPECT_EQ(button_names(question), QStringList({QStringLiteral("yes_button"), QStringLiteral("no_button")}));

    // The kind is matched exactly: "Question" with a capital and the empty kind are expected to
    // fall back to the info sign and the single ok button, the same as "warning".
    for (const QString& kind : {QStringLiteral("info"), QStringLiteral(""), QStringLiteral("Question"),
                                QStringLiteral("warning")}) {
        CustomMessageBox box(QStringLiteral("T"), QStringLiteral("M"), kind);
        EXPECT_EQ(text_of(box, "icon_label"), QStringLiteral("ℹ️")) << kind.toStdString();
        EXPECT_EQ(button_names(box), QStringList({QStringLiteral("ok_button")})) << kind.toStdString();
    }
}

TEST(CustomMessageBox, ThemeIsTheParentsOwnElseItsMainWindows) {
    FakeDialogContext light_window(QStringLiteral("light"));
    FakeDialogContext dark_window(QStringLiteral("dark"));
    struct Case {
        const char* name;
        // Unset and empty differ here. With std::nullopt the window's theme decides, so a light
        // window gives light; with an empty string the parent's value still counts, and since it
        // is not exactly "light" the same light window gives dark.
        std::optional<QString> own;
        const FakeDialogContext* window;
        QString look;
    };
    const Case cases[] = {
        {"own light over a dark window", QStringLiteral("light"), &dark_window, QStringLiteral("light")},
        {"own dark over a light window", QStringLiteral("dark"), &light_window, QStringLiteral("dark")},
        {"own unset still wins", QStringLiteral(""), &light_window, QStringLiteral("dark")},
        {"own in capitals", QStringLiteral("Light"), nullptr, QStringLiteral("dark")},
        {"only the window's", std::nullopt, &light_window, QStringLiteral("light")},
        {"neither", std::nullopt, nullptr, QStringLiteral("dark")},
    };
    for (const auto& c : cases) {
        FakeDialogContext parent(c.own);
        parent.set_main_window(c.window);
        CustomMessageBox box(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("info"), &parent);
        EXPECT_EQ(box.styleSheet(), Styles::get_dialog_style(c.look)) << c.name;
    }
    CustomMessageBox orphan(QStringLiteral("T"), QStringLiteral("M"));
    EXPECT_EQ(orphan.styleSheet(), Styles::get_dialog_style(QStringLiteral("dark")));
}

TEST(CustomMessageBox, ShowQuestionIsTrueOnlyForYes) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> answer;
        bool expected;
    };
    const Case cases[] = {
        {"yes", [](QWidget* box) { click_button(box, "yes_button"); }, true},
        {"no", [](QWidget* box) { click_button(box, "no_button"); }, false},
        {"escape", press_escape, false},
        {"closed", [](QWidget* box) { box->close(); }, false},
    };
    for (const auto& c : cases) {
        FakeDialogContext parent(QStringLiteral("dark"));
        parent.set_language("en");
        // A QPointer turns null when its object is destroyed, which lets the test see after the
        // call that the box is gone. It is null before the callback runs too, so that check means
        // something only together with watcher.fired().
        QPointer<QWidget> seen;
        ModalWatcher watcher([&](QWidget* box) {
            seen = box;
            EXPECT_EQ(text_of(*box, "title_label"), QStringLiteral("Delete"));
            EXPECT_EQ(text_of(*box, "message_label"), QStringLiteral("Sure?"));
            c.answer(box);
        });
        EXPECT_EQ(CustomMessageBox::show_question(&parent, QStringLiteral("Delete"), QStringLiteral("Sure?")),
                  c.expected)
            << c.name;
        EXPECT_TRUE(watcher.fired()) << c.name;
        // The box is discarded once it has answered.
        EXPECT_TRUE(seen.isNull()) << c.name;
    }
}

TEST(CustomMessageBox, ShowInfoReturnsOnceClosed) {
    for (const auto& answer : std::vector<std::function<void(QWidget*)>>{
             [](QWidget* box) { click_button(box, "ok_button"); }, press_escape}) {
        ModalWatcher watcher(answer);
        CustomMessageBox::show_info(nullptr, QStringLiteral("Info"), QStringLiteral("Saved"));
        EXPECT_TRUE(watcher.fired());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(CustomMessageBox, ParentGoingAwayWhileOpenIsSurvived) {
    auto* parent = new FakeDialogContext(QStringLiteral("dark"));
    QPointer<QWidget> guard(parent);
    ModalWatcher watcher([&](QWidget*) { parent->deleteLater(); });
    CustomMessageBox::show_info(parent, QStringLiteral("Info"), QStringLiteral("Bye"));
    EXPECT_TRUE(watcher.fired());
    // The test runs no event loop of its own after the call, so a null guard means the parent was
    // already destroyed before show_info returned.
    EXPECT_TRUE(guard.isNull());
}

TEST(CustomMessageBox, LongMessagesStayPlainAndWholeInATallerBox) {
    const QString connection_error = QStringLiteral(
        "Authentication failed: Connection error: Failed to connect to tv.example.com port 8080 after 2 ms: "
        "Couldn't connect to server for url: http://tv.example.com:8080/player_api.php?username=***&password=***");
    struct Case {
        const char* name;
        QString message;
        bool taller;
        bool scrolls;
    };
    // The rows cover three outcomes: the base height of 200, a taller box without scrolling, and a
    // box held to the screen that scrolls. The lengths are far apart: 200 repeats of "word " are
    // 1,000 characters, 20,000 repeats of "line " are 100,000.
    const Case cases[] = {
        {"short", QStringLiteral("The account was added."), false, false},
        {"connection error", connection_error, true, false},
        {"markup and many words", QStringLiteral("<b>Request failed</b> ") + QStringLiteral("word ").repeated(200),
         true, false},
        {"longer than the screen", QStringLiteral("line ").repeated(20000), true, true},
    };
    const int screen_height = QGuiApplication::primaryScreen()->availableGeometry().height();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CustomMessageBox box(QStringLiteral("<i>Error</i>"), c.message);
        // The box has to be shown before anything is measured, because the layout gives the label,
        // scroll area and button their sizes then.
        box.show();
        auto* label = box.findChild<QLabel*>(QStringLiteral("message_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("title_label"))->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->wordWrap());

        EXPECT_EQ(box.width(), 400);
        if (c.taller) {
            EXPECT_GT(box.height(), 200);
        } else {
            EXPECT_EQ(box.height(), 200);
        }
        EXPECT_LE(box.height(), screen_height);
        // Every line shows, or the rest is a scroll away.
        auto* scroll = box.findChild<QScrollArea*>(QStringLiteral("message_scroll"));
        ASSERT_NE(scroll, nullptr);
        // The height the wrapped text takes at the width the label really has. When the viewport
        // is at least that high and the scroll range is 0, no line is hidden.
        const int needed = label->heightForWidth(label->width());
        if (c.scrolls) {
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        } else {
            EXPECT_GE(scroll->viewport()->height(), needed);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        }
        // Nothing of the box lies outside it: the buttons are below the message.
        auto* button = box.findChild<QPushButton*>(QStringLiteral("ok_button"));
        // Both points are mapped into the box's coordinates, as y values of widgets with different
        // parents cannot be compared directly. The top of the button must be at or below the
        // bottom of the scroll area.
        EXPECT_GE(button->mapTo(&box, QPoint(0, 0)).y(), scroll->mapTo(&box, QPoint(0, scroll->height())).y());
        EXPECT_LE(button->mapTo(&box, QPoint(0, button->height())).y(), box.height());
    }
}

TEST(CustomMessageBox, ButtonCaptionsReadInBothThemes) {
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        FakeDialogContext parent{QString::fromUtf8(theme)};
        // The question kind is used because it has both a yes and a no button, and each is
        // measured in both themes.
        CustomMessageBox box(QStringLiteral("Sil"), QStringLiteral("Hesap silinsin mi?"), QStringLiteral("question"),
                             &parent);
        box.show();
        for (const char* name : {"yes_button", "no_button"}) {
            SCOPED_TRACE(name);
            auto* button = box.findChild<QPushButton*>(QString::fromUtf8(name));
            ASSERT_NE(button, nullptr);
            EXPECT_GE(zelvo::test::rendered_text_contrast(&box, button), 3.0);
        }
    }
}
