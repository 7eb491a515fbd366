#include "ui/widgets/wrapped_label.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QWidget>

using zelvo::WrappedLabel;

// Laid out beside a stretch, in a column and in a row (a dialog's details, an announcement's title
// line): the label takes the width it is given and the height its text needs there.
TEST(WrappedLabel, ALongWordNeverWidensTheWindowAndALongTextWrapsToItsWholeHeight) {
    const QString word = QStringLiteral("x").repeated(250);
    const QString words = QStringLiteral("Name ").repeated(20);
    for (const auto direction : {QBoxLayout::TopToBottom, QBoxLayout::LeftToRight}) {
        for (const QString& text : {word, words}) {
            SCOPED_TRACE(direction == QBoxLayout::TopToBottom ? "column" : "row");
            SCOPED_TRACE(text == word ? "one long word" : "many words");
            QWidget window;
            auto* column = new QVBoxLayout(&window);
            auto* layout = new QBoxLayout(direction);
            auto* label = new WrappedLabel(text);
            label->setStyleSheet(QStringLiteral("font-size: 32px; font-weight: bold; margin-top: 10px;"));
            // In a row it shares the width with the stretch; in a column its height is its own.
            layout->addWidget(label, direction == QBoxLayout::LeftToRight ? 1 : 0);
            layout->addStretch();
            column->addLayout(layout);
            column->addStretch();
            window.resize(400, 800);
            window.show();
            QCoreApplication::processEvents();

            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(label->text(), text);
            EXPECT_EQ(window.width(), 400) << "the window was widened";
            EXPECT_LE(window.minimumSizeHint().width(), 400);
            EXPECT_LE(label->width(), 400);
            EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << "the text is cut";
            if (text == words) {
                EXPECT_GT(label->height(), 2 * label->fontMetrics().height())
                    << "a long text takes more lines, not more width";
            }
        }
    }
}
