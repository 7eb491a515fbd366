#include "ui/widgets/elided_label.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QToolTip>
#include <QVBoxLayout>

using zelvo::ElidedLabel;

namespace {

const QChar ELLIPSIS(0x2026);

QString long_text() { return QStringLiteral("Name ").repeated(50); }

// A window of WIDTH holding the label beside a short one, laid out and shown.
struct Holder {
    static constexpr int WIDTH = 300;

    explicit Holder(QLabel* label) {
        auto* layout = new QHBoxLayout(&window);
        auto* neighbour = new QLabel(QStringLiteral("Beside"));
        layout->addWidget(neighbour);
        layout->addWidget(label);
        window.resize(WIDTH, 60);
        window.show();
        QCoreApplication::processEvents();
    }
    QWidget window;
};

// The width the label has for its text.
int text_width(const QLabel& label) { return label.contentsRect().width() - 2 * label.margin(); }

}  // namespace

TEST(ElidedLabel, ShowsATextThatFitsWholeAndCutsALongerOneToItsWidth) {
    struct Case {
        const char* name;
        QString text;
        bool cut;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Living room"), false},
        {"empty", QString(), false},
        {"long with blanks", long_text(), true},
        {"one long word", QStringLiteral("x").repeated(250), true},
        {"long right to left", QString::fromUtf8("اسم طويل جدا ").repeated(20), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* label = new ElidedLabel(c.text);
        label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; padding: 2px 5px;"));
        Holder holder(label);

        EXPECT_EQ(label->text(), c.text) << "the whole text stays the label's text";
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(holder.window.width(), Holder::WIDTH) << "the window was widened";
        EXPECT_LE(holder.window.minimumSizeHint().width(), Holder::WIDTH);
        EXPECT_LE(label->minimumSizeHint().width(), label->width());
        EXPECT_LE(label->geometry().right(), Holder::WIDTH);
        const QString shown = label->shown_text();
        if (c.cut) {
            EXPECT_NE(shown, c.text);
            EXPECT_TRUE(shown.endsWith(ELLIPSIS)) << shown.toStdString();
            // Arabic letters keep their joined form before the ellipsis with a zero-width joiner.
            QString kept = shown.chopped(1);
            if (kept.endsWith(QChar(0x200D))) kept.chop(1);
            EXPECT_TRUE(c.text.startsWith(kept)) << shown.toStdString();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), text_width(*label));
        } else {
            EXPECT_EQ(shown, c.text);
        }
    }
}

// Laid out as the home page's bottom bar: a text, a stretch, a long text.
TEST(ElidedLabel, AsksForLittleRoomButKeepsAShortTextWholeAndTakesTheRoomThereIs) {
    auto* short_label = new ElidedLabel(QStringLiteral("Rating: 7.5"));
    auto* long_label = new ElidedLabel(long_text());
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(short_label);
    layout->addStretch();
    layout->addWidget(long_label);
    window.resize(400, 60);
    window.show();
    QCoreApplication::processEvents();

    // A short text's whole width is its least: the long neighbour is the one that gives way.
    EXPECT_EQ(short_label->minimumSizeHint().width(), short_label->sizeHint().width());
    EXPECT_EQ(short_label->shown_text(), short_label->text());
    EXPECT_LE(long_label->minimumSizeHint().width(),
              ElidedLabel::MINIMUM_CHARACTERS * long_label->fontMetrics().averageCharWidth());
    EXPECT_NE(long_label->shown_text(), long_label->text());
    EXPECT_EQ(window.width(), 400);

    // Given the room, the stretch does not take it from the long text.
    window.resize(window.sizeHint().width(), 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(long_label->shown_text(), long_label->text());
}

TEST(ElidedLabel, CutsAnewWhenItsWidthChanges) {
    auto* label = new ElidedLabel(QStringLiteral("Family account of the living room"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    const auto shown_at = [&](int width) {
        window.resize(width, 60);
        QCoreApplication::processEvents();
        return label->shown_text();
    };
    window.show();
    const QString narrow = shown_at(120);
    const QString narrower = shown_at(90);
    const QString wider = shown_at(180);
    EXPECT_TRUE(narrow.endsWith(ELLIPSIS));
    EXPECT_LT(narrower.size(), narrow.size());
    EXPECT_GT(wider.size(), narrow.size());
    EXPECT_EQ(shown_at(600), label->text());
}

// The cut label paints exactly what a plain label holding the cut text paints: the same colours,
// font, frame, padding, alignment and disabled look.
TEST(ElidedLabel, PaintsTheCutTextAsALabelWould) {
    struct Case {
        const char* name;
        QString style;
        Qt::Alignment alignment;
        bool enabled;
    };
    const Case cases[] = {
        {"left", QStringLiteral("color: #ccc; font-size: 16px; font-weight: bold;"), Qt::AlignLeft | Qt::AlignVCenter,
         true},
        {"centred", QStringLiteral("color: white; background: #2B2B2B; font-size: 16px;"), Qt::AlignCenter, true},
        {"chip", QStringLiteral("color: #AAA; font-size: 16px; border: 1px solid #aaa; padding: 2px 5px;"),
         Qt::AlignLeft | Qt::AlignVCenter, true},
        {"disabled", QStringLiteral("font-size: 14px;"), Qt::AlignCenter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElidedLabel elided(long_text());
        elided.setStyleSheet(c.style);
        elided.setAlignment(c.alignment);
        elided.setEnabled(c.enabled);
        elided.resize(200, 40);
        elided.show();
        QCoreApplication::processEvents();
        const QString shown = elided.shown_text();
        ASSERT_NE(shown, elided.text());

        QLabel plain(shown);
        plain.setTextFormat(Qt::PlainText);
        plain.setStyleSheet(c.style);
        plain.setAlignment(c.alignment);
        plain.setEnabled(c.enabled);
        plain.resize(200, 40);
        plain.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(elided.grab().toImage(), plain.grab().toImage());
    }
}

TEST(ElidedLabel, ACutTextShowsWholeInTheToolTip) {
    const auto tip_after_hover = [](QLabel& label) {
        QHelpEvent hover(QEvent::ToolTip, label.rect().center(), label.mapToGlobal(label.rect().center()));
        QCoreApplication::sendEvent(&label, &hover);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    auto* fits = new ElidedLabel(QStringLiteral("Home"));
    Holder fitting(fits);
    EXPECT_TRUE(tip_after_hover(*fits).isEmpty());

    auto* cut = new ElidedLabel(long_text());
    Holder cutting(cut);
    EXPECT_EQ(tip_after_hover(*cut), long_text());
    QToolTip::hideText();
}

TEST(WrapWithinWidth, ALongWordNeverWidensTheWindowAndALongTextWraps) {
    const QString word = QStringLiteral("x").repeated(250);
    for (const QString& text : {word, long_text()}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(text);
        label->setStyleSheet(QStringLiteral("font-size: 32px; font-weight: bold;"));
        zelvo::wrap_within_width(label);
        layout->addWidget(label);
        window.resize(400, 300);
        window.show();
        QCoreApplication::processEvents();

        EXPECT_TRUE(label->wordWrap());
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(window.width(), 400) << "the window was widened";
        EXPECT_LE(window.minimumSizeHint().width(), 400);
        EXPECT_LE(label->width(), 400);
        if (text != word) {
            EXPECT_GT(label->heightForWidth(label->width()), 2 * label->fontMetrics().height())
                << "a long text takes more lines, not more width";
        }
    }
}
