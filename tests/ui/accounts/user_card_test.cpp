/*
 * Drives the account card through synthetic Qt mouse events and checks its geometry, signals,
 * style sheets and painted pixels. The tests create their own cards, usually show them and let
 * pending events run, and then read the state, because layout and styling settle while events are
 * handled. Two helpers turn a look into a comparable value: one grabs the widget as an image, the
 * other lists the style sheets of the card and its parts. Signal tests attach spies before the
 * press and count emissions afterwards. The last test covers lifetime, letting a handler delete
 * the card in the middle of its own press.
 */
#include "ui/accounts/user_card.h"

#include "ui/shell/styles.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>

using zelvo::Styles;
using zelvo::UserCard;

namespace {

// The widget as painted, first shown away from the pointer; hovered at a point when one is given.
QImage picture_of(QWidget& widget, std::optional<QPoint> hovered = std::nullopt) {
    // Placement happens while the widget is hidden, so a second call for the same card keeps its
    // position and just adds the hover. The offset puts the top left corner 300 pixels right of
    // and below the pointer: with the pointer at (500, 400) the widget goes to (800, 700), so the
    // first picture is taken without hover.
    if (!widget.isVisible()) {
        widget.move(QCursor::pos() + QPoint(300, 300));
        widget.show();
        QCoreApplication::processEvents();
    }
    if (hovered) {
        // The move has to be handled before the grab, otherwise the picture could still show the
        // look without hover.
        QTest::mouseMove(&widget, *hovered);
        QCoreApplication::processEvents();
    }
    // grab() renders the widget and its children itself and does not copy the screen, so a window
    // lying on top does not change the picture.
    return widget.grab().toImage();
}

// Every style text of the card and its parts, in one list to compare looks.
QStringList styles_of(const UserCard& card) {
    // Keep the avatar last: the theme test picks its style sheet out of this list with last().
    return {card.styleSheet(), card.name_lbl()->styleSheet(), card.actions_frame()->styleSheet(),
            card.btn_edit()->styleSheet(), card.btn_del()->styleSheet(), card.avatar_lbl()->styleSheet()};
}

}  // namespace

TEST(UserCard, ShowsTheNameExactlyAndKeepsItsSize) {
    // Each name catches a different change: outer spaces would show trimming, the empty name a
    // substituted text, the markup an interpretation or unescaping, and the long one a card that
    // grows or wraps to fit.
    const QString names[] = {QStringLiteral("  Home TV  "), QString(), QStringLiteral("<b>bold</b> &amp;"),
                             QStringLiteral("A name far too long to fit on a card of two hundred pixels")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        UserCard card(3, name, false);
        card.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(card.name_lbl()->text(), name);
        // Names come from outside: shown as typed, never as markup.
        EXPECT_EQ(card.name_lbl()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(card.name_lbl()->wordWrap());
        EXPECT_EQ(card.size(), QSize(200, 240));
    }
}

TEST(UserCard, HoldsItsAvatarAndTwoActionButtonsAcrossTheBottom) {
    UserCard card(3, QStringLiteral("Home"), false);
    card.show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(card.avatar_lbl()->pixmap().isNull()) << "images/acount.png did not load";
    EXPECT_EQ(card.avatar_lbl()->pixmap().size(), QSize(64, 64));
    EXPECT_EQ(card.avatar_lbl()->size(), QSize(80, 80));
    // Centred across the card: (200 - 80) / 2 = 60.
    EXPECT_EQ(card.avatar_lbl()->pos(), QPoint(60, 20));

    // The bar is flush with the lower edge, since 180 + 60 = 240, the card's height.
    EXPECT_EQ(card.actions_frame()->geometry(), QRect(0, 180, 200, 60));
    // Button positions are relative to the bar. Edit covers x 0 to 98 and delete 100 to 198, which
    // leaves column 99 free; the press test aims at that column for its gap case.
    EXPECT_EQ(card.btn_edit()->geometry(), QRect(0, 0, 99, 60));
    EXPECT_EQ(card.btn_del()->geometry(), QRect(100, 0, 99, 60));
    for (auto* button : {card.btn_edit(), card.btn_del()}) {
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
    }
}

TEST(UserCard, EveryPressReportsTheAccountOnce) {
    enum Expect { CLICKED, EDIT, DELETE };
    struct Case {
        const char* name;
        // Takes the card as an argument because a new one is built for each case; the lambda then
        // chooses which part receives the event.
        std::function<void(UserCard&)> press;
        Expect expected;
    };
    const Case cases[] = {
        {"left press on the name", [](UserCard& c) { QTest::mousePress(c.name_lbl(), Qt::LeftButton); }, CLICKED},
        {"right press on the avatar", [](UserCard& c) { QTest::mousePress(c.avatar_lbl(), Qt::RightButton); },
         CLICKED},
        {"left press on the empty middle",
         [](UserCard& c) { QTest::mousePress(&c, Qt::LeftButton, {}, QPoint(100, 160)); }, CLICKED},
        {"press in the gap between the buttons",
         [](UserCard& c) { QTest::mousePress(c.actions_frame(), Qt::LeftButton, {}, QPoint(99, 30)); }, CLICKED},
        {"left click on edit", [](UserCard& c) { QTest::mouseClick(c.btn_edit(), Qt::LeftButton); }, EDIT},
        {"left click on delete", [](UserCard& c) { QTest::mouseClick(c.btn_del(), Qt::LeftButton); }, DELETE},
        // Buttons take only the left button; other presses reach the card.
        {"right press on edit", [](UserCard& c) { QTest::mouseClick(c.btn_edit(), Qt::RightButton); }, CLICKED},
        {"middle press on delete", [](UserCard& c) { QTest::mouseClick(c.btn_del(), Qt::MiddleButton); }, CLICKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserCard card(42, QStringLiteral("Home"), true);
        card.show();
        QCoreApplication::processEvents();
        // The spies are attached to a fresh card right before the press, so their counts belong to
        // this case alone.
        QSignalSpy clicked(&card, &UserCard::clicked);
        QSignalSpy edit(&card, &UserCard::edit_clicked);
        QSignalSpy remove(&card, &UserCard::delete_clicked);
        c.press(card);
        // Points at the one spy that must fire. The loop below demands zero from the other two, so
        // a click on edit that also reached the card as a plain press would fail.
        const QSignalSpy* fired = c.expected == CLICKED ? &clicked : c.expected == EDIT ? &edit : &remove;
        for (const QSignalSpy* spy : {&clicked, &edit, &remove}) {
            if (spy != fired) {
                EXPECT_EQ(spy->count(), 0);
            }
        }
        // Has to stop the case here, because reading the first emission of an empty spy would be
        // out of range.
        ASSERT_EQ(fired->count(), 1);
        EXPECT_EQ(fired->at(0).at(0).value<std::int64_t>(), 42);
    }
}

TEST(UserCard, ClickedComesOnThePressNotTheRelease) {
    UserCard card(5, QStringLiteral("Home"), false);
    card.show();
    QSignalSpy clicked(&card, &UserCard::clicked);
    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(100, 130));
    // Counts are cumulative: a signal sent on the release as well would raise the second check to
    // 2.
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(100, 130));
    EXPECT_EQ(clicked.count(), 1);
}

TEST(UserCard, ThemesRestyleBackAndForthAndOnlyExactLightIsLight) {
    // Gets no theme at all and so serves as the reference for the default look.
    UserCard fresh(1, QStringLiteral("Home"), false);
    UserCard card(1, QStringLiteral("Home"), false);
    card.apply_theme(QStringLiteral("light"));
    const QStringList light = styles_of(card);
    EXPECT_NE(light, styles_of(fresh));
    EXPECT_EQ(card.styleSheet(), Styles::get_card_style(QStringLiteral("light")));
    EXPECT_EQ(light.last(), styles_of(fresh).last()) << "the avatar keeps its look";
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("Light"), QString(), QStringLiteral("x")}) {
        // Going through light first matters: a card that ignored the next theme would keep its
        // light styles and fail the comparison, instead of passing because it was dark from the
        // start.
        card.apply_theme(QStringLiteral("light"));
        card.apply_theme(theme);
        EXPECT_EQ(styles_of(card), styles_of(fresh)) << theme.toStdString();
    }
}

TEST(UserCard, PaintsTheColoursOfItsTheme) {
    struct Case {
        QString theme;
        QColor frame, hovered, bar, name;
    };
    const Case cases[] = {
        {QStringLiteral("dark"), QColor("#2B2B2B"), QColor("#333333"), QColor("#3E3E3E"), QColor("white")},
        {QStringLiteral("light"), QColor("#FFFFFF"), QColor("#F9F9F9"), QColor("#E0E0E0"), QColor("#333333")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme.toStdString());
        UserCard card(1, QStringLiteral("Home"), false);
        card.apply_theme(c.theme);
        // The plain picture must come first. This call shows the card away from the pointer; the
        // hovered call below finds it visible and just moves the mouse over it.
        const QImage image = picture_of(card);
        // This point lies below the avatar, which ends at y 100, and above the bar, which begins
        // at y 180.
        EXPECT_EQ(image.pixelColor(100, 150), c.frame);
        // y 230 is 50 pixels into the bar. A 32 pixel icon centred in its 60 pixel height ends
        // before that, so plain background is sampled: here under edit, and at x 150 under delete.
        EXPECT_EQ(image.pixelColor(60, 230), c.bar);
        const QImage hovered = picture_of(card, QPoint(100, 150));
        EXPECT_EQ(hovered.pixelColor(100, 150), c.hovered);
        EXPECT_EQ(hovered.pixelColor(150, 230), c.bar) << "the bar keeps its colour";
        // Read from the palette because glyph edges are blended with the background and give no
        // exact pixel to compare.
        EXPECT_EQ(card.name_lbl()->palette().color(QPalette::WindowText), c.name);
    }
}

TEST(UserCard, TheActiveFlagChangesNothingOnScreen) {
    UserCard active(1, QStringLiteral("Home"), true);
    UserCard other(1, QStringLiteral("Home"), false);
    active.apply_theme(QStringLiteral("light"));
    other.apply_theme(QStringLiteral("light"));
    EXPECT_EQ(picture_of(active), picture_of(other));
}

// Signing in from a card may restart the window, which deletes the card while its press is still
// being handled: nothing may touch it after its signal (caught by AddressSanitizer).
TEST(UserCard, AHandlerMayDeleteTheCardItWasPressedOn) {
    // The second target is a child that dies together with the card, so the object receiving the
    // event is itself destroyed while the event is being delivered.
    const std::function<QWidget*(UserCard&)> targets[] = {
        [](UserCard& card) -> QWidget* { return &card; },
        [](UserCard& card) -> QWidget* { return card.name_lbl(); },
    };
    for (const auto& target : targets) {
        QWidget page;
        auto* card = new UserCard(3, QStringLiteral("Home"), false, &page);
        page.show();
        QCoreApplication::processEvents();
        // Becomes null when the card is destroyed, so the result can be checked without touching
        // the dangling raw pointer.
        QPointer<UserCard> alive(card);
        // Sender and handler share a thread, so the lambda runs inside the emission and the card
        // is gone before mousePress returns. Deleting it also takes it off the page's child list,
        // so the page does not delete it again.
        QObject::connect(card, &UserCard::clicked, card, [card] { delete card; });
        QTest::mousePress(target(*card), Qt::LeftButton);
        EXPECT_TRUE(alive.isNull());
    }
}
