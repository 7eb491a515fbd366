/*
 * Checks the card's caption, its clicks, its painted frame and that it survives being deleted by
 * its own signal's handler. The painting test reads pixels from a grab of the page behind the
 * card, and the others look at labels and signals. Cards with a parent are created on the heap,
 * since the page deletes its children.
 */
#include "ui/accounts/add_user_card.h"

#include "utils/language.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using zelvo::AddUserCard;
using zelvo::LanguageManager;

TEST(AddUserCard, CaptionComesFromTheLanguageElseTurkish) {
    struct Case {
        std::optional<std::string> language;
        QString caption;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("Kullanıcı Ekle")},
        {"tr", QStringLiteral("Kullanıcı Ekle")},
        {"en", QStringLiteral("Add User")},
        {"xx", QStringLiteral("add_user")},  // a language without the key shows the key
    };
    for (const auto& c : cases) {
        // Stays null in the first case, which gives the Turkish caption. It is declared before the
        // card so that it outlives it.
        std::unique_ptr<LanguageManager> lang;
        if (c.language) lang = std::make_unique<LanguageManager>(*c.language);
        AddUserCard card(lang.get());
        EXPECT_EQ(card.caption_lbl()->text(), c.caption);
        EXPECT_EQ(card.plus_lbl()->text(), QStringLiteral("+"));
        EXPECT_EQ(card.size(), QSize(200, 250));
    }
}

TEST(AddUserCard, AnyPressAnywhereAsksOnce) {
    AddUserCard card;
    card.show();
    QCoreApplication::processEvents();
    QSignalSpy clicked(&card, &AddUserCard::clicked);
    // Three presses with three different buttons, on both labels and on the card itself: a press
    // on a label has to reach the card too, and each must signal just once.
    QTest::mousePress(card.plus_lbl(), Qt::LeftButton);
    QTest::mousePress(card.caption_lbl(), Qt::RightButton);
    QTest::mousePress(&card, Qt::MiddleButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 3);
    // The count stays at 3, so the signal belongs to the press and a release adds nothing.
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 3);
}

TEST(AddUserCard, DashedFrameInTheThemesColourOverATransparentGround) {
    struct Case {
        QString theme;
        QColor border;
    };
    // The theme name is matched with its case: "Light" gets the same border as "dark".
    const Case cases[] = {
        {QStringLiteral("dark"), QColor("#555555")},
        {QStringLiteral("light"), QColor("#CCCCCC")},
        {QStringLiteral("Light"), QColor("#555555")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme.toStdString());
        // The page has a colour that neither border uses, so a card that painted its own ground
        // would show.
        QWidget ground;
        ground.setStyleSheet(QStringLiteral("background: #102030;"));
        ground.resize(220, 270);
        auto* card = new AddUserCard(nullptr, &ground);
        card->move(10, 10);
        card->apply_theme(c.theme);
        ground.show();
        QCoreApplication::processEvents();
        const QImage image = ground.grab().toImage();
        // The middle of the left edge: the dash there or the gap after it, never anything else.
        QColor seen;
        // The card starts at x 10, so column 11 lies just inside its left edge, and rows 130 to
        // 139 lie around its middle, 10 + 125. The search stops at the first pixel in the border's
        // colour, because a single row could fall into a gap.
        for (int y = 130; y < 140 && seen != c.border; ++y) seen = image.pixelColor(11, y);
        EXPECT_EQ(seen, c.border);
        EXPECT_EQ(image.pixelColor(60, 60), QColor("#102030")) << "the inside lets the page show through";
        // The labels keep their grey in both themes.
        EXPECT_EQ(card->caption_lbl()->palette().color(QPalette::WindowText), QColor("#666666"));
    }
}

// A window restart can delete the page, and the card with it, while the press that opened a dialog
// is still being handled: nothing may touch the card after its signal (caught by AddressSanitizer).
TEST(AddUserCard, AHandlerMayDeleteTheCardItWasPressedOn) {
    const std::function<QWidget*(AddUserCard&)> targets[] = {
        [](AddUserCard& card) -> QWidget* { return &card; },
        [](AddUserCard& card) -> QWidget* { return card.caption_lbl(); },
    };
    for (const auto& target : targets) {
        QWidget page;
        auto* card = new AddUserCard(nullptr, &page);
        page.show();
        QCoreApplication::processEvents();
        QPointer<AddUserCard> alive(card);
        // The lambda runs inside the emission, so the card is gone before the code that emitted
        // the signal goes on.
        QObject::connect(card, &AddUserCard::clicked, card, [card] { delete card; });
        QTest::mousePress(target(*card), Qt::LeftButton);
        // The QPointer turns null when the card is destroyed, which shows that the handler did
        // run.
        EXPECT_TRUE(alive.isNull());
        EXPECT_TRUE(page.isVisible());
    }
}
