#pragma once

#include "core/browse_query.h"
#include "core/category_id.h"

#include <boost/json/array.hpp>

#include <QFont>
#include <QString>

#include <string>
#include <unordered_map>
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

// How a page files its provider categories. by_value: counted under category_key of the id, and the
// row carries the id as sent. by_text: counted under the id's text form, and the row carries that text.
enum class CategoryKeying { by_value, by_text };

// Appends a row per provider category (browse_query::category_entry, "Unknown" when unnamed) whose id
// in text form is not hidden, labelled with its name and its count (0 when counts has none), in order;
// none at all while what is hidden is unknown.
void append_category_rows(std::vector<CategoryRow>& rows, const boost::json::array& categories,
                          const browse_query::HiddenCategories& hidden,
                          const std::unordered_map<std::string, long long>& counts, CategoryKeying keying);

// Empties the list and adds one item per row, with the font given, in order; selects nothing.
void fill_category_list(QListWidget* list, const std::vector<CategoryRow>& rows, const QFont& font);

// The id a category row carries; none for a missing item or one without an id.
CategoryId category_id_of(const QListWidgetItem* item);

}  // namespace zelvo
