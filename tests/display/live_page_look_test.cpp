#include "ui/live/live_page_fixture.h"

#include "support/catalogue_fixture.h"
#include "support/contrast.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/live/channel_delegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <string>

using zelvo::test::LivePageFixture;
using zelvo::test::Reply;

namespace {

class LivePageLook : public LivePageFixture {
protected:
    // Logos from our own server (which has none), never from the outside.
    std::string streams_with_own_logos(int count, int categories) const {
        return zelvo::test::catalogue::with_pictures_from(zelvo::test::catalogue::live_streams(count, categories),
                                                          provider.base_url());
    }
};

// A logo drawn as the left half red and the right half blue.
std::string two_colour_svg(int width, int height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) +
           "\" viewBox=\"0 0 2 2\"><rect width=\"1\" height=\"2\" fill=\"#FF0000\"/>"
           "<rect x=\"1\" width=\"1\" height=\"2\" fill=\"#0000FF\"/></svg>";
}

bool near(const QColor& colour, const QColor& wanted) {
    return std::abs(colour.red() - wanted.red()) < 40 && std::abs(colour.green() - wanted.green()) < 40 &&
           std::abs(colour.blue() - wanted.blue()) < 40;
}

}  // namespace

// The page with a catalogue in a real window, in both themes: the page background, the list's own
// background behind unfilled rows and painted channel names. With ZELVO_SHOT_DIR set, the pictures
// are also saved there for a person to look at.
TEST_F(LivePageLook, BothThemesShowTheCatalogue) {
    favorites->add_favorite(boost::json::object{{"name", "x"}, {"stream_id", 2}, {"type", "live"}});
    build();
    loaded("{\"categories\": " + zelvo::test::catalogue::live_categories(12) +
           ", \"streams\": " + streams_with_own_logos(300, 12) + "}");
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
        QImage shot;
        EXPECT_TRUE(zelvo::test::wait_until([&] {
            shot = page->grab().toImage();
            return shot.pixelColor(3, shot.height() - 3) == c.background && page->chan_delegate()->star_rects.size() > 5;
        }));
        EXPECT_EQ(shot.pixelColor(3, shot.height() - 3), c.background);
        EXPECT_GT(page->chan_delegate()->star_rects.size(), 5);
        zelvo::test::keep_shot(shot, QStringLiteral("live_page_%1").arg(c.theme));
    }
}

// Logos sent as SVG show their drawing in the channel rows: downloaded, and read back from the poster
// cache by the next page. A narrow one is stored as it came, a wide one as its scaled JPEG.
TEST_F(LivePageLook, SvgLogosShowTheirDrawing) {
    struct Logo {
        const char* path;
        int width;
        int height;
    };
    const Logo logos[] = {{"/logos/narrow.svg", 60, 60}, {"/logos/wide.svg", 640, 640}};
    std::string streams = "[";
    for (std::size_t i = 0; i < std::size(logos); ++i) {
        provider.on(logos[i].path, Reply::text(two_colour_svg(logos[i].width, logos[i].height), 200, "image/svg+xml"));
        if (i) streams += ", ";
        streams += R"({"name": "Channel )" + std::to_string(i) + R"(", "stream_id": )" + std::to_string(i + 1) +
                   R"(, "category_id": "1", "stream_icon": ")" + provider.base_url() + logos[i].path + "\"}";
    }
    const std::string catalogue =
        R"({"categories": [{"category_id": "1", "category_name": "News"}], "streams": )" + streams + "]}";

    // The first page downloads the logos; the second, with a loader of its own, finds them on disk.
    for (const char* source : {"network", "disk"}) {
        SCOPED_TRACE(source);
        build();
        loaded(catalogue);
        page->resize(1000, 600);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        QListWidget* list = page->chan_list();
        ASSERT_EQ(list->count(), static_cast<int>(std::size(logos)));
        ASSERT_TRUE(zelvo::test::wait_until([&] {
            for (int row = 0; row < list->count(); ++row)
                if (list->item(row)->data(Qt::DecorationRole).isNull()) return false;
            return true;
        }));
        list->viewport()->repaint();
        const QImage shot = list->viewport()->grab().toImage();
        zelvo::test::keep_shot(shot, QStringLiteral("live_svg_logos_%1").arg(source));
        for (int row = 0; row < list->count(); ++row) {
            SCOPED_TRACE(logos[row].path);
            // The row's logo box, 30 x 30 at 5, 5 of the row.
            const QRect box = list->visualItemRect(list->item(row)).adjusted(5, 5, 0, 0);
            const int middle = box.top() + 15;
            EXPECT_TRUE(near(shot.pixelColor(box.left() + 6, middle), QColor(0xFF, 0, 0)))
                << shot.pixelColor(box.left() + 6, middle).name().toStdString();
            EXPECT_TRUE(near(shot.pixelColor(box.left() + 24, middle), QColor(0, 0, 0xFF)))
                << shot.pixelColor(box.left() + 24, middle).name().toStdString();
        }
        for (const Logo& logo : logos) EXPECT_EQ(provider.count(logo.path), 1u);
    }
}

TEST_F(LivePageLook, DarkScrollBarsAndTheSortBoxsOpenListShowNoWhite) {
    build();
    loaded("{\"categories\": " + zelvo::test::catalogue::live_categories(40) +
           ", \"streams\": " + streams_with_own_logos(300, 40) + "}");
    page->resize(1280, 720);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->apply_theme(QStringLiteral("dark"));
    ASSERT_TRUE(zelvo::test::wait_until([&] { return page->chan_list()->verticalScrollBar()->isVisible(); }));
    ASSERT_TRUE(page->cat_list()->verticalScrollBar()->isVisible());

    const QImage shot = page->grab().toImage();
    zelvo::test::keep_shot(shot, QStringLiteral("live_page_scroll_bars_dark"));
    int bars_seen = 0;
    EXPECT_EQ(zelvo::test::near_white_scroll_bar_pixels(*page, shot, &bars_seen), 0);
    EXPECT_GE(bars_seen, 2);

    QComboBox* sort = page->sort_combo();
    sort->showPopup();
    QWidget* popup = sort->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QImage open = popup->grab().toImage();
    zelvo::test::keep_shot(open, QStringLiteral("live_sort_list_dark"));
    // Above and below the entries, where the popup's own frame shows.
    EXPECT_EQ(zelvo::test::near_white_edge_pixels(open, 3), 0);
    sort->hidePopup();
}
