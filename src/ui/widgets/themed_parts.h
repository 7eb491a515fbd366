#pragma once

#include <QString>

class QAbstractScrollArea;
class QComboBox;

namespace zelvo {

// Parts of a widget that the sheets of the widget and of its parents do not give the theme's look.

// The scroll bars of area take `sheet` as their own. Pages and dialogs set backgrounds and borders with
// bare declarations, which reach the scroll bars as well; Qt then draws their arrow buttons in the
// platform's white. A scroll bar's own sheet wins over everything it inherits.
void set_scroll_bar_style(QAbstractScrollArea* area, const QString& sheet);

// The frame around the combo box's open list takes `sheet` as its own. Qt applies no rule of the combo
// box's sheet to that frame unless it has a sheet of its own, and then paints bands of the platform's
// white above and below the list.
void set_combo_popup_style(QComboBox* combo, const QString& sheet);

}  // namespace zelvo
