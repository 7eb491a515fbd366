// A channel logo that the provider sends as SVG shows its drawing in the live page's list: the
// program asks the demo provider for it, decodes it with Qt's SVG image plugin and paints it.

#include "demo_provider/demo_pictures.h"
#include "signed_in_window.h"

#include "core/catalogue_record.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/live/live_page.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QListWidget>

#include <cstdlib>
#include <string>

using namespace std::chrono_literals;
using zelvo::CatalogueRecord;
using zelvo::LivePage;
using zelvo::test::SignedInWindow;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

// Allows 24 steps in each of red, green and blue, as scaling and smoothing can shift a painted
// colour: 200 against 224 passes, 225 does not.
bool near(const QColor& seen, const QColor& expected) {
    return std::abs(seen.red() - expected.red()) <= 24 && std::abs(seen.green() - expected.green()) <= 24 &&
           std::abs(seen.blue() - expected.blue()) <= 24;
}

// An invalid record or an icon that is no string gives an empty text, which cannot end in ".svg",
// so the search passes over that row.
std::string icon_of(const QListWidgetItem* item) {
    const auto record = item->data(Qt::UserRole).value<CatalogueRecord>();
    const auto* icon = record.valid() ? record->if_contains("stream_icon") : nullptr;
    return icon && icon->is_string() ? std::string(icon->get_string()) : std::string();
}

}  // namespace

TEST(SvgLogoE2E, TheChannelWhoseLogoComesAsSvgShowsItsDrawing) {
    SignedInWindow demo(test_dirs().root / "provider", "en");
    ASSERT_TRUE(demo.open(QStringLiteral("live"), QSize(1400, 900)));
    auto* live = demo.page<LivePage>(QStringLiteral("live"));
    ASSERT_NE(live, nullptr);
    QListWidget* list = live->chan_list();
    QListWidgetItem* row = nullptr;
    ASSERT_TRUE(wait_until(
        [&] {
            // Each poll searches from the top, as rows may still be arriving; once found, the row
            // is kept and the search stops.
            for (int i = 0; i < list->count() && !row; ++i)
                if (icon_of(list->item(i)).ends_with(".svg")) row = list->item(i);
            return row != nullptr;
        },
        60s))
        << "no channel of the first batch has the SVG logo";
    const std::string path = icon_of(row).substr(demo.provider().base_url().size());
    ASSERT_TRUE(wait_until([&] { return !row->data(Qt::DecorationRole).isNull(); }, 30s)) << "the logo never arrived";
    EXPECT_FALSE(demo.provider().requests_to(path).empty());

    // The grab covers only the visible viewport, so the row must be scrolled into it before its
    // pixels can be read.
    list->scrollToItem(row);
    list->viewport()->repaint();
    const QImage shot = list->viewport()->grab().toImage();
    // The row's logo box, 30 x 30 at 5, 5 of the row: the flag's two halves.
    const QRect box = list->visualItemRect(row).adjusted(5, 5, 0, 0);
    // For a row whose top is 40, the box starts at 45 and the middle is 60, half-way down the
    // logo. The samples at 6 and 24 lie on either side of its centre line at 15, clear of the
    // edges.
    const int middle = box.top() + 15;
    const QColor left = shot.pixelColor(box.left() + 6, middle);
    const QColor right = shot.pixelColor(box.left() + 24, middle);
    EXPECT_TRUE(near(left, QColor(zelvo::demo::VECTOR_LOGO_LEFT))) << left.name().toStdString();
    EXPECT_TRUE(near(right, QColor(zelvo::demo::VECTOR_LOGO_RIGHT))) << right.name().toStdString();
}
