#include "ui/live/live_page_fixture.h"

#include "support/catalogue_fixture.h"
#include "support/held_answer.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/widgets/waiting_click.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

using zelvo::test::HeldAnswer;
using zelvo::test::LivePageFixture;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

constexpr const char* GUIDE = R"({"epg_listings": [
  {"start": "2024-05-01 20:00:00", "end": "2024-05-01 21:00:00", "title": "SGFiZXJsZXI="},
  {"start": "2024-05-01 21:00:00", "end": "2024-05-01 22:00:00", "title": "U3Bvcg=="}]})";

class LiveGuideWaitLook : public LivePageFixture {};

}  // namespace

// A click on a channel whose guide the provider holds back, in a real window and both themes: the
// window goes on painting with the wait cursor up and the guide empty, and the guide's rows follow
// the answer. With ZELVO_SHOT_DIR set, both states are saved for a person to look at.
TEST_F(LiveGuideWaitLook, TheGuideWaitingForItsChannelInBothThemes) {
    build();
    loaded("{\"categories\": " + zelvo::test::catalogue::live_categories(4) + ", \"streams\": " +
           zelvo::test::catalogue::with_pictures_from(zelvo::test::catalogue::live_streams(40, 4), provider.base_url()) +
           "}");
    page->resize(1280, 720);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        page->apply_theme(QString::fromLatin1(theme));
        HeldAnswer held(Reply::json(GUIDE));
        provider.on_action("get_simple_data_table", held.handler());
        QListWidget* channels = page->chan_list();
        const int row = theme[0] == 'd' ? 1 : 2;
        QTest::mouseClick(channels->viewport(), Qt::LeftButton, {}, channels->visualItemRect(channels->item(row)).center());
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_EQ(page->epg_table()->rowCount(), 0);
        // The window still paints while the guide is asked for: a theme's own background comes.
        QImage waiting;
        const QColor background(theme[0] == 'd' ? "#000000" : "#F8F8F8");
        EXPECT_TRUE(wait_until([&] {
            waiting = page->grab().toImage();
            return waiting.pixelColor(3, waiting.height() - 3) == background;
        }));
        zelvo::test::keep_shot(waiting, QStringLiteral("live_guide_waiting_%1").arg(theme));

        held.release();
        ASSERT_TRUE(wait_until([&] { return page->epg_table()->rowCount() == 2 && !zelvo::WaitingClick::any(); }));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(page->epg_table()->item(0, 3)->text(), QStringLiteral("Haberler"));
        QImage answered;
        EXPECT_TRUE(wait_until([&] {
            answered = page->grab().toImage();
            return answered != waiting;
        }));
        zelvo::test::keep_shot(answered, QStringLiteral("live_guide_answered_%1").arg(theme));
    }
}
