/*
 * Limits what a long text costs the window: it cuts the text to a length that can be laid out, and
 * picks the wrap mode and scroll bar policy from the text's own shape.
 */
#include "core/dialog_text.h"

#include "utils/py_compat.h"

namespace zelvo::dialog_text {
namespace {

constexpr qsizetype LONGEST_WRAPPED_RUN = 1000;
// Characters that fill more lines than a plot box shows, whatever its width.
constexpr qsizetype SURELY_SCROLLING_PLOT = 2000;

}  // namespace

QString shown(std::string_view utf8) {
    const std::string_view head = py::head(utf8, MAX_CHARACTERS);
    return QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
}

QTextOption::WrapMode wrap_mode(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        // Any blank restarts the count, so a run of 1000 still wraps at words; one more switches
        // the whole text.
        run = c.isSpace() ? 0 : run + 1;
        if (run > LONGEST_WRAPPED_RUN) return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

Qt::ScrollBarPolicy plot_scroll_bar(const QString& text) {
    return text.size() > SURELY_SCROLLING_PLOT ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
}

}  // namespace zelvo::dialog_text
