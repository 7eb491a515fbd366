/*
 * Paints single cards off screen and checks the pixels or the pictures drawn, so no window has to
 * be shown. Each test fills a Cards list, builds a painter on it and passes one of its indexes to
 * paint_card, which returns an image, or to record_card, which keeps the pixmaps drawn. The
 * hovered index, scroll offset and theme live in the painter, so they are set before the paint
 * they should affect. A painter built with an ImageLoader requests a missing poster while
 * painting, and the answer comes back through the loader's finished signal; one built with a null
 * loader shows the placeholder.
 */
#include "ui/widgets/poster_card_painter.h"

#include "core/catalogue_record.h"
#include "core/image_loader.h"
#include "support/fake_http_server.h"
#include "support/pictures.h"
#include "support/pixmap_recorder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QSignalSpy>

#include <memory>
#include <string>

using namespace std::chrono_literals;
using zelvo::CatalogueRecord;
using zelvo::ImageLoader;
using zelvo::PosterCardPainter;
using zelvo::test::PixmapRecorder;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

// Paint_card fills the image with this colour first, so a pixel that still has it was never
// touched by the painter. It must stay different from the colours the cards use.
const QColor unpainted(Qt::magenta);

// PNG is lossless, so a test can look for exactly this colour in the painted card.
std::string poster_png() { return zelvo::test::encoded_picture({100, 150}, QColor(200, 40, 40), "PNG"); }

// A list of cards, one per record, as a page or a strip fills it.
struct Cards {
    QListWidget list;

    // The list takes ownership of the item. The returned pointer stays valid as long as the Cards
    // object, and tests use it to set an icon or to compare it with the item a loader answers for.
    QListWidgetItem* add(boost::json::object record) {
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, QVariant::fromValue(CatalogueRecord::owned(std::move(record))));
        list.addItem(item);
        return item;
    }
    QModelIndex index(int row) const { return list.model()->index(row, 0); }
};

struct PaintOptions {
    QStyle::State state = QStyle::State_None;
    QFont font = QFont();
};

QImage paint_card(const PosterCardPainter& painter, const QModelIndex& index, const PaintOptions& options = {}) {
    // The image is exactly one card in size, so card coordinates and image coordinates are the
    // same. The format has no alpha, and two paints can be compared with a plain image comparison.
    QImage image(PosterCardPainter::CARD_WIDTH, PosterCardPainter::CARD_HEIGHT, QImage::Format_RGB32);
    image.fill(unpainted);
    QPainter device(&image);
    device.setFont(options.font);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.state = QStyle::State_Enabled | options.state;
    painter.paint(&device, option, index);
    // Painting is finished before the image leaves the function, so no painter is still active on
    // it.
    device.end();
    return image;
}

// Paints a card at (0, 0) on a device of a screen with this pixel ratio that keeps the pictures drawn.
std::unique_ptr<PixmapRecorder> record_card(const PosterCardPainter& painter, const QModelIndex& index, qreal ratio) {
    const QSize card(PosterCardPainter::CARD_WIDTH, PosterCardPainter::CARD_HEIGHT);
    // The size is given in logical pixels; the ratio alone makes the device a denser screen. The
    // card rectangle passed to the painter is therefore the same at ratio 1 and ratio 2.
    auto device = std::make_unique<PixmapRecorder>(card, ratio);
    QPainter on(device.get());
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), card);
    option.state = QStyle::State_Enabled;
    painter.paint(&on, option, index);
    on.end();
    return device;
}

// The smallest rectangle holding every pixel of the area that differs from the colour.
QRect footprint(const QImage& image, const QRect& area, const QColor& colour) {
    // Starts as a null rectangle, and uniting a null rectangle with a pixel gives just that pixel.
    // An area wholly in the given colour therefore returns a null rectangle, which callers test
    // with isNull().
    QRect found;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != colour) found |= QRect(x, y, 1, 1);
    return found;
}

// Needs an exact match. It suits flat fills and the solid core of glyphs, while the blended pixels
// at a glyph's edge do not count.
bool holds(const QImage& image, const QRect& area, const QColor& colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

// Covers rows 0 to 204 and the card's full width of 160 pixels.
const QRect poster_area(0, 0, 160, 205);
const QRect title_box(5, 204, 150, 30);
// The box's first row is the poster area's last one: what only the title can touch.
const QRect title_only(5, 205, 150, 29);
// Below the title box: only the card's fill.
const QPoint fill_point(1, 238);

// Has to be wider than the 150 px title box, since the tests using it expect it to be elided or to
// run.
const QString long_title = QStringLiteral("The Extraordinarily Long Title Of A Film That Never Ends");

}  // namespace

TEST(PosterCardPainter, CardsAre160By240AndAnInvalidIndexPaintsNothing) {
    Cards cards;
    cards.add({{"name", "A"}});
    PosterCardPainter painter(&cards.list, nullptr, "stream_icon");
    EXPECT_EQ(painter.sizeHint(QStyleOptionViewItem(), cards.index(0)), QSize(160, 240));
    EXPECT_EQ(painter.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(160, 240));
    EXPECT_EQ(painter.theme(), QStringLiteral("dark"));

    // An invalid index must leave the device alone: not even the card's background is filled, so
    // no pixel differs from the initial colour.
    const QImage image = paint_card(painter, QModelIndex());
    EXPECT_TRUE(footprint(image, image.rect(), unpainted).isNull());
}

TEST(PosterCardPainter, FillFollowsStateAndTheme) {
    const QColor light_bg(0xF8, 0xF8, 0xF8), light_hover(0xE0, 0xE0, 0xE0), light_place(0xDD, 0xDD, 0xDD);
    const QColor dark_bg(0x1E, 0x1E, 0x1E), dark_hover(0x33, 0x33, 0x33), dark_place(0x11, 0x11, 0x11);
    struct Case {
        const char* theme;
        QStyle::State state;
        QColor fill;
        QColor placeholder;
    };
    // Hover and selection give the same fill, and both together change nothing more. The
    // placeholder depends on the theme alone. Only the exact name "light" selects the light
    // colours: "Light", "blue" and an empty name all fall back to dark.
    const Case cases[] = {
        {"light", QStyle::State_None, light_bg, light_place},
        {"light", QStyle::State_MouseOver, light_hover, light_place},
        {"light", QStyle::State_Selected, light_hover, light_place},
        {"light", QStyle::State_MouseOver | QStyle::State_Selected, light_hover, light_place},
        {"dark", QStyle::State_None, dark_bg, dark_place},
        {"dark", QStyle::State_MouseOver, dark_hover, dark_place},
        {"dark", QStyle::State_Selected, dark_hover, dark_place},
        {"Light", QStyle::State_None, dark_bg, dark_place},
        {"blue", QStyle::State_Selected, dark_hover, dark_place},
        {"", QStyle::State_None, dark_bg, dark_place},
    };
    Cards cards;
    cards.add({{"name", "A"}});
    PosterCardPainter painter(&cards.list, nullptr, "stream_icon");
    // One painter goes through all the cases, so each set_theme must also undo the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + " state " + std::to_string(int(c.state)));
        painter.set_theme(QString::fromUtf8(c.theme));
        const QImage image = paint_card(painter, cards.index(0), {c.state});
        EXPECT_EQ(image.pixelColor(fill_point), c.fill);
        EXPECT_EQ(image.pixelColor(2, 2), c.placeholder);
        // The last pixel of the poster area. Row 204 is also the title box's first row, but that
        // box ends at column 154, so the title cannot reach column 159.
        EXPECT_EQ(image.pixelColor(159, 204), c.placeholder);
        EXPECT_TRUE(holds(image, poster_area, QColor(0x55, 0x55, 0x55)));
    }
}

TEST(PosterCardPainter, PlaceholderTextIsInTheFontThePainterCameWith) {
    Cards cards;
    cards.add({{"name", "A"}});
    PosterCardPainter painter(&cards.list, nullptr, "stream_icon");
    const QColor placeholder(0x11, 0x11, 0x11);
    // Two sizes show that the text follows the device's font: a painter using a fixed size could
    // match the expected width at one of them at most.
    for (int pixels : {12, 24}) {
        SCOPED_TRACE(pixels);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixels);
        const QImage image = paint_card(painter, cards.index(0), {QStyle::State_None, font});
        const QRect text = footprint(image, poster_area, placeholder);
        // The advance includes the blank space beside the outer glyphs while the footprint
        // measures only ink, so the width is compared with a tolerance of 3 pixels.
        const int expected = QFontMetrics(font).horizontalAdvance(QStringLiteral("Yükleniyor..."));
        EXPECT_NEAR(text.width(), expected, 3);
        EXPECT_NEAR(text.center().x(), poster_area.center().x(), 3);
        // Centring applies to the line, not to its ink, so the vertical tolerance grows with the
        // font: 8 pixels at size 12 and 14 at size 24.
        EXPECT_NEAR(text.center().y(), poster_area.center().y(), pixels / 2 + 2);
    }
}

TEST(PosterCardPainter, AnIconIsDrawnCentredWithItsAspectKept) {
    Cards cards;
    QImage wide(320, 100, QImage::Format_RGB32);
    // One flat colour that differs from the card's fill, so the footprint below is exactly the
    // scaled picture.
    wide.fill(QColor(10, 200, 10));
    cards.add({{"name", "A"}})->setIcon(QIcon(QPixmap::fromImage(wide)));
    PosterCardPainter painter(&cards.list, nullptr, "stream_icon");
    const QImage image = paint_card(painter, cards.index(0));
    // Scaled to the area's width (160 x 50), centred in its height, over the card's fill.
    const QRect drawn = footprint(image, poster_area, QColor(0x1E, 0x1E, 0x1E));
    EXPECT_EQ(drawn.width(), 160);
    EXPECT_NEAR(drawn.height(), 50, 1);
    EXPECT_NEAR(drawn.center().y(), poster_area.center().y(), 1);
    // The picture leaves about 155 of the 205 rows free, so a placeholder painted beneath it would
    // show there.
    EXPECT_FALSE(holds(image, poster_area, QColor(0x11, 0x11, 0x11)));
}

TEST(PosterCardPainter, TitleShowsTheNameOrUnknown) {
    struct Case {
        const char* what;
        boost::json::object record;
        const char* shown;
    };
    const Case cases[] = {
        {"missing name", {{"stream_id", 1}}, "Unknown"},
        {"null name", {{"name", nullptr}}, "Unknown"},
        {"number", {{"name", 1917}}, "1917"},
        {"empty", {{"name", ""}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cards cards;
        cards.add(c.record);
        // The second card carries the expected text as its real name. Comparing the two paints
        // checks the title without reading text from pixels, and also proves that the rest of the
        // card is the same.
        cards.add({{"name", c.shown}});
        PosterCardPainter painter(&cards.list, nullptr, "stream_icon");
        EXPECT_EQ(paint_card(painter, cards.index(0)), paint_card(painter, cards.index(1)));
    }
}

TEST(PosterCardPainter, MarqueePositionRunsThroughOneCycle) {
    // A 300 px title in the 150 px box of a card at (0, 0), whose right edge is 154.
    struct Case {
        int offset;
        int x;
    };
    // The position is 154 minus the offset within a cycle of 470, which is the box's 150 plus the
    // title's 300 plus 20 more. Offset 469 gives 154 - 469 = -315, and 470 is back at 154. Offset
    // 1040 is two cycles and 100, so it gives 54 just as 100 does.
    const Case cases[] = {{0, 154}, {2, 152}, {100, 54}, {469, -315}, {470, 154}, {940, 154}, {1040, 54}};
    for (const Case& c : cases) {
        EXPECT_EQ(PosterCardPainter::marquee_x(154, 150, 300, c.offset), c.x) << c.offset;
    }
    EXPECT_EQ(PosterCardPainter::name_rect(QRect(0, 0, 160, 240)), title_box);
    // The box moves with the card: 170 + 5 = 175 and 10 + 204 = 214, with its size unchanged.
    EXPECT_EQ(PosterCardPainter::name_rect(QRect(170, 10, 160, 240)), QRect(175, 214, 150, 30));
}

TEST(PosterCardPainter, HoveredLongTitleRunsAndOthersAreElided) {
    Cards cards;
    cards.add({{"name", long_title.toStdString()}});
    cards.add({{"name", long_title.toStdString()}});
    PosterCardPainter painter(&cards.list, nullptr, "stream_icon");
    const QColor fill(0x1E, 0x1E, 0x1E);
    const QImage still = paint_card(painter, cards.index(0));
    // Elided and centred: text across the middle of the box.
    const QRect elided = footprint(still, title_only, fill);
    EXPECT_NEAR(elided.center().x(), title_box.center().x(), 3);

    painter.set_hovered_index(cards.index(0));
    painter.set_scroll_offset(0);
    // At offset 0 the title starts at the box's right edge: next to nothing shows.
    EXPECT_TRUE(footprint(paint_card(painter, cards.index(0)), title_only.adjusted(0, 0, -2, 0), fill).isNull());

    // The title now starts at 154 - 100 = 54. The bounds below allow one pixel of smoothing to its
    // left and up to three blank pixels before the first letter's ink.
    painter.set_scroll_offset(100);
    const QImage moved = paint_card(painter, cards.index(0));
    const QRect running = footprint(moved, title_only, fill);
    EXPECT_GE(running.left(), 54 - 1);
    EXPECT_LE(running.left(), 54 + 3);
    // The title is longer than the space left from 54 to 154, so its ink must run right up to the
    // box's last column.
    EXPECT_EQ(running.right(), title_box.right());
    // Clipped to the box: nothing of the title spills below it.
    EXPECT_TRUE(footprint(moved, QRect(0, 234, 160, 6), fill).isNull());

    // The other card is not hovered: elided as before.
    EXPECT_EQ(paint_card(painter, cards.index(1)), still);
    // Moving the hover away returns the first card to its elided title, although the scroll offset
    // is still 100.
    painter.set_hovered_index(cards.index(1));
    EXPECT_EQ(paint_card(painter, cards.index(0)), still);
}

TEST(PosterCardPainter, FittingTitleStaysStillWhileHovered) {
    Cards cards;
    cards.add({{"name", "Up"}});
    PosterCardPainter painter(&cards.list, nullptr, "stream_icon");
    const QImage still = paint_card(painter, cards.index(0));
    painter.set_hovered_index(cards.index(0));
    // The offset must have no effect on a title that fits, whether at the start, in the middle or
    // after a long scroll.
    for (int offset : {0, 100, 470}) {
        painter.set_scroll_offset(offset);
        EXPECT_EQ(paint_card(painter, cards.index(0)), still) << offset;
    }
}

TEST(PosterCardPainter, TitleJustWiderThanTheBoxRuns) {
    const QFontMetrics metrics(PosterCardPainter::title_font());
    // Grows by the narrow letter i until one more would pass 150 px, so the two titles lie right
    // on either side of the limit.
    QString fitting = QStringLiteral("W");
    while (metrics.horizontalAdvance(fitting + u'i') <= 150) fitting += u'i';
    const QString wider = fitting + u'i';
    ASSERT_LE(metrics.horizontalAdvance(fitting), 150);
    ASSERT_GT(metrics.horizontalAdvance(wider), 150);

    for (const QString& title : {fitting, wider}) {
        Cards cards;
        cards.add({{"name", title.toStdString()}});
        PosterCardPainter painter(&cards.list, nullptr, "stream_icon");
        const QImage still = paint_card(painter, cards.index(0));
        painter.set_hovered_index(cards.index(0));
        painter.set_scroll_offset(40);
        // One check covers both titles: the fitting one must look the same as before the hover,
        // and the one that is a letter longer must not. A title exactly as wide as the box still
        // counts as fitting.
        EXPECT_EQ(paint_card(painter, cards.index(0)) == still, title == fitting) << title.size();
    }
}

TEST(PosterCardPainter, StripCardAsksAtEachPaintUntilItHasAnIcon) {
    FakeHttpServer server;
    server.on("/p/1.png", Reply::text(poster_png(), 200, "image/png"));
    const std::string address = server.base_url() + "/p/1.png";

    Cards cards;
    // The painters are told to read "stream_icon", so the "cover" address must be ignored. If it
    // were used, the server would not count the expected request.
    QListWidgetItem* item = cards.add({{"name", "A"}, {"stream_icon", address}, {"cover", "http://127.0.0.1:9/x"}});
    // Declared after the cards, so it is destroyed before them and the items its answers point to
    // outlive it.
    ImageLoader loader;
    PosterCardPainter grid(&cards.list, nullptr, "stream_icon");
    PosterCardPainter strip(&cards.list, &loader, "stream_icon");

    // The grid's painter never asks.
    for (int i = 0; i < 3; ++i) paint_card(grid, cards.index(0));
    // Gives a stray request time to reach the server, as a count read at once could be zero merely
    // because it came too early.
    zelvo::test::spin_for(100ms);
    EXPECT_EQ(server.count("/p/1.png"), 0u);

    // The first paint starts the download; the answer goes to this card's item.
    qRegisterMetaType<QListWidgetItem*>();
    // The spy stores signal arguments as variants, so the item pointer's type is registered first.
    // The spy must also exist before the paint that starts the download.
    QSignalSpy answers(&loader, &ImageLoader::finished);
    paint_card(strip, cards.index(0));
    ASSERT_TRUE(wait_until([&] { return answers.count() == 1; }));
    EXPECT_EQ(answers.at(0).at(0).value<QListWidgetItem*>(), item);
    EXPECT_EQ(server.count("/p/1.png"), 1u);

    // Still no icon (nobody set it): each paint asks again, answered from memory inside the paint.
    for (int i = 0; i < 3; ++i) paint_card(strip, cards.index(0));
    // One answer from the download and three from the repaints. There is no wait here, so an
    // answer delivered later by the event loop would fail the check.
    EXPECT_EQ(answers.count(), 4);
    EXPECT_EQ(server.count("/p/1.png"), 1u);

    // As the page does: the answer becomes the icon during the paint, which still shows the
    // placeholder; the next paint shows the poster and asks no more.
    QObject::connect(&loader, &ImageLoader::finished, &cards.list,
                     [](QListWidgetItem* target, const QPixmap& pixmap) { target->setIcon(QIcon(pixmap)); });
    const QImage asked = paint_card(strip, cards.index(0));
    EXPECT_EQ(asked.pixelColor(2, 2), QColor(0x11, 0x11, 0x11));
    EXPECT_EQ(answers.count(), 5);
    // The icon set during the last paint is used here, and the count staying at 5 shows that a
    // card with an icon stops asking.
    const QImage shown = paint_card(strip, cards.index(0));
    EXPECT_TRUE(holds(shown, poster_area, QColor(200, 40, 40)));
    EXPECT_EQ(answers.count(), 5);
}

// A strip card asks for its poster at the size its poster area shows it, on a screen of the
// painter's pixel ratio, and then draws the very picture it was given: painting scales nothing.
TEST(PosterCardPainter, APosterArrivesAtItsDrawnSizeAndIsDrawnAsItCame) {
    FakeHttpServer server;
    server.on("/p/big.jpg", Reply::text(zelvo::test::encoded_picture({600, 900}, Qt::blue, "JPG"), 200, "image/jpeg"));
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        Cards cards;
        QListWidgetItem* item = cards.add({{"name", "A"}, {"stream_icon", server.base_url() + "/p/big.jpg"}});
        // Each ratio gets its own loader, list and painter, so the second pass starts without an
        // icon and has to ask again.
        ImageLoader loader;
        PosterCardPainter strip(&cards.list, &loader, "stream_icon");
        QPixmap delivered;
        QObject::connect(&loader, &ImageLoader::finished, &cards.list, [&](QListWidgetItem* target, const QPixmap& pixmap) {
            delivered = pixmap;
            target->setIcon(QIcon(pixmap));
        });
        // Painted only to make the strip ask for the poster; the recorded pictures are dropped.
        record_card(strip, cards.index(0), ratio);
        ASSERT_TRUE(wait_until([&] { return !item->icon().isNull(); }));

        const std::unique_ptr<PixmapRecorder> painted = record_card(strip, cards.index(0), ratio);
        // Fitting 600 x 900 into 160 x 205 is limited by the height: 600 * 205 / 900 = 136.67, cut
        // to 136. At ratio 2 that rounded size is doubled to 272 x 410, where fitting straight
        // into 320 x 410 would give a width of 273.
        EXPECT_EQ(delivered.size(), QSize(136, 205) * ratio);
        EXPECT_EQ(delivered.devicePixelRatio(), ratio);
        ASSERT_EQ(painted->drawn().size(), 1u);
        const PixmapRecorder::Drawn& drawn = painted->drawn().front();
        // Pixmaps sharing the same data have the same cache key, and a scaled or redrawn one gets
        // a new key. Equal keys therefore prove more than equal pixels would.
        EXPECT_EQ(drawn.pixmap.cacheKey(), delivered.cacheKey()) << "the picture was copied or scaled";
        // Centred in the 160 x 205 poster area, its own pixels one for one.
        EXPECT_EQ(drawn.target, QRectF(12, 0, 136, 205));
        // The source is in the pixmap's own pixels and the target in logical ones. At ratio 2, 272
        // x 410 source pixels land on 136 x 205 logical units, which are as many pixels on the
        // device.
        EXPECT_EQ(drawn.source, QRectF(QPointF(0, 0), QSizeF(delivered.size())));
        EXPECT_EQ(painted->other_pictures(), 0);
    }
    // Both ratios together cost one download: the second loader, though new and asking for another
    // size, must not go back to the server.
    EXPECT_EQ(server.count("/p/big.jpg"), 1u);
}

TEST(PosterCardPainter, StripCardWithoutAddressKeepsThePlaceholder) {
    Cards cards;
    // A missing address and a null one must behave alike: no request, no answer, and the
    // placeholder stays.
    cards.add({{"name", "A"}});
    cards.add({{"name", "B"}, {"stream_icon", nullptr}});
    ImageLoader loader;
    qRegisterMetaType<QListWidgetItem*>();
    QSignalSpy answers(&loader, &ImageLoader::finished);
    PosterCardPainter strip(&cards.list, &loader, "stream_icon");
    for (int row : {0, 1}) {
        EXPECT_EQ(paint_card(strip, cards.index(row)).pixelColor(2, 2), QColor(0x11, 0x11, 0x11));
    }
    // Leaves time for a late answer, even a failed one, to reach the spy before it is counted.
    zelvo::test::spin_for(50ms);
    EXPECT_EQ(answers.count(), 0);
}

TEST(PosterCardPainter, LongStripTitleIsElided) {
    Cards cards;
    ImageLoader loader;
    PosterCardPainter strip(&cards.list, &loader, "stream_icon");
    const QString elided = QFontMetrics(PosterCardPainter::title_font()).elidedText(long_title, Qt::ElideRight, 150);
    // Makes sure the title really is cut at 150 px; otherwise both cards would hold the same name
    // and the comparison would prove nothing.
    ASSERT_NE(elided, long_title);
    cards.add({{"name", long_title.toStdString()}});
    // This name already fits the box and is drawn as it stands, so it shows what the long title's
    // card has to look like.
    cards.add({{"name", elided.toStdString()}});
    EXPECT_EQ(paint_card(strip, cards.index(0)), paint_card(strip, cards.index(1)));
}
