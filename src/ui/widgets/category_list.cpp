/*
 * Turns a provider's categories into labelled rows, puts them into a list widget and reads the id
 * back from an item. The id travels in the item's user role, so category_id_of returns what
 * append_category_rows chose for that row.
 */
#include "ui/widgets/category_list.h"

#include "core/browse_query.h"
#include "utils/py_compat.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QVariant>

namespace zelvo {

// For example, "news" with 12 gives "NEWS (12)".
QString category_row_label(std::string_view name, long long count) {
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(py::upper(name))).arg(count);
}

void append_category_rows(std::vector<CategoryRow>& rows, const boost::json::array& categories,
                          const browse_query::HiddenCategories& hidden,
                          const std::unordered_map<std::string, long long>& counts, CategoryKeying keying) {
    // Parental control never fails open.
    if (hidden.unknown) return;
    for (const auto& element : categories) {
        auto entry = browse_query::category_entry(element, "Unknown");
        if (!entry) continue;  // neither a text nor a record
        std::string text = py::str(entry->id);
        // Hidden ids are compared in text form under both keyings.
        if (hidden.ids.contains(text)) continue;
        const std::optional<std::string> key =
            keying == CategoryKeying::by_text ? std::optional<std::string>(text) : category_key(entry->id);
        // A category without a key or without a count still gets its row, showing 0.
        long long count = 0;
        if (key) {
            if (const auto found = counts.find(*key); found != counts.end()) count = found->second;
        }
        rows.push_back({category_row_label(entry->name, count),
                        keying == CategoryKeying::by_text ? CategoryId(std::string_view(text)) : CategoryId(entry->id)});
    }
}

void fill_category_list(QListWidget* list, const std::vector<CategoryRow>& rows, const QFont& font) {
    list->clear();
    // One layout pass for the whole list, not one per row.
    list->setUpdatesEnabled(false);
    for (const CategoryRow& row : rows) {
        auto* item = new QListWidgetItem(row.label);
        item->setData(Qt::UserRole, QVariant::fromValue(row.id));
        item->setFont(font);
        list->addItem(item);
    }
    // Painting stays off until this call, so it has to follow the loop.
    list->setUpdatesEnabled(true);
}

CategoryId category_id_of(const QListWidgetItem* item) {
    if (!item) return {};
    const QVariant data = item->data(Qt::UserRole);
    // The exact type is required as well, since canConvert alone would also accept a value of
    // another type that converts.
    if (data.canConvert<CategoryId>() && data.metaType() == QMetaType::fromType<CategoryId>()) {
        return data.value<CategoryId>();
    }
    return {};
}

}  // namespace zelvo
