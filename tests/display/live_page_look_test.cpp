#include "ui/live/live_page_fixture.h"

#include "support/catalogue_fixture.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/live/channel_delegate.h"

#include <QImage>
#include <QListWidget>
#include <QTest>

using zelvo::test::LivePageFixture;

namespace {

class LivePageLook : public LivePageFixture {};

}  // namespace

// The page with a catalogue in a real window, in both themes: the page background, the list's own
// background behind unfilled rows and painted channel names. With ZELVO_SHOT_DIR set, the pictures
// are also saved there for a person to look at.
TEST_F(LivePageLook, BothThemesShowTheCatalogue) {
    favorites->add_favorite(boost::json::object{{"name", "x"}, {"stream_id", 2}, {"type", "live"}});
    build();
    std::string streams = zelvo::test::catalogue::live_streams(300, 12);
    // Logos from our own server (which has none), never from the outside.
    const std::string outside = "logo.example.tv";
    const std::string own = provider.base_url().substr(std::string("http://").size());
    for (std::size_t at = 0; (at = streams.find(outside, at)) != std::string::npos; at += own.size())
        streams.replace(at, outside.size(), own);
    loaded("{\"categories\": " + zelvo::test::catalogue::live_categories(12) + ", \"streams\": " + streams + "}");
    page->resize(1280, 720);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    struct Case {
        const char* theme;
        QColor background;
    };
    for (const Case& c : {Case{"dark", QColor("#000000")}, Case{"light", QColor("#F8F8F8")}}) {
        SCOPED_TRACE(c.theme);
        page->apply_theme(c.theme);
        zelvo::test::spin_for(std::chrono::milliseconds(300));
        const QImage shot = page->grab().toImage();
        EXPECT_EQ(shot.pixelColor(3, shot.height() - 3), c.background);
        EXPECT_GT(page->chan_delegate()->star_rects.size(), 5);
        zelvo::test::keep_shot(shot, QStringLiteral("live_page_%1").arg(c.theme));
    }
}
