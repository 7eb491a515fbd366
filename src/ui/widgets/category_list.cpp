#include "ui/widgets/category_list.h"

#include "utils/py_compat.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QVariant>

namespace zelvo {

QString category_row_label(std::string_view name, long long count) {
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(py::upper(name))).arg(count);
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
    list->setUpdatesEnabled(true);
}

CategoryId category_id_of(const QListWidgetItem* item) {
    if (!item) return {};
    const QVariant data = item->data(Qt::UserRole);
    if (data.canConvert<CategoryId>() && data.metaType() == QMetaType::fromType<CategoryId>()) {
        return data.value<CategoryId>();
    }
    return {};
}

}  // namespace zelvo
