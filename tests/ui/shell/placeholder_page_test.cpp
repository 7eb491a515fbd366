/*
 * Builds a placeholder page without a parent and checks that its only label shows the given text,
 * centred and in a fixed style, as the layout's first item.
 */
#include "ui/shell/placeholder_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>

TEST(PlaceholderPage, ShowsItsTextCentred) {
    zelvo::PlaceholderPage page(QStringLiteral("Yakında"));
    EXPECT_EQ(page.parent(), nullptr);
    const auto labels = page.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Yakında"));
    EXPECT_EQ(labels[0]->alignment(), Qt::AlignCenter);
    EXPECT_EQ(labels[0]->styleSheet(), QStringLiteral("font-size: 24px; color: #555;"));
    EXPECT_EQ(page.layout()->indexOf(labels[0]), 0);
}
