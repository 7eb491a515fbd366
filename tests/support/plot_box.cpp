/*
 * Checks that a text box lays out its plot without trying a second width. A case's plot goes into
 * an info answer through plot_answer, and LaidOutWidths gathers the widths from the layout's size
 * signal. It sees only what is signalled after it was made, so it has to exist before the plot is
 * set.
 */
#include "support/plot_box.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QObject>
#include <QScrollBar>
#include <QSizeF>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace zelvo::test {

std::vector<PlotBoxCase> plot_box_cases() {
    // The sentence has 17 characters, so 1177 rounds give 20009.
    std::string long_plot;
    while (long_plot.size() < 20000) long_plot += "A plot of words. ";
    return {{"short", "A short plot.", false}, {"long", long_plot, true}};
}

std::string plot_answer(const std::string& plot) {
    return boost::json::serialize(boost::json::object{{"info", boost::json::object{{"plot", plot}}}});
}

LaidOutWidths::LaidOutWidths(QTextEdit& box)
    : connection_(QObject::connect(box.document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                                   [this](const QSizeF& size) {
                                       // The size also changes when only the height does, so a
                                       // width already noted is skipped.
                                       if (std::find(widths_.begin(), widths_.end(), size.width()) == widths_.end())
                                           widths_.push_back(size.width());
                                   })) {}

LaidOutWidths::~LaidOutWidths() { QObject::disconnect(connection_); }

void expect_plot_box(const QTextEdit& box, const LaidOutWidths& laid_out, const PlotBoxCase& plot) {
    EXPECT_LE(laid_out.widths().size(), 1u);
    const QScrollBar* bar = box.verticalScrollBar();
    // isVisible is false while a parent is hidden, so the long case needs the box on screen.
    EXPECT_EQ(bar->isVisible(), plot.scrolls);
    EXPECT_EQ(bar->maximum() > 0, plot.scrolls);
}

}  // namespace zelvo::test
