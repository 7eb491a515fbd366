#pragma once

#include <QString>
#include <QTextOption>

#include <cstddef>
#include <string_view>

// What a dialog shows of a text from a provider or the maker's service: plots, cast, genre and the
// other details fields, the agreement. No widgets.
namespace zelvo::dialog_text {

// Laying out more than this on the GUI thread would stop the window for seconds.
inline constexpr std::size_t MAX_CHARACTERS = 100000;

// The first MAX_CHARACTERS characters (code points) of UTF-8 text; a malformed byte counts as one.
QString shown(std::string_view utf8);

// How the layout wraps the text: at word boundaries, or anywhere when it holds a run without a blank
// so long that looking for a boundary in it would cost the layout the square of its length (100,000
// such characters held the window for seconds). A run that long breaks anywhere anyway.
QTextOption::WrapMode wrap_mode(const QString& text);

// The scroll bar of a details dialog's plot box, a few lines high: there from the start for a text
// that fills more lines than the box shows at any width, so that the text is laid out once and not
// again when the bar appears and narrows the box (a plot of 100,000 characters, twice as long).
Qt::ScrollBarPolicy plot_scroll_bar(const QString& text);

}  // namespace zelvo::dialog_text
