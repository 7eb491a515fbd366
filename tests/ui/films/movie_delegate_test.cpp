/*
 * Paints one list row by hand through a MovieDelegate and checks which picture address that paint
 * asks for. The record in the item's user role carries both an icon and a cover address on a fake
 * HTTP server, so the request count of each path tells which one the delegate chose.
 */
#include "ui/films/movie_delegate.h"

#include "core/catalogue_record.h"
#include "core/image_loader.h"
#include "support/fake_http_server.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QPainter>

using zelvo::CatalogueRecord;
using zelvo::ImageLoader;
using zelvo::MovieDelegate;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

TEST(MovieDelegate, AsksForTheFilmsStreamIcon) {
    FakeHttpServer server;
    // Only the requests count here, so both paths answer with bytes that do not decode as a
    // picture.
    server.on("/icon.png", Reply::text("not a picture", 200, "image/png"));
    server.on("/cover.png", Reply::text("not a picture", 200, "image/png"));

    QListWidget list;
    auto* item = new QListWidgetItem;
    item->setData(Qt::UserRole, QVariant::fromValue(CatalogueRecord::owned(
                                    {{"name", "A"}, {"stream_icon", server.base_url() + "/icon.png"},
                                     {"cover", server.base_url() + "/cover.png"}})));
    list.addItem(item);
    ImageLoader loader;
    MovieDelegate delegate(&list, &loader);
    EXPECT_EQ(delegate.list_widget(), &list);
    EXPECT_EQ(delegate.image_loader(), &loader);

    QImage image(160, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    delegate.paint(&painter, option, list.model()->index(0, 0));
    painter.end();

    // The request may reach the server after paint() has returned, so it is waited for before the
    // cover's count is read.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return server.count("/icon.png") == 1; }));
    EXPECT_EQ(server.count("/cover.png"), 0u);
}
