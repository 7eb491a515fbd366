#include "ui/widgets/rich_text_label.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <string>

using zelvo::RichTextLabel;
using zelvo::test::wait_until;

namespace {

QString paragraphs(int count) {
    QString html;
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("<p>The user agrees to the terms below, which may change at any time without notice.</p>");
    return html;
}

int document_height(const RichTextLabel& label) {
    return static_cast<int>(std::ceil(label.document()->size().height()));
}

// A label in a scroll area that follows its width, as the agreement and the announcements show theirs.
class RichTextLabelTest : public testing::Test {
protected:
    RichTextLabelTest() {
        window.setFixedSize(700, 500);
        auto* layout = new QVBoxLayout(&window);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        auto* content_layout = new QVBoxLayout(content);
        content_layout->setContentsMargins(15, 15, 15, 15);
        label = new RichTextLabel;
        label->setStyleSheet(QStringLiteral("font-size: 13px;"));
        label->set_line_height(1.6);
        content_layout->addWidget(label);
        content_layout->addStretch();
        scroll->setWidget(content);
        layout->addWidget(scroll);
    }

    // The whole text laid out and the label as tall as it at its width.
    bool settled() const {
        return wait_until([&] {
            return label->whole_layouts() > 0 && label->document()->textWidth() == label->contentsRect().width() &&
                   label->height() == document_height(*label);
        });
    }

    QWidget window;
    QScrollArea* scroll = nullptr;
    RichTextLabel* label = nullptr;
};

}  // namespace

// Each change of a document's width lays its whole text out again: a label that let its layouts try
// widths, and set the width again at every paint, laid an agreement of 3 KB out over and over.
TEST_F(RichTextLabelTest, ALongTextIsLaidOutOnceAtTheWidthTheLabelIsGiven) {
    const struct {
        const char* name;
        QString text;
        bool rich;
    } cases[] = {
        {"3 KB of paragraphs", paragraphs(30), true},
        {"100 KB of paragraphs", paragraphs(1000), true},
        {"a plain text of many lines", paragraphs(200).replace(QStringLiteral("</p>"), QStringLiteral("\n")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh label each time: what is counted is one label's work.
        auto* old = label;
        label = new RichTextLabel;
        label->setStyleSheet(QStringLiteral("font-size: 13px;"));
        label->set_line_height(1.6);
        static_cast<QVBoxLayout*>(scroll->widget()->layout())->replaceWidget(old, label);
        delete old;
        if (c.rich) label->set_rich_text(c.text);
        else label->set_plain_text(c.text);
        window.show();
        ASSERT_TRUE(settled());
        EXPECT_EQ(label->whole_layouts(), 1);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(),
                  scroll->widget()->height() - scroll->viewport()->height());
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

        // Painting, the height at its own width and the hint read what is laid out.
        int relayouts = 0;
        const auto counting = QObject::connect(label->document()->documentLayout(), &QAbstractTextDocumentLayout::update,
                                               [&relayouts] { ++relayouts; });
        window.repaint();
        EXPECT_EQ(label->heightForWidth(label->width()), label->height());
        (void)label->sizeHint();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        window.repaint();
        QCoreApplication::processEvents();
        QObject::disconnect(counting);
        EXPECT_EQ(relayouts, 0);
        EXPECT_EQ(label->whole_layouts(), 1);
        window.hide();
    }
}

TEST_F(RichTextLabelTest, ANewWidthOrTextIsLaidOutOnceMoreAndTheHeightFollows) {
    label->set_rich_text(paragraphs(60));
    window.show();
    ASSERT_TRUE(settled());
    const int wide_height = label->height();

    window.setFixedSize(450, 500);
    ASSERT_TRUE(wait_until([&] { return label->whole_layouts() >= 2; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(label->whole_layouts(), 2);
    EXPECT_GT(label->height(), wide_height);

    label->set_plain_text(QStringLiteral("A line."));
    ASSERT_TRUE(wait_until([&] { return label->height() == document_height(*label); }));
    EXPECT_LT(label->height(), 3 * label->fontMetrics().height());
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}

TEST(RichTextLabel, AShortTextHasItsExactHeightAtEveryWidthItIsAskedFor) {
    RichTextLabel label;
    label.set_plain_text(QStringLiteral("one two three four five six seven eight nine ten"));
    int wider = 0;
    for (int width : {600, 120, 40}) {
        SCOPED_TRACE(width);
        const int height = label.heightForWidth(width);
        EXPECT_EQ(label.document()->textWidth(), width);
        EXPECT_EQ(height, document_height(label));
        EXPECT_GT(height, wider);
        wider = height;
    }
}

// Looking for a word boundary in a long run without one costs the layout the square of its length.
TEST(RichTextLabel, ARunWithoutABlankForSoLongBreaksAnywhere) {
    const struct {
        QString text;
        QTextOption::WrapMode wrap;
    } cases[] = {
        {QString(1000, QLatin1Char('x')) + QStringLiteral(" and more"), QTextOption::WrapAtWordBoundaryOrAnywhere},
        {QString(1001, QLatin1Char('x')), QTextOption::WrapAnywhere},
        {QStringLiteral("<p>") + QString(5000, QLatin1Char('x')) + QStringLiteral("</p>"), QTextOption::WrapAnywhere},
    };
    RichTextLabel label;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        label.set_rich_text(c.text);
        EXPECT_EQ(label.document()->defaultTextOption().wrapMode(), c.wrap);
    }
    label.set_plain_text(QStringLiteral("short words again"));
    EXPECT_EQ(label.document()->defaultTextOption().wrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}
