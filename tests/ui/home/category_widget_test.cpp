/*
 * Tests the home tile: a picture that opens its category, a bar with the time of the last update,
 * and a refresh button that spins. A click on refresh first emits update_clicked and then starts
 * loading, which disables the button, starts the timer and fades in a blur and an overlay. Loading
 * goes on until stop_loading() is called, which resets the icon at once and lets the overlay fade
 * out. Animations need the event loop and are awaited with wait_until, while spinner steps are
 * made by calling rotate_icon() directly.
 */
#include "ui/home/category_widget.h"

#include "support/test_env.h"
#include "support/wait.h"
#include "ui/home/home_button.h"
#include "utils/language.h"

#include <gtest/gtest.h>

#include <QGraphicsBlurEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using zelvo::CategoryWidget;
using zelvo::LanguageManager;
using zelvo::test::wait_until;

namespace {

// No file has this name, so the tile gets a null icon and falls back to text on its refresh
// button.
const QString NO_PICTURE = QStringLiteral("images/no_such_refresh.png");

// A 40 px refresh picture with one red dot at the top centre: where the dot is tells the angle.
QString dot_picture() {
    QImage picture(40, 40, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be cleared before anything is drawn on it.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    // The dot lies 15 px above the centre (20, 20). Clockwise quarter turns take it to (35, 20),
    // (20, 35) and (5, 20), the points that dot_side() probes.
    painter.drawEllipse(QPointF(20, 5), 4, 4);
    // Ends the painting before the image is saved.
    painter.end();
    const QString path = QString::fromStdString((zelvo::test::test_dirs().work / "dot.png").string());
    picture.save(path);
    return path;
}

// Where the dot of the icon shown now is: top, right, bottom or left.
QString dot_side(const QPushButton* button) {
    const QImage icon = button->icon().pixmap(QSize(40, 40)).toImage().convertToFormat(QImage::Format_ARGB32);
    // Red and alpha must both be high, so a transparent pixel or a faint edge of the dot does not
    // count. At angles between the quarter turns the answer can be "none".
    const auto red = [&](int x, int y) { return icon.pixelColor(x, y).red() > 200 && icon.pixelColor(x, y).alpha() > 200; };
    if (red(20, 5)) return QStringLiteral("top");
    if (red(35, 20)) return QStringLiteral("right");
    if (red(20, 35)) return QStringLiteral("bottom");
    if (red(5, 20)) return QStringLiteral("left");
    return QStringLiteral("none");
}

class CategoryWidgetTest : public testing::Test {
protected:
    // By default the tile has no reader for its time and uses the ordinary refresh picture. The
    // language manager is a fixture member and so outlives the tiles made in a test body.
    std::unique_ptr<CategoryWidget> make(CategoryWidget::LastUpdateReader reader = {},
                                         const QString& refresh = QStringLiteral("images/refresh.png")) {
        return std::make_unique<CategoryWidget>(QStringLiteral("CANLI TV"), QStringLiteral("images/live.png"),
                                                std::move(reader), QStringLiteral("live"), lang, refresh);
    }

    LanguageManager lang{std::string("tr")};
};

}  // namespace

TEST_F(CategoryWidgetTest, TheBarShowsTheLastUpdateAndADamagedTimeShowsNever) {
    struct Case {
        const char* name;
        CategoryWidget::LastUpdateReader reader;
        QString expected;
    };
    // An empty reader gives the dots, which differ from "never". The second reader answers only
    // for "live", so the time appears only if the tile asks with its own type. The last one
    // throws, and the tile has to catch that and show "never".
    const Case cases[] = {
        {"no data manager", {}, QStringLiteral("Son güncelleme: ...")},
        {"a time", [](const QString& type) { return type == "live" ? QStringLiteral("01.02.2024 10:00") : QString(); },
         QStringLiteral("Son güncelleme: 01.02.2024 10:00")},
        {"never", [](const QString&) { return QStringLiteral("Hiçbir zaman"); },
         QStringLiteral("Son güncelleme: Hiçbir zaman")},
        {"unreadable meta file",
         [](const QString&) -> QString { throw std::runtime_error("Expecting value: line 1 column 1"); },
         QStringLiteral("Son güncelleme: Hiçbir zaman")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tile = make(c.reader);
        EXPECT_EQ(tile->last_update_lbl()->text(), c.expected);
        // The constructor has already filled the label. Asking again must give the same text, also
        // when the reader throws a second time.
        tile->update_label();
        EXPECT_EQ(tile->last_update_lbl()->text(), c.expected);
    }
}

TEST_F(CategoryWidgetTest, PictureClicksOpenAndTheRefreshButtonAsksOnceUntilStopped) {
    auto tile = make();
    QSignalSpy opened(tile.get(), &CategoryWidget::clicked);
    QSignalSpy asked(tile.get(), &CategoryWidget::update_clicked);
    tile->resize(300, 460);
    // isVisible() is true only when the parents are shown too, so the overlay checks below need
    // the tile on screen.
    tile->show();

    QTest::mouseClick(tile->btn(), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(asked.count(), 0);

    // The tile is not loading yet while its update is asked for.
    QObject::connect(tile.get(), &CategoryWidget::update_clicked, tile.get(), [&] {
        EXPECT_TRUE(tile->update_btn()->isEnabled());
        EXPECT_FALSE(tile->timer()->isActive());
    });
    QTest::mouseClick(tile->update_btn(), Qt::LeftButton);
    // The first click has disabled the button, and Qt drops clicks on a disabled button, so the
    // count stays at 1.
    QTest::mouseClick(tile->update_btn(), Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(tile->update_btn()->isEnabled());
    EXPECT_TRUE(tile->timer()->isActive());
    // At 30 degrees a step and 50 ms between steps, a full turn takes 12 steps or 600 ms.
    EXPECT_EQ(tile->timer()->interval(), 50);
    EXPECT_TRUE(tile->overlay_lbl()->isVisible());
    EXPECT_EQ(tile->overlay_lbl()->text(), QStringLiteral("GÜNCELLENİYOR"));

    // Spins until the page stops it; there is no time-out of its own.
    ASSERT_TRUE(wait_until([&] { return tile->blur_effect()->blurRadius() == 18; }, 5s));
    EXPECT_DOUBLE_EQ(tile->overlay_opacity()->opacity(), 1.0);
    EXPECT_TRUE(tile->timer()->isActive());

    tile->stop_loading();
    EXPECT_TRUE(tile->update_btn()->isEnabled());
    EXPECT_FALSE(tile->timer()->isActive());
    EXPECT_EQ(tile->angle(), 0);
    // Fades out, and only then goes.
    EXPECT_TRUE(tile->overlay_lbl()->isVisible());
    ASSERT_TRUE(wait_until([&] { return !tile->overlay_lbl()->isVisible(); }, 5s));
    EXPECT_DOUBLE_EQ(tile->blur_effect()->blurRadius(), 0.0);
    EXPECT_DOUBLE_EQ(tile->overlay_opacity()->opacity(), 0.0);

    // After a stop the button must ask again, even though the earlier request was never answered
    // by a page.
    QTest::mouseClick(tile->update_btn(), Qt::LeftButton);
    EXPECT_EQ(asked.count(), 2);
}

// Stopping halfway replaces the opening group with a closing one. If both ran, they would write
// opposite values to the same blur and opacity.
TEST_F(CategoryWidgetTest, AnEarlyStopDropsTheOpeningAndClosesFromFullBlur) {
    auto tile = make();
    tile->show();
    tile->start_loading();
    // Held in a QPointer because the tile deletes this group after replacing it.
    QPointer<QParallelAnimationGroup> opening = tile->anim_group();
    ASSERT_TRUE(opening);
    ASSERT_TRUE(wait_until([&] { return tile->blur_effect()->blurRadius() > 0; }, 5s));
    // A precondition of the test: if the opening had already reached 18, the stop would not be an
    // early one.
    ASSERT_LT(tile->blur_effect()->blurRadius(), 18);

    tile->stop_loading();
    EXPECT_NE(tile->anim_group(), opening.data());
    // The old group may be gone already or merely stopped and waiting for its deletion, which the
    // next wait gives the event loop time to carry out.
    EXPECT_TRUE(!opening || opening->state() == QAbstractAnimation::Stopped);
    ASSERT_TRUE(wait_until([&] { return !opening; }, 5s)) << "the replaced group is kept";
    // The closing animation starts at radius 18 and opacity 1 whatever the opening had reached.
    EXPECT_EQ(tile->anim_group()->state(), QAbstractAnimation::Running);
    // The order in the group matters: the blur is at index 0 and the opacity at index 1.
    const auto* blur = static_cast<QVariantAnimation*>(tile->anim_group()->animationAt(0));
    const auto* fade = static_cast<QVariantAnimation*>(tile->anim_group()->animationAt(1));
    EXPECT_EQ(blur->startValue().toDouble(), 18.0);
    EXPECT_EQ(fade->startValue().toDouble(), 1.0);
    EXPECT_EQ(blur->duration(), 700);
    ASSERT_TRUE(wait_until([&] { return !tile->overlay_lbl()->isVisible(); }, 5s));
    EXPECT_DOUBLE_EQ(tile->blur_effect()->blurRadius(), 0.0);
}

// The closing animation runs here as well, so the overlay is checked both right after the stop and
// once the group has finished. It must not flash up in between.
TEST_F(CategoryWidgetTest, AStopWithoutLoadingUnblursAndKeepsTheOverlayHidden) {
    auto tile = make();
    tile->show();
    tile->stop_loading();
    EXPECT_TRUE(tile->update_btn()->isEnabled());
    EXPECT_EQ(tile->angle(), 0);
    EXPECT_FALSE(tile->overlay_lbl()->isVisible());
    ASSERT_TRUE(wait_until([&] { return tile->anim_group()->state() == QAbstractAnimation::Stopped; }, 5s));
    EXPECT_FALSE(tile->overlay_lbl()->isVisible());
    EXPECT_DOUBLE_EQ(tile->blur_effect()->blurRadius(), 0.0);
}

TEST_F(CategoryWidgetTest, TheSpinnerTurnsTheStoredPictureThirtyDegreesAStep) {
    auto tile = make({}, dot_picture());
    ASSERT_FALSE(tile->update_icon().isNull());
    EXPECT_EQ(tile->update_btn()->iconSize(), QSize(40, 40));
    EXPECT_EQ(tile->update_btn()->text(), QString());
    EXPECT_EQ(dot_side(tile->update_btn()), QStringLiteral("top"));

    tile->start_loading();
    const QString sides[] = {"top", "right", "bottom", "left"};
    // Fifteen steps go past a full turn: step 12 gives 360, which wraps to 0, and step 13 gives
    // 30.
    for (int step = 1; step <= 15; ++step) {
        // The timer is running too, but no events are processed inside this loop, so these calls
        // are the only steps and the angle is exact.
        tile->rotate_icon();
        EXPECT_EQ(tile->angle(), (step * 30) % 360) << step;
        // Every quarter turn the dot is exactly on a side: the turns never pile up.
        if (step % 3 == 0) {
            // Step 3 is 90 degrees and picks index 1, "right". Step 12 gives 4 % 4 = 0, "top"
            // again.
            EXPECT_EQ(dot_side(tile->update_btn()), sides[(step / 3) % 4]) << step;
        }
    }
    tile->stop_loading();
    EXPECT_EQ(tile->angle(), 0);
    EXPECT_EQ(dot_side(tile->update_btn()), QStringLiteral("top"));
}

TEST_F(CategoryWidgetTest, WithoutTheRefreshPictureTheSpinnerWritesDots) {
    auto tile = make({}, NO_PICTURE);
    EXPECT_TRUE(tile->update_icon().isNull());
    EXPECT_TRUE(tile->update_btn()->icon().isNull());
    EXPECT_EQ(tile->update_btn()->text(), QStringLiteral("↻"));

    tile->start_loading();
    // The dots run in a cycle of four, in which the fourth step is an empty text and the fifth
    // starts over with one dot.
    const QString steps[] = {".", "..", "...", "", ".", ".."};
    for (const QString& expected : steps) {
        tile->rotate_icon();
        EXPECT_EQ(tile->update_btn()->text(), expected);
    }
    tile->stop_loading();
    EXPECT_EQ(tile->update_btn()->text(), QStringLiteral("↻"));
    EXPECT_TRUE(tile->update_btn()->icon().isNull());
}

// The two geometries can be compared directly only while the picture button and the overlay share
// one parent, since a geometry is relative to the parent.
TEST_F(CategoryWidgetTest, TheOverlayCoversThePictureWhereverItGoes) {
    auto tile = make();
    tile->resize(320, 460);
    tile->show();
    tile->start_loading();
    QCoreApplication::processEvents();
    EXPECT_EQ(tile->overlay_lbl()->geometry(), tile->btn()->geometry());

    tile->resize(700, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(tile->btn()->width(), 700);
    EXPECT_EQ(tile->overlay_lbl()->geometry(), tile->btn()->geometry());

    // Here the button moves while the tile keeps its size, so following the tile's resizing alone
    // would leave the overlay behind.
    tile->btn()->move(10, 12);
    QCoreApplication::processEvents();
    EXPECT_EQ(tile->overlay_lbl()->geometry(), tile->btn()->geometry());
}

TEST_F(CategoryWidgetTest, ThemesColourTheBarAndTheCaption) {
    struct Case {
        QString theme;
        bool light;
    };
    // Anything but the exact word "light" gives the dark colours, including "Light" and an empty
    // name.
    const Case cases[] = {{"light", true}, {"dark", false}, {"Light", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme.toStdString());
        // Both kinds of button are tried, because the 24 px font belongs in the style only when
        // text replaces the picture.
        for (const QString& refresh : {QStringLiteral("images/refresh.png"), NO_PICTURE}) {
            auto tile = make({}, refresh);
            tile->apply_theme(c.theme);
            EXPECT_EQ(tile->btn()->text_color(), c.light ? QColor(QStringLiteral("#333")) : QColor(Qt::white));
            EXPECT_EQ(tile->update_container()->styleSheet().contains("rgba(230, 230, 230, 0.8)"), c.light);
            EXPECT_EQ(tile->last_update_lbl()->styleSheet().startsWith(c.light ? "color: #333" : "color: #aaa"), true);
            const QString button = tile->update_btn()->styleSheet();
            EXPECT_TRUE(button.contains(c.light ? "rgba(0, 0, 0, 0.1)" : "rgba(255, 255, 255, 0.1)"));
            // The glyph that stands in for the picture is readable on the bar of either theme.
            EXPECT_EQ(button.contains("font-size: 24px"), refresh == NO_PICTURE);
        }
    }
}
