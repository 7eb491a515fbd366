#pragma once

#include "core/category_id.h"

#include <QFont>
#include <QString>

#include <vector>

class QListWidget;
class QListWidgetItem;

namespace zelvo {

// A row of a browse page's category list: its label and the id it carries in the user role.
struct CategoryRow {
    QString label;
    CategoryId id;
};

// The label of a category row: the name upper-cased with the full Unicode mapping, then " (count)".
QString category_row_label(std::string_view name, long long count);

// Empties the list and adds one item per row, with the font given, in order; selects nothing.
void fill_category_list(QListWidget* list, const std::vector<CategoryRow>& rows, const QFont& font);

// The id a category row carries; none for a missing item or one without an id.
CategoryId category_id_of(const QListWidgetItem* item);

}  // namespace zelvo
