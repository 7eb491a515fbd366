/*
 * Renders film strips and a film grid in real windows under a dark and a light sheet, and judges
 * them by pixel colours and contrast. The first test serves two generated PNG posters from a local
 * HTTP server, lets the page's loader fetch them, puts each finished pixmap on its list item and
 * takes the picture only once both icons are set. The second sends an enter event to a strip
 * without films and measures its arrow buttons. Each theme round builds its own page and window,
 * while one server answers both rounds of the first test.
 */
#include "core/catalogue_record.h"
#include "core/image_loader.h"
#include "support/contrast.h"
#include "support/fake_http_server.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/films/movie_delegate.h"
#include "ui/widgets/category_row.h"
#include "ui/widgets/image_loader_host.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

// A strip of films (posters, placeholders, an elided title) and a grid card whose title runs, shown
// in a real window in both themes. With ZELVO_SHOT_DIR set, the pictures are saved there.

using zelvo::CatalogueRecord;
using zelvo::MovieDelegate;
using zelvo::SharedCategoryRowWidget;

namespace {

// Encodes a 200 by 300 poster in memory, so the test needs no picture files. The white ring starts
// about 77 pixels down, which leaves the top of the poster in the flat colour that the pixel check
// samples later.
std::string poster_png(QColor colour) {
    QImage image(200, 300, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawEllipse(QRect(40, 80, 120, 120));
    // Painting has to be finished before the image is read back for encoding.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct Page : zelvo::ImageLoaderHost {
    // Mutable because image_loader() is const but hands out a pointer through which the loader can
    // be changed.
    mutable zelvo::ImageLoader loader;
    zelvo::ImageLoader* image_loader() const override { return &loader; }
};

// Returns the same image it passes on for keeping, so the pixel checks and the saved picture come
// from one rendering.
QImage shot(QWidget& window, const QString& name) {
    const QImage image = window.grab().toImage();
    zelvo::test::keep_shot(image, name);
    return image;
}

}  // namespace

TEST(PosterCardsLook, StripAndHoveredGridCardInBothThemes) {
    zelvo::test::FakeHttpServer server;
    server.on("/red.png", zelvo::test::Reply::text(poster_png(QColor(170, 40, 40)), 200, "image/png"));
    server.on("/blue.png", zelvo::test::Reply::text(poster_png(QColor(40, 70, 170)), 200, "image/png"));
    const std::string base = server.base_url();

    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        const QString theme_name = QString::fromUtf8(theme);
        Page page;
        // Puts each finished poster on its item, which is what the wait for the icons below
        // depends on. The loader is also the context object, so the connection ends with it.
        QObject::connect(&page.loader, &zelvo::ImageLoader::finished, &page.loader,
                         [](QListWidgetItem* item, const QPixmap& pixmap) { item->setIcon(QIcon(pixmap)); });
        // The checks below go by position: rows 0 and 1 have posters, row 2 has a long title and
        // no address, row 3 has an address the server was given no answer for. Row 4 has no name
        // at all, only a number.
        const std::vector<CatalogueRecord> films = {
            CatalogueRecord::owned({{"name", "Kırmızı"}, {"stream_icon", base + "/red.png"}}),
            CatalogueRecord::owned({{"name", "Mavi Deniz"}, {"stream_icon", base + "/blue.png"}}),
            CatalogueRecord::owned({{"name", "Posteri olmayan çok uzun bir film adı ve devamı"}}),
            CatalogueRecord::owned({{"name", "Bozuk"}, {"stream_icon", base + "/missing.png"}}),
            CatalogueRecord::owned({{"stream_id", 9}}),
        };
        // Declared after page and so destroyed before it, because the strip inside the window was
        // given a pointer to page.
        QWidget window;
        window.setStyleSheet(theme_name == u"light" ? QStringLiteral("background-color: #F8F8F8;")
                                                    : QStringLiteral("background-color: #121212;"));
        auto* layout = new QVBoxLayout(&window);
        auto* strip = new SharedCategoryRowWidget(
            QStringLiteral("Aksiyon <b>&</b> Macera"), films, &page,
            [](QListWidget* list, zelvo::ImageLoader* loader) { return new MovieDelegate(list, loader); });
        strip->apply_theme(theme_name);
        layout->addWidget(strip);

        auto* grid = new QListWidget;
        grid->setViewMode(QListView::IconMode);
        grid->setSpacing(15);
        grid->setFixedHeight(280);
        auto* grid_delegate = new MovieDelegate(grid);
        grid_delegate->set_theme(theme_name);
        grid->setItemDelegate(grid_delegate);
        for (const char* name : {"Bir varmış bir yokmuş, evvel zaman içinde kalbur saman içinde", "Kısa"}) {
            auto* item = new QListWidgetItem;
            item->setData(Qt::UserRole, QVariant::fromValue(CatalogueRecord::owned({{"name", name}})));
            grid->addItem(item);
        }
        grid->item(0)->setSelected(true);
        // Sets the hover and the title's offset by hand instead of moving a pointer and waiting
        // for the title to run, so the long title stands at the same offset of 120 in both themes'
        // pictures.
        grid_delegate->set_hovered_index(grid->model()->index(0, 0));
        grid_delegate->set_scroll_offset(120);
        layout->addWidget(grid);

        window.resize(900, 620);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QListWidget* list = strip->list_widget();
        // Loading is asynchronous. A picture taken before both icons are set could still show
        // placeholders where posters are expected.
        ASSERT_TRUE(zelvo::test::wait_until([&] { return !list->item(0)->icon().isNull() && !list->item(1)->icon().isNull(); }));
        QTest::qWait(50);
        const QImage image = shot(window, QStringLiteral("poster_cards_") + theme_name);

        // The red poster is on screen; the broken one and the one without an address keep the placeholder.
        const QRect first = list->visualItemRect(list->item(0));
        // Item rectangles are in viewport coordinates, so the point is mapped to the window before
        // it indexes the picture. The two agree pixel for pixel only at a device pixel ratio of 1.
        const QPoint poster_point = list->viewport()->mapTo(&window, first.topLeft() + QPoint(80, 30));
        EXPECT_EQ(image.pixelColor(poster_point), QColor(170, 40, 40));
        // The dark placeholder, 0x11, is a single step from the window's 0x12 background. Only an
        // exact comparison tells the two apart; a tolerance of one would accept an empty spot.
        const QColor placeholder = theme_name == u"light" ? QColor(0xDD, 0xDD, 0xDD) : QColor(0x11, 0x11, 0x11);
        for (int row : {2, 3}) {
            const QRect card = list->visualItemRect(list->item(row));
            EXPECT_EQ(image.pixelColor(list->viewport()->mapTo(&window, card.topLeft() + QPoint(4, 4))), placeholder);
        }
        EXPECT_TRUE(list->item(3)->icon().isNull());
    }
}

// The arrow buttons that the pointer over a strip shows, on the background of each theme's pages.
TEST(PosterCardsLook, TheStripsArrowsReadInBothThemes) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        const QString theme_name = QString::fromUtf8(theme);
        Page page;
        QWidget window;
        window.setStyleSheet(theme_name == u"light" ? QStringLiteral("background-color: #F8F8F8;")
                                                    : QStringLiteral("background-color: #121212;"));
        auto* layout = new QVBoxLayout(&window);
        auto* strip = new SharedCategoryRowWidget(QStringLiteral("Aksiyon"), {}, &page);
        strip->apply_theme(theme_name);
        layout->addWidget(strip);
        window.resize(900, 340);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Sent straight to the strip, so the result does not depend on where the real pointer is.
        // The global position is mapped from the same local point to keep the event consistent.
        QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(strip->mapToGlobal(QPoint(50, 50))));
        QCoreApplication::sendEvent(strip, &enter);
        ASSERT_TRUE(strip->left_btn()->isVisible() && strip->right_btn()->isVisible());
        // The shown buttons ask the layout for room; it answers in the event loop, before the next paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        shot(window, QStringLiteral("strip_arrows_") + theme_name);
        for (const QPushButton* arrow : {strip->left_btn(), strip->right_btn()})
            EXPECT_GE(zelvo::test::rendered_text_contrast(&window, arrow), 3.0);
    }
}
