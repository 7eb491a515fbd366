/*
 * Drives the series page of a window signed in to the demo provider, from its category strips to
 * the grid of one category. The strips and posters arrive on their own time, so the test polls for
 * them before it reads them. It takes the path of the first card's cover and looks for it among
 * the requests the provider recorded. Pictures of both views are kept in both themes, the grid's
 * with an overlong name part-way through its run if there is one.
 */
#include "demo_provider/demo_catalogue.h"
#include "signed_in_window.h"

#include "core/catalogue_record.h"
#include "support/shots.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/series/series_delegate.h"
#include "ui/series/series_page.h"
#include "ui/widgets/category_row.h"
#include "ui/widgets/poster_card_painter.h"
#include "core/browse_query.h"
#include "utils/py_compat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <set>
#include <string>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace zelvo::demo;
using zelvo::CatalogueRecord;
using zelvo::SeriesPage;
using zelvo::SharedCategoryRowWidget;
using zelvo::test::SignedInWindow;
using zelvo::test::wait_until;

namespace {

// With ZELVO_SHOT_DIR set, the page's pictures are saved there for a person to look at.
void save_shot(QWidget& widget, const char* name) {
    zelvo::test::keep_shot(widget.grab().toImage(), QString::fromUtf8(name));
}

std::string cover_path(const QListWidgetItem* item) {
    const auto record = item->data(Qt::UserRole).value<CatalogueRecord>();
    const auto* cover = record->if_contains("cover");
    return cover && cover->is_string() ? QUrl(QString::fromUtf8(cover->get_string().c_str())).path().toStdString()
                                       : std::string();
}

}  // namespace

TEST(SeriesRun, TheDemoSeriesShowAsStripsWhosePostersTheFirstBatchAsksFor) {
    const fs::path root = zelvo::test::test_dirs().root / "series";
    SignedInWindow demo(root / "provider", "en");
    ASSERT_TRUE(demo.open(QStringLiteral("series")));
    auto* page = demo.page<SeriesPage>(QStringLiteral("series"));
    ASSERT_NE(page, nullptr);
    auto& provider = demo.provider();
    zelvo::MainWindow& window = demo.window();

    // The first show downloads the catalogue (no cache yet) and the rows view shows its strips.
    const auto strips = [&] {
        // Collected afresh on each call, because the strips appear while the test polls. Layout
        // items that hold no strip are passed over by the cast.
        std::vector<SharedCategoryRowWidget*> found;
        for (int i = 0; i < page->scroll_layout()->count(); ++i)
            if (auto* row = qobject_cast<SharedCategoryRowWidget*>(page->scroll_layout()->itemAt(i)->widget()))
                found.push_back(row);
        return found;
    };
    ASSERT_TRUE(wait_until([&] { return !strips().empty(); }, 60s));
    EXPECT_EQ(page->all_series().size(), static_cast<std::size_t>(DemoCatalogue::SERIES));
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);

    // The strips' painted cards asked the demo for their covers.
    QListWidget* first = strips().front()->list_widget();
    ASSERT_GT(first->count(), 0);
    // An icon on the card shows that its cover had time to be fetched, so the requests are read
    // only after this.
    ASSERT_TRUE(wait_until([&] { return !first->item(0)->icon().isNull(); }, 30s));
    const std::string wanted = cover_path(first->item(0));
    ASSERT_FALSE(wanted.empty());
    std::set<std::string> asked;
    for (const auto& request : provider.requests()) asked.insert(std::string(request.at("path").as_string()));
    EXPECT_TRUE(asked.count(wanted)) << wanted;
    // Taken before any theme is applied here, so "dark" in the name rests on the theme the window
    // starts with.
    save_shot(*page, "series_rows_dark");
    window.apply_theme(QStringLiteral("light"));
    save_shot(*page, "series_rows_light");

    // A grid of one category, with its posters, and a card whose name runs.
    const auto entry = zelvo::browse_query::category_entry(page->categories().at(0), "Unknown");
    ASSERT_TRUE(entry);
    page->reload_category(zelvo::CategoryId(zelvo::py::str(entry->id)));
    QListWidget* grid = page->ser_list();
    // The category's series are worked out off the GUI thread.
    ASSERT_TRUE(wait_until([&] { return !page->busy(); }));
    ASSERT_GT(grid->count(), 0);
    ASSERT_TRUE(wait_until([&] { return !grid->item(0)->icon().isNull(); }, 30s));
    int long_name = -1;
    // The painter's own title font, so that the widths measured are those of the painted names.
    const QFontMetrics metrics(zelvo::PosterCardPainter::title_font());
    for (int i = 0; i < grid->count() && long_name < 0; ++i) {
        const auto record = grid->item(i)->data(Qt::UserRole).value<CatalogueRecord>();
        const QString name = QString::fromStdString(zelvo::browse_query::shown_text(record.object(), "name"));
        // The first name wider than 150 pixels ends the loop: one of 180 at row 4 sets long_name
        // to 4. If none is that wide it stays -1 and no card is hovered below.
        if (metrics.horizontalAdvance(name) > 150) long_name = i;
    }
    for (const char* theme : {"light", "dark"}) {
        window.apply_theme(QString::fromUtf8(theme));
        if (long_name >= 0) {
            // Hover and offset are set by hand, so the picture catches the name in mid-run without
            // a mouse or a timer.
            page->series_delegate()->set_hovered_index(grid->model()->index(long_name, 0));
            page->series_delegate()->set_scroll_offset(90);
        }
        zelvo::test::spin_for(100ms);
        save_shot(*page, (std::string("series_grid_") + theme).c_str());
    }
}
