/*
 * Tests the player's control bar alone in a bare host window: the signals and pictures of its
 * buttons, the volume kept by mute, dragging the seek slider, hiding in full screen and the two
 * themes. Tests act on the bar through clicks, slider moves or the cursor, then compare recorded
 * signals, labels, icons and geometry with what they expect. The bar only reports clicks on play
 * and pause, and its state changes when the host answers with set_playing_state() or
 * update_time(). Hiding depends on timers and a cursor poll, so those effects are awaited and not
 * checked at once.
 */
#include "ui/player/player_overlay.h"

#include "support/wait.h"
#include "utils/resource.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>
#include <variant>

using namespace std::chrono_literals;
using zelvo::PlayerOverlay;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

namespace {

// A host window with the bar along its bottom edge, placed by hand so that any width can be tried.
struct Host {
    // Owns the overlay, which is created as its child, so the plain pointer below needs no delete
    // and ends with the window.
    QWidget window;
    PlayerOverlay* overlay;

    explicit Host(QSize size = {1000, 600}) {
        overlay = new PlayerOverlay(&window);
        const int height = overlay->sizeHint().height();
        // The bar's top is the window's height less the bar's own: in a window 600 high, a bar of
        // 100 would start at 500.
        overlay->setGeometry(0, size.height() - height, size.width(), height);
        window.resize(size);
    }
};

// Takes the first argument of each recorded emission, oldest first, so a comparison checks order
// and number as well as values.
QList<int> ints(const QSignalSpy& spy) {
    QList<int> out;
    for (const auto& args : spy) out.push_back(args.at(0).toInt());
    return out;
}

QList<bool> bools(const QSignalSpy& spy) {
    QList<bool> out;
    for (const auto& args : spy) out.push_back(args.at(0).toBool());
    return out;
}

// QImage's comparison also looks at the pixel format, so this helper and the two below all return
// the same one. Without that, equal pictures could compare as different.
QImage picture_file(const QString& name) {
    return QImage(zelvo::resource_qpath("images") + "/" + name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage inverted(QImage image) {
    // InvertRgb leaves the alpha channel alone, so transparent parts stay transparent. The
    // inversion runs on plain ARGB32, where colours are not scaled by alpha, and the result goes
    // back to the format used for comparing.
    image = image.convertToFormat(QImage::Format_ARGB32);
    image.invertPixels(QImage::InvertRgb);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The icon at the picture's own size, so that nothing is scaled.
QImage icon_of(const QPushButton* button, QSize size) {
    return button->icon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Every signal of the bar, counted by name.
struct SignalLog {
    // A QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds pointers.
    // Its order is that of the add() calls below, hence fired() lists names in that order and not
    // in the order of emission.
    std::vector<std::pair<const char*, std::unique_ptr<QSignalSpy>>> spies;

    explicit SignalLog(PlayerOverlay* overlay) {
        // The signals differ in their parameters, so the lambda takes the member pointer as auto.
        const auto add = [&](const char* name, auto signal) {
            spies.emplace_back(name, std::make_unique<QSignalSpy>(overlay, signal));
        };
        add("play_clicked", &PlayerOverlay::play_clicked);
        add("pause_clicked", &PlayerOverlay::pause_clicked);
        add("stop_clicked", &PlayerOverlay::stop_clicked);
        add("rewind_clicked", &PlayerOverlay::rewind_clicked);
        add("forward_clicked", &PlayerOverlay::forward_clicked);
        add("seek_changed", &PlayerOverlay::seek_changed);
        add("volume_changed", &PlayerOverlay::volume_changed);
        add("fullscreen_clicked", &PlayerOverlay::fullscreen_clicked);
        add("subtitle_clicked", &PlayerOverlay::subtitle_clicked);
        add("audio_language_clicked", &PlayerOverlay::audio_language_clicked);
        add("visibility_changed", &PlayerOverlay::visibility_changed);
    }

    // "name xN" for every signal that fired.
    std::vector<std::string> fired() const {
        std::vector<std::string> out;
        for (const auto& [name, spy] : spies) {
            if (spy->count() > 0) out.push_back(std::string(name) + " x" + std::to_string(spy->count()));
        }
        return out;
    }
};

}  // namespace

TEST(PlayerOverlay, EveryButtonEmitsItsOwnSignalOnly) {
    Host host;
    host.window.show();
    PlayerOverlay* bar = host.overlay;
    // The play button is on screen only while nothing plays, and the click on it needs it visible.
    bar->set_playing_state(false);

    struct Case {
        QPushButton* button;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {bar->rewind_btn(), {"rewind_clicked x1"}},
        {bar->play_btn(), {"play_clicked x1"}},
        {bar->forward_btn(), {"forward_clicked x1"}},
        {bar->stop_btn(), {"stop_clicked x1"}},
        {bar->sub_btn(), {"subtitle_clicked x1"}},
        {bar->lang_btn(), {"audio_language_clicked x1"}},
        {bar->fullscreen_btn(), {"fullscreen_clicked x1"}},
        // The mute button has no signal of its own: it reports the volume it sets.
        {bar->mute_btn(), {"volume_changed x1"}},
    };
    for (const auto& c : cases) {
        // A fresh log for each button keeps earlier clicks out of the count. The whole list is
        // compared, so a stray second signal fails the case too.
        SignalLog log(bar);
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(log.fired(), c.fired) << c.button->property("icon_name").toString().toStdString();
    }

    // A click on play changes neither button: the host answers with the playing state.
    EXPECT_TRUE(bar->play_btn()->isVisible());
    EXPECT_FALSE(bar->pause_btn()->isVisible());
    bar->set_playing_state(true);
    EXPECT_FALSE(bar->play_btn()->isVisible());
    ASSERT_TRUE(bar->pause_btn()->isVisible());
    SignalLog log(bar);
    QTest::mouseClick(bar->pause_btn(), Qt::LeftButton);
    EXPECT_EQ(log.fired(), std::vector<std::string>{"pause_clicked x1"});
    EXPECT_TRUE(bar->pause_btn()->isVisible());
}

TEST(PlayerOverlay, EveryButtonShowsItsPicture) {
    Host host;
    // Buttons are found by type and matched to their file through a property, so a button added to
    // the bar is checked with no change here.
    for (QPushButton* button : host.overlay->findChildren<QPushButton*>()) {
        const QString name = button->property("icon_name").toString();
        const QImage file = picture_file(name);
        ASSERT_FALSE(file.isNull()) << name.toStdString();
        EXPECT_EQ(icon_of(button, file.size()), file) << name.toStdString();
        EXPECT_TRUE(button->text().isEmpty()) << name.toStdString();
    }
}

TEST(PlayerOverlay, MuteRemembersTheVolume) {
    struct Mute {};
    struct Drag {
        int to;
    };
    using Step = std::variant<Mute, Drag>;
    // Every case starts with the slider at 50 but a remembered volume of 100. The two are separate
    // until the first mute copies the slider's value.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        QList<int> emitted;
        bool muted;
        int last_volume;
    };
    // Two traces: in "drag above 0 while muted" the mute saves 50 and sends 0, then the drag sends
    // 30 and ends the mute without touching the saved 50. In "drag to 0, then the button" the drag
    // already counts as muted, so the click restores the remembered 100.
    const Case cases[] = {
        {"mute at 50, unmute", {Mute{}, Mute{}}, {0, 50}, false, 50},
        {"mute at 80", {Drag{80}, Mute{}}, {80, 0}, true, 80},
        // Never muted before: the remembered volume is still the start value.
        {"drag to 0, then the button", {Drag{0}, Mute{}}, {0, 100}, false, 100},
        {"drag above 0 while muted", {Mute{}, Drag{30}}, {0, 30}, false, 50},
        // The drag to 0 keeps what the last mute saved.
        {"mute, unmute, drag to 0, button", {Mute{}, Mute{}, Drag{0}, Mute{}}, {0, 50, 0, 50}, false, 50},
        // The slider reports only real changes: dragging to where it is emits nothing.
        {"drag to the same value", {Drag{50}}, {}, false, 100},
    };
    for (const auto& c : cases) {
        Host host;
        host.window.show();
        PlayerOverlay* bar = host.overlay;
        QSignalSpy volume(bar, &PlayerOverlay::volume_changed);
        for (const Step& step : c.steps) {
            if (std::holds_alternative<Mute>(step)) QTest::mouseClick(bar->mute_btn(), Qt::LeftButton);
            else bar->volume_slider()->setValue(std::get<Drag>(step).to);
        }
        EXPECT_EQ(ints(volume), c.emitted) << c.what;
        EXPECT_EQ(bar->is_muted(), c.muted) << c.what;
        EXPECT_EQ(bar->last_volume(), c.last_volume) << c.what;
        const QString picture = c.muted ? "Player_button_mute.png" : "Player_button_sound.png";
        // The icon is asked for at 72 by 72 to match the picture files, since images of different
        // sizes never compare equal.
        EXPECT_EQ(icon_of(bar->mute_btn(), {72, 72}), picture_file(picture)) << c.what;
    }
}

TEST(PlayerOverlay, FormatTime) {
    // 3723004 is 3600000 + 2 * 60000 + 3 * 1000 + 4, which gives 01:02:03 with the last 4 ms
    // dropped. Parts of a second are cut and not rounded, so 59999 stays at 59 seconds, and hours
    // go past two digits instead of wrapping.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},          {999, "00:00:00"},          {59999, "00:00:59"},
        {60000, "00:01:00"},      {3723004, "01:02:03"},      {3600000, "01:00:00"},
        {35999999, "09:59:59"},   {360000000, "100:00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(PlayerOverlay::format_time(ms), text) << ms;
}

TEST(PlayerOverlay, ADragSeeksOnceAtReleaseWhileTheTimesStayFrozen) {
    Host host;
    host.window.show();
    PlayerOverlay* bar = host.overlay;
    QSlider* slider = bar->seek_slider();
    QSignalSpy seeks(bar, &PlayerOverlay::seek_changed);

    // Before any time arrives the slider keeps its own range.
    slider->setSliderDown(true);
    // 99 is the top of a QSlider's default range. Read as milliseconds it is less than a second,
    // hence 00:00:00.
    slider->setSliderPosition(99);
    EXPECT_EQ(bar->seek_time_label()->text(), "00:00:00");
    slider->setSliderDown(false);
    EXPECT_EQ(ints(seeks), QList<int>{99});
    seeks.clear();

    bar->update_time(30000, 100000);
    EXPECT_EQ(slider->maximum(), 100000);
    EXPECT_EQ(slider->value(), 30000);
    EXPECT_EQ(bar->current_time_label()->text(), "00:00:30");
    EXPECT_EQ(bar->total_time_label()->text(), "00:01:40");

    slider->setSliderDown(true);
    EXPECT_TRUE(bar->is_seeking());
    EXPECT_TRUE(bar->seek_time_label()->isVisible());
    slider->setSliderPosition(50000);
    slider->setSliderPosition(60000);
    EXPECT_EQ(bar->seek_time_label()->text(), "00:01:00");
    // The player goes on reporting: nothing moves under the user's pointer.
    bar->update_time(31000, 200000);
    // Taking over the new total of 200000 now would halve the handle's place along the slider in
    // mid-drag, so range, value and labels wait for the first update after the release.
    EXPECT_EQ(slider->maximum(), 100000);
    EXPECT_EQ(slider->value(), 60000);
    EXPECT_EQ(bar->current_time_label()->text(), "00:00:30");
    EXPECT_EQ(bar->total_time_label()->text(), "00:01:40");
    EXPECT_TRUE(seeks.isEmpty());

    slider->setSliderDown(false);
    EXPECT_EQ(ints(seeks), QList<int>{60000});
    EXPECT_FALSE(bar->seek_time_label()->isVisible());
    bar->update_time(61000, 200000);
    EXPECT_EQ(slider->maximum(), 200000);
    EXPECT_EQ(bar->current_time_label()->text(), "00:01:01");

    // Press and release without a move: the slider's value, and the label as it last was.
    seeks.clear();
    // A press without a move leaves the label unwritten and unmoved. It still reads 00:01:00 from
    // the drag to 60000, although the slider now stands at 61000, which is what the release seeks
    // to.
    const QPoint last_place = bar->seek_time_label()->pos();
    slider->setSliderDown(true);
    EXPECT_EQ(bar->seek_time_label()->text(), "00:01:00");
    EXPECT_EQ(bar->seek_time_label()->pos(), last_place);
    slider->setSliderDown(false);
    EXPECT_EQ(ints(seeks), QList<int>{61000});

    // Keys and the wheel move the value without a drag: no seek.
    seeks.clear();
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(seeks.isEmpty());
}

TEST(PlayerOverlay, TheFloatingTimeStaysInsideTheBar) {
    struct Case {
        int width;
        double at;  // handle position as a share of the length
    };
    // The shares give the targets 0, 50000 and 100000. Widths 1000 and 400 try both edges, and 60
    // is for a bar too narrow for the label and its margins.
    const Case cases[] = {{1000, 0.0}, {1000, 0.5}, {1000, 1.0}, {400, 0.0}, {400, 1.0}, {60, 0.5}};
    for (const auto& c : cases) {
        Host host({c.width, 300});
        host.window.show();
        PlayerOverlay* bar = host.overlay;
        QSlider* slider = bar->seek_slider();
        bar->update_time(37000, 100000);  // away from every target, so that each drag moves
        slider->setSliderDown(true);
        slider->setSliderPosition(static_cast<int>(c.at * 100000));
        const QRect label = bar->seek_time_label()->geometry();
        const std::string what = std::to_string(c.width) + " at " + std::to_string(c.at);
        EXPECT_GE(label.top(), 10) << what;
        EXPECT_GE(label.left(), 10) << what;
        // Makes sure that the narrow case really reaches the else branch below, whatever width the
        // label's font gives it.
        if (c.width == 60) {
            ASSERT_LT(bar->width(), label.width() + 20) << "not narrower than the label";
        }
        // The right margin can be kept only if the label fits with 10 pixels on both sides: at
        // width 400 it must end at 390 or before. Otherwise the left margin wins and the label may
        // run past the right edge.
        if (bar->width() >= label.width() + 20) {
            EXPECT_LE(label.left() + label.width(), bar->width() - 10) << what;
        } else {
            EXPECT_EQ(label.left(), 10) << what;
        }
        if (c.width == 1000 && c.at == 0.5) {
            // Centred over the handle when there is room.
            const int handle = slider->mapTo(bar, QPoint(slider->width() / 2, 0)).x();
            EXPECT_NEAR(label.center().x(), handle, 2) << what;
        }
        slider->setSliderDown(false);
    }
}

TEST(PlayerOverlay, HidesOnlyInFullScreenAndComesBackWithTheCursor) {
    Host host;
    host.window.show();
    PlayerOverlay* bar = host.overlay;
    QSignalSpy visibility(bar, &PlayerOverlay::visibility_changed);

    // Not in full screen: the bar never hides and a visible bar is not reported again.
    bar->hide_controls();
    bar->show_controls();
    EXPECT_TRUE(bar->controls_container()->isVisible());
    EXPECT_FALSE(bar->hide_timer()->isActive());
    EXPECT_TRUE(visibility.isEmpty());

    host.window.showFullScreen();
    ASSERT_TRUE(wait_until([&] { return host.window.isFullScreen(); }));
    // The bar notices the cursor through its own poll, so each effect is awaited. After this one
    // move the cursor rests, which lets the hide delay run out.
    QCursor::setPos(QPoint(100, 100));
    ASSERT_TRUE(wait_until([&] { return bar->hide_timer()->isActive(); })) << "the cursor poll saw no movement";
    ASSERT_TRUE(wait_until([&] { return !bar->controls_container()->isVisible(); }));
    EXPECT_EQ(bools(visibility), QList<bool>{false});

    QCursor::setPos(QPoint(120, 100));
    ASSERT_TRUE(wait_until([&] { return bar->controls_container()->isVisible(); }));
    EXPECT_EQ(bools(visibility), (QList<bool>{false, true}));

    // Held handle: no hiding until it is released, which starts a full delay.
    bar->seek_slider()->setSliderDown(true);
    EXPECT_FALSE(bar->hide_timer()->isActive());
    bar->seek_slider()->setSliderDown(false);
    EXPECT_TRUE(bar->hide_timer()->isActive());
    ASSERT_TRUE(wait_until([&] { return !bar->controls_container()->isVisible(); }));

    // Left full screen while hidden: cursor movement alone no longer brings it back.
    host.window.showNormal();
    ASSERT_TRUE(wait_until([&] { return !host.window.isFullScreen(); }));
    // Cleared so that the last list holds only what the explicit show_controls() reports.
    visibility.clear();
    QCursor::setPos(QPoint(200, 200));
    // Something that must not happen cannot be awaited, so events run for 400 ms to give the
    // cursor poll time to act before the check.
    spin_for(400ms);
    EXPECT_FALSE(bar->controls_container()->isVisible());
    bar->show_controls();
    EXPECT_TRUE(bar->controls_container()->isVisible());
    EXPECT_EQ(bools(visibility), QList<bool>{true});

    bar->cleanup();
    EXPECT_FALSE(bar->mouse_check_timer()->isActive());
}

TEST(PlayerOverlay, ShowControlsReportsABarNotYetOnScreen) {
    QWidget window;
    auto* bar = new PlayerOverlay(&window);
    QSignalSpy visibility(bar, &PlayerOverlay::visibility_changed);
    // The window was never shown, so the controls are not visible although nobody hid them, and
    // the call has to report true. A bar already on screen is not reported again, as the test
    // above checks.
    bar->show_controls();
    EXPECT_EQ(bools(visibility), QList<bool>{true});
}

TEST(PlayerOverlay, TheLightThemeInvertsThePicturesAndTheBar) {
    Host host;
    host.window.show();
    PlayerOverlay* bar = host.overlay;
    // grab() renders the widget, so this reads the colour as painted, style sheet included. A
    // pixel near the corner stands for the background.
    const auto background = [&] {
        const QImage shot = bar->controls_container()->grab().toImage();
        return QColor(shot.pixel(5, 5));
    };
    // The expected picture is always worked out from the file, so an icon inverted twice, or left
    // inverted after going back to dark, shows as a mismatch.
    const auto check_pictures = [&](bool light, const char* what) {
        for (QPushButton* button : bar->findChildren<QPushButton*>()) {
            const QString name = button->property("icon_name").toString();
            const QImage file = picture_file(name);
            EXPECT_EQ(icon_of(button, file.size()), light ? inverted(file) : file) << what << " " << name.toStdString();
        }
    };

    // Letter case and blanks do not matter.
    bar->apply_theme("  LiGHT ");
    EXPECT_EQ(background(), QColor("#F0F0F0"));
    EXPECT_EQ(bar->current_time_label()->palette().color(QPalette::WindowText), QColor("#333"));
    check_pictures(true, "light");

    // Muting in the light theme shows the dark mute picture, and a theme change keeps the picture that shows.
    QTest::mouseClick(bar->mute_btn(), Qt::LeftButton);
    EXPECT_EQ(icon_of(bar->mute_btn(), {72, 72}), inverted(picture_file("Player_button_mute.png")));
    bar->apply_theme("dark");
    EXPECT_EQ(icon_of(bar->mute_btn(), {72, 72}), picture_file("Player_button_mute.png"));
    QTest::mouseClick(bar->mute_btn(), Qt::LeftButton);

    // Back to dark: every picture read again unchanged from its file.
    check_pictures(false, "dark");
    const QColor dark = background();
    // qGray() gives a brightness from 0 to 255, so the check asks for a nearly black bar without
    // fixing its exact colour.
    EXPECT_LT(qGray(dark.rgb()), 40) << dark.name().toStdString();
    // The dark theme is already on, so applying it again in another spelling must leave the
    // pictures as they are; an inversion that merely toggled would show here.
    bar->apply_theme("Dark");
    check_pictures(false, "other name");
}
