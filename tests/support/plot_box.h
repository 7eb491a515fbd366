#pragma once

#include <QMetaObject>
#include <QtGlobal>

#include <string>
#include <vector>

class QTextEdit;

namespace zelvo::test {

// A details dialog's plot box and the plots it is tried with: one that fits, and one that overflows
// the box at any width, which must be laid out at one width only.
struct PlotBoxCase {
    const char* name;
    std::string plot;
    bool scrolls;
};
std::vector<PlotBoxCase> plot_box_cases();

// An info answer holding only the plot.
std::string plot_answer(const std::string& plot);

// The widths a plot box's document is laid out at from construction until this goes.
class LaidOutWidths {
public:
    explicit LaidOutWidths(QTextEdit& box);
    ~LaidOutWidths();
    LaidOutWidths(const LaidOutWidths&) = delete;
    LaidOutWidths& operator=(const LaidOutWidths&) = delete;

    const std::vector<qreal>& widths() const { return widths_; }

private:
    std::vector<qreal> widths_;
    QMetaObject::Connection connection_;
};

// At most one width, and the scroll bar shown (with room to scroll) exactly for the long plot.
void expect_plot_box(const QTextEdit& box, const LaidOutWidths& laid_out, const PlotBoxCase& plot);

}  // namespace zelvo::test
