/*
 * Checks a text field with an optional eye button through what a user would see: its echo mode,
 * the button's icon and place, and its background colour. Icons are compared as rendered images
 * and backgrounds by one pixel of a grabbed picture, so most tests never show the field. The
 * button exists only in a password field, but its space is reserved in both kinds. Theme names are
 * matched exactly.
 */
#include "ui/widgets/styled_input.h"

#include "utils/resource.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <utility>

using zelvo::StyledInput;

namespace {

// Both sides of a comparison are rendered at the same size, since two QIcon objects cannot be
// compared directly.
QImage picture(const QIcon& icon) { return icon.pixmap(QSize(20, 20)).toImage(); }
QImage picture(const char* resource) { return picture(QIcon(zelvo::resource_qpath(resource))); }

// Resizes the field it is given. The middle pixel is plain background only because the callers
// leave both the text and the placeholder empty.
QColor background_of(StyledInput& field) {
    field.resize(200, 44);
    const QImage image = field.grab().toImage();
    // Takes the middle from the image's own size, which is larger than the widget's on a dense
    // screen.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

TEST(StyledInput, EyeButtonShowsAndHidesThePassword) {
    const QImage show = picture("images/show.png");
    const QImage hide = picture("images/hide.png");
    // If the pictures failed to load, the icon comparisons below would hold between empty images,
    // so the test stops here.
    ASSERT_FALSE(show.isNull());
    ASSERT_NE(show, hide);

    StyledInput field(QStringLiteral("Password"), true);
    field.setText(QStringLiteral("secret"));
    ASSERT_NE(field.toggle_btn(), nullptr);
    EXPECT_EQ(field.toggle_btn()->parentWidget(), &field);
    EXPECT_EQ(field.placeholderText(), QStringLiteral("Password"));
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field.password_visible());
    EXPECT_EQ(picture(field.toggle_btn()->icon()), show);

    QTest::mouseClick(field.toggle_btn(), Qt::LeftButton);
    EXPECT_EQ(field.echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(field.password_visible());
    EXPECT_EQ(picture(field.toggle_btn()->icon()), hide);
    // In password mode displayText() returns mask characters, so the plain word here shows that it
    // is really readable.
    EXPECT_EQ(field.displayText(), QStringLiteral("secret"));

    QTest::mouseClick(field.toggle_btn(), Qt::LeftButton);
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field.password_visible());
    EXPECT_EQ(picture(field.toggle_btn()->icon()), show);
    EXPECT_EQ(field.text(), QStringLiteral("secret"));
}

TEST(StyledInput, EyeButtonSitsAtTheRightEndCentredInHeight) {
    struct Case {
        QSize size;
        QPoint expected;
    };
    // Rounded down, also when the field is lower than the button.
    const Case cases[] = {{{300, 46}, {265, 8}}, {{200, 41}, {165, 5}}, {{120, 25}, {85, -3}}};
    StyledInput field(QStringLiteral("Password"), true);
    // Qt holds back resize events for a hidden widget until it is shown, so the field is shown
    // before its size changes.
    field.show();
    for (const auto& c : cases) {
        field.setFixedSize(c.size);
        const QPoint at = field.toggle_btn()->pos();
        EXPECT_EQ(std::pair(at.x(), at.y()), std::pair(c.expected.x(), c.expected.y()))
            << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(field.toggle_btn()->size(), QSize(30, 30));
    }
}

TEST(StyledInput, PlainFieldHasNoEyeButtonButTheSamePadding) {
    StyledInput field(QStringLiteral("User name"));
    EXPECT_FALSE(field.is_password());
    EXPECT_EQ(field.echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field.toggle_btn(), nullptr);
    EXPECT_EQ(field.findChild<QPushButton*>(), nullptr);
    // Calling the toggle on a field without a button must do nothing, and must not turn it into a
    // password field.
    field.toggle_password_visibility();
    EXPECT_EQ(field.echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(field.password_visible());

    // The space kept for the button is there whether or not the button is.
    StyledInput password(QStringLiteral("Password"), true);
    EXPECT_EQ(field.styleSheet(), password.styleSheet());
    // The same 35 px that the button and its margin take up at the right end, so text does not run
    // beneath it.
    EXPECT_TRUE(field.styleSheet().contains(QLatin1String("padding-right: 35px")));
}

TEST(StyledInput, OnlyLightGivesTheLightLook) {
    StyledInput light(QString(), false, QStringLiteral("light"));
    EXPECT_EQ(background_of(light), QColor(0xFF, 0xFF, 0xFF));
    // Covers a wrong case as well as a null and an empty string, all of which give the dark look.
    for (const QString& name : {QStringLiteral("dark"), QStringLiteral("Light"), QString(), QStringLiteral("")}) {
        StyledInput field(QString(), false, name);
        EXPECT_EQ(background_of(field), QColor(0x2B, 0x2B, 0x2B)) << name.toStdString();
    }
}

TEST(StyledInput, ApplyThemeRestylesButKeepsTheConstructedTheme) {
    StyledInput field(QString(), true, QStringLiteral("dark"));
    field.apply_theme(QStringLiteral("light"));
    EXPECT_EQ(background_of(field), QColor(0xFF, 0xFF, 0xFF));
    // theme() keeps reporting the name given to the constructor, so it does not tell which look
    // was applied last.
    EXPECT_EQ(field.theme(), QStringLiteral("dark"));
    field.apply_theme(QStringLiteral("LIGHT"));
    EXPECT_EQ(background_of(field), QColor(0x2B, 0x2B, 0x2B));
}
