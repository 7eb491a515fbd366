#pragma once

#include "core/catalogue_record.h"
#include "ui/widgets/elided_label.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <span>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStyledItemDelegate;

namespace zelvo {

class ImageLoader;
class ImageLoaderHost;

// One titled, horizontally scrolling strip of cards: a header above a single row of items, with
// arrow buttons that show while the pointer is over the strip. It knows nothing of what the records
// are: the delegate it is given paints them, the callback hears of clicks.
class SharedCategoryRowWidget : public QWidget {
    Q_OBJECT
public:
    // Builds the delegate of the strip's list (its parent) with the page's loader.
    using DelegateFactory = std::function<QStyledItemDelegate*(QListWidget*, ImageLoader*)>;
    using ClickCallback = std::function<void(QListWidgetItem*)>;

    // Every record becomes an item at once, in order. The page's loader is read once, and only when a
    // delegate factory is given. Built without a parent: the caller adds the strip to its layout.
    SharedCategoryRowWidget(const QString& category_name, std::span<const CatalogueRecord> items,
                            ImageLoaderHost* parent_page, DelegateFactory delegate_class = {},
                            ClickCallback click_callback = {});

    // Re-colours the header and hands the theme, unchanged, to a delegate that takes one.
    void apply_theme(const QString& theme_name);

    void scroll_left();
    void scroll_right();

    // The category's name, cut to the strip's width.
    ElidedLabel* header() const { return header_; }
    QListWidget* list_widget() const { return list_widget_; }
    QPushButton* left_btn() const { return left_btn_; }
    QPushButton* right_btn() const { return right_btn_; }

    // How far one arrow click moves the row: one card and its spacing.
    static constexpr int SCROLL_STEP = 170;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPushButton* make_arrow(const char* picture);

    ImageLoaderHost* parent_page_;
    ElidedLabel* header_;
    QPushButton* left_btn_;
    QListWidget* list_widget_;
    QPushButton* right_btn_;
};

}  // namespace zelvo
