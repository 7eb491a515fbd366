#include "core/player_engine.h"

#include "support/test_env.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <set>

using namespace std::chrono_literals;
using zelvo::PlayerEngine;
using zelvo::test::data_path;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

namespace {

Display* x_display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->display() : nullptr;
}

// Windows that libVLC opened by itself on the screen, next to the host's (they carry the class "vlc").
int stray_video_windows(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return -1;
    int stray = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        const bool shown = XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                           attributes.map_state == IsViewable;
        if (!shown) continue;
        XClassHint hint{};
        if (XGetClassHint(display, children[i], &hint) != 0) {
            if (hint.res_name != nullptr && std::strcmp(hint.res_name, "vlc") == 0) ++stray;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children != nullptr) XFree(children);
    return stray;
}

// The test picture has many colours; the empty black frame has one.
bool shows_video(const QWidget& frame) {
    const QImage picture = frame.screen()->grabWindow(frame.winId()).toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4) {
        for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, y) & 0xF0F0F0);
    }
    return colours.size() > 8;
}

}  // namespace

TEST(PlayerEngineWindow, PlaysIntoTheHostsWindowOnceItIsAttached) {
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    Display* display = x_display();
    ASSERT_NE(display, nullptr);

    QWidget frame;
    frame.setAttribute(Qt::WA_NativeWindow);
    frame.setStyleSheet("background-color: black;");
    frame.resize(320, 240);
    // Away from the corner where a window of libVLC's own would open and hide ours.
    frame.move(700, 500);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    // The 6 s clip plays over again, so that a picture is still there for a slow first frame (the
    // sanitizer build takes many seconds for it).
    PlayerEngine engine({"--aout=dummy", "--input-repeat=10"});
    // Asked to play before the host has handed over its window: nothing starts yet, so libVLC opens
    // no window of its own.
    engine.play(data_path("media/clip_two_audio_one_subtitle.mkv").string());
    spin_for(500ms);
    EXPECT_FALSE(engine.is_playing());
    EXPECT_EQ(stray_video_windows(display), 0);

    engine.set_window(frame.winId());
    ASSERT_TRUE(wait_until([&] { return engine.is_playing(); }));
    EXPECT_TRUE(wait_until([&] { return shows_video(frame); }, 30s)) << "no picture in the host's window";
    EXPECT_EQ(stray_video_windows(display), 0);

    engine.stop();
    EXPECT_FALSE(engine.is_playing());
}
