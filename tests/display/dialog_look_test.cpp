/*
 * Compares exact colours in a message box and in the agreement dialog, in the dark and the light
 * theme. Each test walks the looks table, gives the theme to a fake parent, shows the dialog
 * through on_screen and reads pixels from the returned picture. Backgrounds are read at fixed
 * points, while buttons and the text area are found by object name and their positions mapped into
 * the picture.
 */
#include "ui/accounts/agreement_dialog.h"
#include "ui/widgets/custom_message_box.h"

#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/shots.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using zelvo::AgreementDialog;
using zelvo::CustomMessageBox;
using zelvo::test::FakeDialogContext;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

// The dialogs shown in a real window. With ZELVO_SHOT_DIR set, the pictures are also saved there for
// a person to look at.

namespace {

// The wait is checked with EXPECT because ASSERT needs a function that returns void; after a
// failed wait the picture is still taken and returned.
QImage on_screen(QWidget& window, const char* shot_name) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Drawn by the widget itself: the test programs share one X server, and another test's window
    // may lie over this one on the screen.
    const QImage image = window.grab().toImage();
    zelvo::test::keep_shot(image, QString::fromUtf8(shot_name));
    return image;
}

// The offset counts from the child's top left corner: for a child at (20, 150), an offset of (4,
// 15) reads pixel (24, 165). The window must be an ancestor of the child, and the picture must
// have one pixel per widget unit.
QColor at(const QImage& image, const QWidget& window, const QWidget& child, QPoint offset) {
    return image.pixelColor(child.mapTo(&window, offset));
}

// A point of the button's own background, clear of its caption and its rounded corners.
QColor button_background(const QImage& image, const QWidget& window, const char* name) {
    // A missing button is reported by name and yields an invalid colour, which equals none of the
    // expected ones, so the test fails without dereferencing null.
    auto* button = window.findChild<QPushButton*>(QString::fromUtf8(name));
    EXPECT_NE(button, nullptr) << name;
    if (!button) return {};
    return at(image, window, *button, {4, button->height() / 2});
}

// Both bounds are inclusive, as QRect's right() is left + width - 1: a 10 by 5 area at (0, 0)
// covers x 0 to 9 and y 0 to 4. An empty area gives false.
bool has_pixel(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

struct Look {
    const char* theme;
    QColor background;
    QColor plain_button;
};

const Look looks[] = {
    {"dark", QColor(0x12, 0x12, 0x12), QColor(0x33, 0x33, 0x33)},
    {"light", QColor(0xFF, 0xFF, 0xFF), QColor(0xE0, 0xE0, 0xE0)},
};

}  // namespace

TEST(DialogLook, MessageBoxInBothThemes) {
    for (const auto& look : looks) {
        SCOPED_TRACE(look.theme);
        FakeDialogContext parent(QString::fromUtf8(look.theme));
        parent.set_language("en");
        CustomMessageBox box(QStringLiteral("Delete account"),
                             QStringLiteral("Do you really want to delete this account? It cannot be undone."),
                             QStringLiteral("question"), &parent);
        const QImage image = on_screen(box, (std::string("message_box_") + look.theme).c_str());
        // The size is settled first because the next point is a fixed one: (10, 100) lies near the
        // left edge, halfway down a height of 200.
        ASSERT_EQ(image.size(), QSize(400, 200));
        EXPECT_EQ(image.pixelColor(10, 100), look.background);
        // The yes button keeps its own grey in both themes; the no button takes the theme's.
        EXPECT_EQ(button_background(image, box, "yes_button"), QColor(0x55, 0x55, 0x55));
        EXPECT_EQ(button_background(image, box, "no_button"), look.plain_button);

        CustomMessageBox info(QStringLiteral("Success"), QStringLiteral("The account was added."),
                              QStringLiteral("info"), &parent);
        const QImage info_image = on_screen(info, (std::string("message_box_info_") + look.theme).c_str());
        EXPECT_EQ(info_image.pixelColor(10, 100), look.background);
        EXPECT_EQ(button_background(info_image, info, "ok_button"), look.plain_button);
    }
}

TEST(DialogLook, AgreementDialogInBothThemes) {
    FakeHttpServer server;
    // Has to come before load_agreement in the loop, so that the agreement is asked of the fake
    // server.
    zelvo::set_service_url_for_tests(server.base_url());
    // This text is pasted into the JSON answer unescaped, so it may hold no double quotes,
    // backslashes or line breaks.
    std::string text = "<h3>Terms of use</h3><p>By using this player you agree to the <b>terms</b> below.</p>"
                       "<ul><li>The service is provided as is.</li><li>Accounts are your own.</li></ul>";
    for (int i = 1; i <= 12; ++i) {
        text += "<p>Paragraph " + std::to_string(i) +
                ": a longer passage of the agreement that wraps across the width of the box.</p>";
    }
    server.on("/api/device/agreement", Reply::json(R"({"text": ")" + text + R"("})"));

    for (const auto& look : looks) {
        SCOPED_TRACE(look.theme);
        FakeDialogContext parent(QString::fromUtf8(look.theme));
        AgreementDialog dialog(AgreementDialog::load_agreement(), &parent);
        const QImage image = on_screen(dialog, (std::string("agreement_") + look.theme).c_str());
        ASSERT_EQ(image.size(), QSize(700, 550));
        EXPECT_EQ(image.pixelColor(10, 275), look.background);

        // The text area is dark in both themes.
        auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("agreement_scroll"));
        ASSERT_NE(scroll, nullptr);
        // The viewport is measured instead of the scroll area, whose rectangle also takes in the
        // frame and scroll bars. With a height of 300 the point is (2, 297).
        const QWidget* viewport = scroll->viewport();
        EXPECT_EQ(at(image, dialog, *viewport, {2, viewport->height() - 3}), QColor(0x1A, 0x1A, 0x1A));

        auto* heading = dialog.findChild<QWidget*>(QStringLiteral("heading"));
        ASSERT_NE(heading, nullptr);
        // White proves the caption's colour in the dark theme alone; in the light one the dialog's
        // background is the same white. The match is exact, so one pixel must be drawn in full,
        // unblended white.
        if (QString::fromUtf8(look.theme) == QLatin1String("dark")) {
            EXPECT_TRUE(has_pixel(image, QRect(heading->mapTo(&dialog, QPoint(0, 0)), heading->size()),
                                  QColor(0xFF, 0xFF, 0xFF)));
        }
        // These two colours are written out because they hold in both themes, unlike plain_button,
        // which is 0xE0 grey in the light one.
        EXPECT_EQ(button_background(image, dialog, "btn_cancel"), QColor(0x33, 0x33, 0x33));
        EXPECT_EQ(button_background(image, dialog, "btn_accept"), QColor(0x55, 0x55, 0x55));
    }
}
