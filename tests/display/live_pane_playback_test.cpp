/*
 * Plays a clip through a real PlayerEngine inside the live page and judges the outcome by screen
 * pixels, engine state, native window ids and the log. SetUp registers the guide reply, installs
 * an engine factory, loads the catalogue and then shows the page. The factory hands the engine to
 * the page and keeps a raw pointer, which the tests poll for state. play_clip starts the picture
 * and the guide request together; both finish in their own time, so the tests wait on conditions
 * before checking results.
 */
#include "ui/live/live_page_fixture.h"

#include "core/player_engine.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/player/player_overlay.h"
#include "utils/logger.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <set>
#include <sstream>

using namespace std::chrono_literals;
using zelvo::CatalogueRecord;
using zelvo::MediaEngine;
using zelvo::PlaybackState;
using zelvo::PlayerEngine;
using zelvo::test::LivePageFixture;
using zelvo::test::Reply;
using zelvo::test::data_path;
using zelvo::test::spin_for;
using zelvo::test::wait_until;

// The live page's pane with the real libVLC engine in a real window. With ZELVO_SHOT_DIR set, the
// playing page is also saved there, in both themes, for a person to look at.

namespace {

// Stream 11 is the id that play_clip asks the guide for. The closing test also takes the channel
// at index 1, so at least two channels are needed here.
constexpr const char* CATALOGUE = R"({
  "categories": [{"category_id": "1", "category_name": "Haber"}, {"category_id": "2", "category_name": "Spor"}],
  "streams": [
    {"stream_id": 11, "name": "Demo Haber", "category_id": "1"},
    {"stream_id": 12, "name": "Demo Spor", "category_id": "2"},
    {"stream_id": 13, "name": "Demo Belgesel", "category_id": "1"}
  ]})";

// The three listings are what the theme test waits for as three table rows, so the two counts must
// change together.
constexpr const char* GUIDE = R"({"epg_listings": [
  {"start": "2024-05-01 20:00:00", "end": "2024-05-01 21:00:00", "title": "QWvFn2FtIEhhYmVybGVyaQ=="},
  {"start": "2024-05-01 21:00:00", "end": "2024-05-01 22:30:00", "title": "U3BvciBTYWF0aQ=="},
  {"start": "2024-05-01 22:30:00", "end": "2024-05-01 23:15:00", "title": "QmVsZ2VzZWw="}]})";

// The 6 s clip plays over again, so that a picture is still there for a slow first frame (the
// sanitizer build takes many seconds for it).
constexpr const char* CLIP_REPEATS = "--input-repeat=10";
// An upper limit, used for the first picture and also for libVLC giving up on an address that does
// not answer.
constexpr auto PICTURE_WAIT = 30s;

// The test picture has many colours; the empty black frame has one.
bool shows_video(const QWidget& frame) {
    // Reads the native window from the screen, since QWidget::grab() would render only what the
    // widget itself paints and miss the video. A null image has no rows to scan, so it counts as
    // no video.
    const QImage picture = frame.screen()->grabWindow(frame.winId()).toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4) {
        // Every fourth pixel in both directions is enough. The mask drops alpha and the low four
        // bits of red, green and blue, so 0x101010 and 0x1F1F1F count as one colour and slight
        // noise on black does not pass for a picture.
        for (int x = 0; x < picture.width(); x += 4) colours.insert(picture.pixel(x, y) & 0xF0F0F0);
    }
    return colours.size() > 8;
}

bool picture_comes(const QWidget& frame) {
    return wait_until([&] { return shows_video(frame); }, PICTURE_WAIT);
}

class LivePanePlayback : public LivePageFixture {
protected:
    void SetUp() override {
        // The screen grabs and the window id handed to libVLC need X11. A fatal failure here makes
        // GoogleTest skip the test body.
        ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
        provider.on_action("get_simple_data_table", Reply::json(GUIDE));
        build();
        // Has to be set before anything plays, because the page gets its engine from here. The
        // pointer is taken before ownership goes to the page; the dummy audio output spares the
        // test a sound device.
        page->set_engine_factory([this] {
            auto made = std::make_unique<PlayerEngine>(std::vector<std::string>{"--aout=dummy", CLIP_REPEATS});
            engine = made.get();
            return made;
        });
        loaded(CATALOGUE);
        page->resize(1400, 800);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    // The clip stands in for the channel's stream; the guide is the channel's own.
    void play_clip() {
        page->play_stream(QString::fromStdString(data_path("media/clip_two_audio_one_subtitle.mkv").string()),
                          page->current_channels().at(0));
        page->load_epg(boost::json::value(11));
    }

    // Borrowed from the page: null until the factory has run, and not to be used once the page is
    // destroyed.
    MediaEngine* engine = nullptr;
};

}  // namespace

TEST_F(LivePanePlayback, TheClipPlaysInThePaneAndKeepsItsWindowThroughFullScreen) {
    play_clip();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(wait_until([&] { return engine->is_playing(); }));
    EXPECT_TRUE(picture_comes(*page->video_frame())) << "no picture in the pane";
    // libVLC draws into the X11 window it was given by id. If moving the pane to full screen
    // recreated that window, the id would change and the video would lose its target.
    const WId frame = page->video_frame()->winId();

    page->toggle_fullscreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page->player_container()));
    EXPECT_EQ(page->video_frame()->winId(), frame);
    EXPECT_TRUE(engine->is_playing());
    EXPECT_TRUE(picture_comes(*page->video_frame())) << "no picture in full screen";

    page->toggle_fullscreen();
    ASSERT_TRUE(wait_until([&] { return page->player_container()->isVisible(); }));
    EXPECT_EQ(page->video_frame()->winId(), frame);
    // indexOf gives -1 for a widget outside the layout, so 0 proves that the container is back in
    // its old place at the top.
    EXPECT_EQ(page->right_layout()->indexOf(page->player_container()), 0);
    EXPECT_TRUE(picture_comes(*page->video_frame())) << "no picture after full screen";
}

TEST_F(LivePanePlayback, ThePlayingPageWithItsGuideInBothThemes) {
    play_clip();
    // The null test comes first so that the engine is not dereferenced before the factory has made
    // it.
    ASSERT_TRUE(wait_until([&] { return engine != nullptr && engine->is_playing(); }));
    ASSERT_TRUE(wait_until([&] { return page->epg_table()->rowCount() == 3; }));
    for (const char* theme : {"dark", "light"}) {
        page->apply_theme(QString::fromLatin1(theme));
        ASSERT_TRUE(picture_comes(*page->video_frame()));
        // The wait above proves only that video is there; this gives the restyled widgets time to
        // repaint before the shot.
        spin_for(300ms);
        // From the screen: the video is drawn by libVLC, not by the widgets.
        const QImage shot = page->screen()->grabWindow(page->winId()).toImage();
        EXPECT_FALSE(shot.isNull());
        zelvo::test::keep_shot(shot, QStringLiteral("live_playing_%1").arg(theme));
    }
}

// Stops, starts another channel and destroys the page while its player is in full screen. There is
// no value to compare: the test passes if teardown neither crashes nor hangs, and the last spin
// lets events left over from it run.
TEST_F(LivePanePlayback, ClosingThePageWhilePlayingEndsCleanly) {
    play_clip();
    ASSERT_TRUE(wait_until([&] { return engine != nullptr && engine->is_playing(); }));
    page->stop_player();
    page->play_stream(QString::fromStdString(data_path("media/clip_two_audio_one_subtitle.mkv").string()),
                      page->current_channels().at(1));
    page->toggle_fullscreen();
    page.reset();
    spin_for(300ms);
    SUCCEED();
}

TEST_F(LivePanePlayback, AChannelNothingAnswersShowsPlayIsLoggedAndPlayTriesAgain) {
    zelvo::setup_logging();
    std::string url;
    {
        // The server lives only for this block. Its address stays in url, but by the time it is
        // played nothing listens on that port.
        zelvo::test::FakeHttpServer gone;
        url = gone.base_url() + "/live/demo%20user/s3cret%20pass/11.ts";
    }
    // Reads the whole log anew on every call, so the waits below see lines as they are added. The
    // exact counts rely on a log without earlier failures.
    const auto failures = [] {
        std::istringstream log(zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log"));
        std::size_t count = 0;
        for (std::string line; std::getline(log, line);) {
            if (line.find("Playback failed") != std::string::npos) ++count;
        }
        return count;
    };
    page->play_stream(QString::fromStdString(url), page->current_channels().at(0));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(wait_until([&] { return engine->get_state() == PlaybackState::error; }, PICTURE_WAIT));
    // The bar follows at the page's next tick.
    ASSERT_TRUE(wait_until([&] { return failures() == 1; }));
    // isHidden() looks at the button's own flag, whereas isVisible() would also depend on every
    // parent being shown.
    EXPECT_FALSE(page->overlay()->play_btn()->isHidden());

    page->toggle_play();
    // Waits for a second log line because the error state may still be the one left by the first
    // attempt.
    ASSERT_TRUE(wait_until([&] { return failures() == 2; }, PICTURE_WAIT));
    EXPECT_FALSE(page->overlay()->play_btn()->isHidden());
    const std::string log = zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log");
    // Both account parts of the path must be masked, with the host and the stream's file name kept
    // so that the line stays useful.
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_NE(log.find("Playback failed: " + url.substr(0, url.find("/live/")) + "/live/***/***/11.ts"),
              std::string::npos);
}
