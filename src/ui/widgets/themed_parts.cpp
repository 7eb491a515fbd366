#include "ui/widgets/themed_parts.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QScrollBar>

namespace zelvo {

void set_scroll_bar_style(QAbstractScrollArea* area, const QString& sheet) {
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
}

void set_combo_popup_style(QComboBox* combo, const QString& sheet) {
    // The open list lives in that frame from the combo box's first call for its view.
    if (QWidget* frame = combo->view()->parentWidget()) frame->setStyleSheet(sheet);
}

}  // namespace zelvo
