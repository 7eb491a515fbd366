/*
 * Checks a horizontal strip of film cards: a header label above a single-row list, with two arrow
 * buttons that scroll it. Each test builds its own page and strip, so the only things the tests
 * share are the helpers and the two header style sheets. The page stands in for the owner of the
 * image loader and counts reads of it, while the factory, where one is passed, builds the list's
 * delegate and keeps what it was handed. Tests that click, hover or scroll show the widget first
 * and wait for it to be laid out or exposed, because item rectangles, scroll range and pointer
 * events depend on that.
 */
#include "ui/widgets/category_row.h"

#include "core/image_loader.h"
#include "ui/widgets/image_loader_host.h"
#include "ui/widgets/poster_card_painter.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

using zelvo::CatalogueRecord;
using zelvo::ImageLoader;
using zelvo::PosterCardPainter;
using zelvo::SharedCategoryRowWidget;
using zelvo::ThemedDelegate;
using zelvo::test::wait_until;

namespace {

// A page that counts how often its loader is read.
struct FakePage : zelvo::ImageLoaderHost {
    ImageLoader loader;
    int reads = 0;
    // Counting calls tells a loader fetched once and kept from one fetched again, for example on a
    // theme change; the returned pointer alone would look the same.
    ImageLoader* image_loader() override {
        ++reads;
        return &loader;
    }
};

// The index goes into both the name and the id ("Film 0" with 0, "Film 1" with 1), so no two
// records are equal and a wrong order shows up in a comparison.
std::vector<CatalogueRecord> films(int count) {
    std::vector<CatalogueRecord> records;
    for (int i = 0; i < count; ++i) {
        records.push_back(CatalogueRecord::owned({{"name", "Film " + std::to_string(i)}, {"stream_id", i}}));
    }
    return records;
}

// Records the arguments each built delegate got.
struct Factory {
    int calls = 0;
    QListWidget* list = nullptr;
    ImageLoader* loader = nullptr;

    // The returned function captures this, so the Factory must still be alive, at the same
    // address, whenever the strip calls it.
    SharedCategoryRowWidget::DelegateFactory make() {
        return [this](QListWidget* given_list, ImageLoader* given_loader) -> QStyledItemDelegate* {
            ++calls;
            list = given_list;
            loader = given_loader;
            return new PosterCardPainter(given_list, given_loader, "stream_icon");
        };
    }
};

// Takes the first label found among the strip's descendants, so it relies on the header being that
// label; it gives null if there is none.
QLabel* header_of(SharedCategoryRowWidget& strip) { return strip.findChild<QLabel*>(); }

// Compared as whole strings, so even a change of spacing or property order in the widget's style
// sheet fails the tests. The two differ only in colour.
const QString dark_header = QStringLiteral("color: white; font-size: 18px; font-weight: bold; margin-left: 10px;");
const QString light_header = QStringLiteral("color: #333; font-size: 18px; font-weight: bold; margin-left: 10px;");

}  // namespace

TEST(CategoryRow, EmptyStripIsAHeaderAboveAFixedHeightList) {
    FakePage page;
    SharedCategoryRowWidget strip(QStringLiteral("Aksiyon"), {}, &page);
    // The page is handed over as the loader's host and does not become the widget's parent.
    EXPECT_EQ(strip.parent(), nullptr);
    ASSERT_NE(header_of(strip), nullptr);
    EXPECT_EQ(header_of(strip)->text(), QStringLiteral("Aksiyon"));
    EXPECT_EQ(header_of(strip)->styleSheet(), dark_header);
    EXPECT_EQ(strip.list_widget()->count(), 0);
    EXPECT_EQ(strip.list_widget()->minimumHeight(), 260);
    EXPECT_EQ(strip.list_widget()->maximumHeight(), 260);
    EXPECT_EQ(strip.layout()->contentsMargins(), QMargins(0, 10, 0, 10));

    // Of the 320 pixels, the margins of 10 above and below leave 300 for header and list; the list
    // must still stay at 260 and not stretch into the spare room.
    strip.resize(800, 320);
    strip.show();
    EXPECT_EQ(strip.list_widget()->height(), 260);
    EXPECT_TRUE(strip.left_btn()->isHidden());
    EXPECT_TRUE(strip.right_btn()->isHidden());
    EXPECT_EQ(strip.left_btn()->size(), QSize(40, 40));
    EXPECT_EQ(strip.list_widget()->viewMode(), QListView::IconMode);
    EXPECT_FALSE(strip.list_widget()->isWrapping());
}

TEST(CategoryRow, WithoutFactoryTheListKeepsItsDefaultDelegateAndTheLoaderIsUnread) {
    FakePage page;
    const auto records = films(2);
    SharedCategoryRowWidget strip(QStringLiteral("A"), records, &page);
    EXPECT_EQ(page.reads, 0);
    EXPECT_EQ(dynamic_cast<ThemedDelegate*>(strip.list_widget()->itemDelegate()), nullptr);
    EXPECT_NE(qobject_cast<QStyledItemDelegate*>(strip.list_widget()->itemDelegate()), nullptr);

    // The delegate here is not a themed one, so a theme change has to cope with that and recolour
    // the header alone.
    strip.apply_theme(QStringLiteral("light"));
    EXPECT_EQ(header_of(strip)->styleSheet(), light_header);
    EXPECT_EQ(page.reads, 0);
}

TEST(CategoryRow, FactoryGetsTheListAndTheLoaderReadOnce) {
    FakePage page;
    Factory factory;
    const auto records = films(3);
    SharedCategoryRowWidget strip(QStringLiteral("A"), records, &page, factory.make());
    EXPECT_EQ(page.reads, 1);
    EXPECT_EQ(factory.calls, 1);
    EXPECT_EQ(factory.list, strip.list_widget());
    EXPECT_EQ(factory.loader, &page.loader);
    auto* delegate = dynamic_cast<PosterCardPainter*>(strip.list_widget()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // A Qt view does not take ownership of a delegate set on it; being the list's child is what
    // gets the delegate deleted with the list.
    EXPECT_EQ(delegate->parent(), strip.list_widget());

    strip.apply_theme(QStringLiteral("light"));
    strip.apply_theme(QStringLiteral("dark"));
    EXPECT_EQ(page.reads, 1);
}

TEST(CategoryRow, ItemsCarryTheRecordAndTheCategoryNameInOrder) {
    FakePage page;
    const auto records = films(4);
    SharedCategoryRowWidget strip(QStringLiteral("Dram"), records, &page);
    ASSERT_EQ(strip.list_widget()->count(), 4);
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const QListWidgetItem* item = strip.list_widget()->item(row);
        const QVariant data = item->data(Qt::UserRole);
        // The type is checked first because value() returns a default-constructed record on a
        // mismatch, which would make the next failure misleading.
        ASSERT_EQ(data.metaType(), QMetaType::fromType<CatalogueRecord>());
        EXPECT_EQ(data.value<CatalogueRecord>(), records[row]);
        EXPECT_EQ(item->data(Qt::UserRole + 1).toString(), QStringLiteral("Dram"));
        EXPECT_TRUE(item->text().isEmpty());
        EXPECT_TRUE(item->icon().isNull());
    }
}

TEST(CategoryRow, ThemeColoursTheHeaderAndReachesTheDelegateAsGiven) {
    struct Case {
        const char* theme;
        const QString& header;
    };
    // Only the exact, case-sensitive "light" gives the light header; "Light", an empty name and an
    // unknown one fall back to dark. The delegate still receives the string unchanged.
    const Case cases[] = {
        {"light", light_header}, {"dark", dark_header}, {"Light", dark_header}, {"", dark_header}, {"blue", dark_header},
    };
    FakePage page;
    Factory factory;
    SharedCategoryRowWidget strip(QStringLiteral("A"), films(1), &page, factory.make());
    auto* delegate = dynamic_cast<ThemedDelegate*>(strip.list_widget()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        strip.apply_theme(QString::fromUtf8(c.theme));
        EXPECT_EQ(header_of(strip)->styleSheet(), c.header);
        EXPECT_EQ(delegate->theme(), QString::fromUtf8(c.theme));
    }
}

TEST(CategoryRow, HeaderShowsMarkupLiterally) {
    FakePage page;
    const QString name = QStringLiteral("<b>x</b>");
    SharedCategoryRowWidget strip(name, {}, &page);
    QLabel* header = header_of(strip);
    // text() returns the source string however the label draws it, so the width check below is
    // needed too.
    EXPECT_EQ(header->text(), name);
    // Drawn as rich text it would be one bold "x" wide.
    EXPECT_GE(header->sizeHint().width(), header->fontMetrics().horizontalAdvance(name));
}

TEST(CategoryRow, ClicksReachTheCallbackOrOnlySelect) {
    for (bool with_callback : {true, false}) {
        SCOPED_TRACE(with_callback);
        FakePage page;
        Factory factory;
        std::vector<QListWidgetItem*> clicked;
        SharedCategoryRowWidget::ClickCallback callback;
        // In the second round the callback stays empty, and a click must then select the item
        // without calling it.
        if (with_callback) callback = [&](QListWidgetItem* item) { clicked.push_back(item); };
        SharedCategoryRowWidget strip(QStringLiteral("A"), films(3), &page, factory.make(), callback);
        strip.resize(800, 320);
        strip.show();
        QListWidget* list = strip.list_widget();
        // The width becomes 160 once the cards are laid out; a click position computed before that
        // could miss the item.
        ASSERT_TRUE(wait_until([&] { return list->visualItemRect(list->item(1)).width() == 160; }));

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(list->currentItem(), list->item(1));
        EXPECT_TRUE(list->item(1)->isSelected());
        if (with_callback) {
            ASSERT_EQ(clicked.size(), 1u);
            EXPECT_EQ(clicked[0], list->item(1));
        }
    }
}

TEST(CategoryRow, ArrowsShowWhileThePointerIsOverTheStrip) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    FakePage page;
    Factory factory;
    auto* strip = new SharedCategoryRowWidget(QStringLiteral("Header"), films(20), &page, factory.make());
    auto* below = new QWidget;
    below->setFixedHeight(100);
    layout->addWidget(strip);
    layout->addWidget(below);
    window.resize(900, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto arrows_shown = [&] { return strip->left_btn()->isVisible() && strip->right_btn()->isVisible(); };
    // Not the negation of the check above: with just one arrow showing, both are false, so each
    // check covers both buttons.
    const auto arrows_hidden = [&] { return strip->left_btn()->isHidden() && strip->right_btn()->isHidden(); };
    const auto move_to = [&](QWidget* widget, QPoint point) { QTest::mouseMove(widget, point); };

    // Starts with the pointer outside the strip, so that the next move really enters it.
    move_to(below, below->rect().center());
    EXPECT_TRUE(arrows_hidden());

    QLabel* header = header_of(*strip);
    move_to(header, header->rect().center());
    ASSERT_TRUE(wait_until(arrows_shown));

    // Between the strip's own children: no leave.
    QWidget* viewport = strip->list_widget()->viewport();
    move_to(viewport, viewport->rect().center());
    // The arrows are already showing, so waiting for that would return at once; a fixed pause
    // gives a wrongly triggered hide time to happen.
    QTest::qWait(20);
    EXPECT_TRUE(arrows_shown());
    move_to(strip->right_btn(), strip->right_btn()->rect().center());
    QTest::qWait(20);
    EXPECT_TRUE(arrows_shown());
    move_to(header, header->rect().center());
    QTest::qWait(20);
    EXPECT_TRUE(arrows_shown());

    move_to(below, below->rect().center());
    ASSERT_TRUE(wait_until(arrows_hidden));
}

TEST(CategoryRow, ArrowsScrollByOneCardWithinTheRange) {
    FakePage page;
    Factory factory;
    SharedCategoryRowWidget strip(QStringLiteral("A"), films(20), &page, factory.make());
    strip.resize(700, 320);
    strip.show();
    QScrollBar* bar = strip.list_widget()->horizontalScrollBar();
    // The range is known only after layout. Above 1000, the cases starting at 500 stay clear of
    // both ends.
    ASSERT_TRUE(wait_until([&] { return bar->maximum() > 1000; }));
    const int max = bar->maximum();

    struct Case {
        int from;
        bool right;
        int to;
    };
    // One step is 170: 500 goes to 670 or 330. Steps past an end are clamped, so 100 to the left
    // gives 0 rather than -70, and max - 20 to the right gives max.
    const Case cases[] = {
        {0, false, 0},
        {100, false, 0},
        {0, true, 170},
        {500, true, 670},
        {500, false, 330},
        {max, true, max},
        {max - 20, true, max},
        {max, false, max - 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.right ? " right" : " left"));
        bar->setValue(c.from);
        if (c.right) strip.scroll_right();
        else strip.scroll_left();
        // Read straight after the call, so the scroll must take effect at once rather than be
        // animated.
        EXPECT_EQ(bar->value(), c.to);
    }

    // The buttons are wired to the same steps.
    bar->setValue(0);
    // No pointer is over the strip to bring the arrows up, so they are shown by hand before being
    // clicked.
    strip.right_btn()->show();
    strip.left_btn()->show();
    QTest::mouseClick(strip.right_btn(), Qt::LeftButton);
    QTest::mouseClick(strip.right_btn(), Qt::LeftButton);
    EXPECT_EQ(bar->value(), 340);
    QTest::mouseClick(strip.left_btn(), Qt::LeftButton);
    EXPECT_EQ(bar->value(), 170);
}
