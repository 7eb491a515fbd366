/*
 * Builds a strip of cards that scrolls sideways by arrow buttons and can change its theme
 * afterwards. The constructor puts one item per record into a list widget, whose cards a delegate
 * from the caller may paint and whose clicks go to the caller's callback. The list's scroll bars
 * are hidden, yet the arrows work by moving the horizontal one. Entering and leaving the strip
 * shows and hides both arrows. A new strip is dark until apply_theme is called.
 */
#include "ui/widgets/category_row.h"

#include "ui/widgets/image_loader_host.h"
#include "ui/widgets/themed_delegate.h"
#include "utils/resource.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <utility>

namespace zelvo {

namespace {

const QString dark_header = QStringLiteral("color: white; font-size: 18px; font-weight: bold; margin-left: 10px;");
const QString light_header = QStringLiteral("color: #333; font-size: 18px; font-weight: bold; margin-left: 10px;");

constexpr const char* LEFT_PICTURE = "images/left_forward.png";
constexpr const char* RIGHT_PICTURE = "images/right_forward.png";

// The arrows are white pictures: on the light theme's background they take a disc of the theme's
// secondary text colour, which they read on.
QString arrow_sheet(const char* picture, const QString& theme_name) {
    // In a style sheet a backslash starts an escape, so a path such as C:\images\a.png is written
    // C:/images/a.png.
    const QString path = resource_qpath(picture).replace(u'\\', u'/');
    // The radius of 20 is half the button's 40 pixels, which makes the background a full disc.
    if (theme_name == u"light")
        return QStringLiteral("QPushButton { border-image: url('%1'); background-color: #555; border: none; "
                              "border-radius: 20px; }"
                              "QPushButton:hover { background-color: #333; }")
            .arg(path);
    return QStringLiteral("QPushButton { border-image: url('%1'); background-color: transparent; border: none; }"
                          "QPushButton:hover { background-color: rgba(255, 255, 255, 0.1); border-radius: 20px; }")
        .arg(path);
}

}  // namespace

SharedCategoryRowWidget::SharedCategoryRowWidget(const QString& category_name, std::span<const CatalogueRecord> items,
                                                 ImageLoaderHost* parent_page, DelegateFactory delegate_class,
                                                 ClickCallback click_callback)
    : QWidget(nullptr), parent_page_(parent_page) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);

    // A provider's category name: never read as markup, and cut to the strip's width.
    header_ = new ElidedLabel(category_name);
    header_->setStyleSheet(dark_header);
    layout->addWidget(header_);

    auto* container = new QWidget;
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    left_btn_ = make_arrow(LEFT_PICTURE);
    connect(left_btn_, &QPushButton::clicked, this, &SharedCategoryRowWidget::scroll_left);
    left_btn_->hide();
    row->addWidget(left_btn_, 0, Qt::AlignVCenter);

    list_widget_ = new QListWidget;
    list_widget_->setViewMode(QListView::IconMode);
    list_widget_->setFlow(QListView::LeftToRight);
    list_widget_->setWrapping(false);
    list_widget_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the bar leaves its range and value in place, so the scroll methods can still use it.
    list_widget_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the bar count in pixels; SCROLL_STEP relies on this, as per-item scrolling would count
    // it in items.
    list_widget_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_widget_->setFixedHeight(260);
    list_widget_->setSpacing(10);
    list_widget_->setStyleSheet(QStringLiteral("background-color: transparent; border: none;"));

    if (delegate_class) {
        // Without a page the factory is still called, with a null loader.
        ImageLoader* loader = parent_page_ ? parent_page_->image_loader() : nullptr;
        // setItemDelegate does not take ownership, so the factory is handed the list to use as the
        // delegate's parent.
        list_widget_->setItemDelegate(delegate_class(list_widget_, loader));
    }
    // Calling an empty std::function throws, so a strip without a callback leaves the click
    // unconnected.
    if (click_callback) {
        connect(list_widget_, &QListWidget::itemClicked, this,
                [callback = std::move(click_callback)](QListWidgetItem* item) { callback(item); });
    }

    // Built once outside the loop, so the items share one string instead of each converting the
    // name again.
    const QVariant name(category_name);
    for (const CatalogueRecord& record : items) {
        // Filled before it joins the list, so that no change is signalled per role.
        auto* item = new QListWidgetItem;
        // The item keeps its own copy of the record, and the span is not used after the
        // constructor. A delegate or callback finds the record under UserRole and the category
        // name one role above.
        item->setData(Qt::UserRole, QVariant::fromValue(record));
        item->setData(Qt::UserRole + 1, name);
        list_widget_->addItem(item);
    }
    row->addWidget(list_widget_);

    right_btn_ = make_arrow(RIGHT_PICTURE);
    connect(right_btn_, &QPushButton::clicked, this, &SharedCategoryRowWidget::scroll_right);
    right_btn_->hide();
    row->addWidget(right_btn_, 0, Qt::AlignVCenter);

    layout->addWidget(container);
}

QPushButton* SharedCategoryRowWidget::make_arrow(const char* picture) {
    auto* button = new QPushButton;
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    // Starting from the dark sheet means that a first apply_theme with the dark theme finds it
    // unchanged and sets nothing.
    button->setStyleSheet(arrow_sheet(picture, QStringLiteral("dark")));
    return button;
}

void SharedCategoryRowWidget::apply_theme(const QString& theme_name) {
    header_->setStyleSheet(theme_name == u"light" ? light_header : dark_header);
    // Only a change of look is set: a page applies its theme to every strip it builds.
    for (auto [button, picture] : {std::pair{left_btn_, LEFT_PICTURE}, std::pair{right_btn_, RIGHT_PICTURE}}) {
        const QString sheet = arrow_sheet(picture, theme_name);
        if (button->styleSheet() != sheet) button->setStyleSheet(sheet);
    }
    // The cast gives null for a delegate that takes no theme, including the list's default one,
    // and that delegate is left alone.
    if (auto* themed = dynamic_cast<ThemedDelegate*>(list_widget_->itemDelegate())) themed->set_theme(theme_name);
    // The cards are drawn on the viewport, so the repaint is asked of it and not of the list.
    list_widget_->viewport()->update();
}

void SharedCategoryRowWidget::scroll_left() {
    QScrollBar* bar = list_widget_->horizontalScrollBar();
    // setValue keeps within the bar's range: from 100 a step of 170 stops at 0, not at -70.
    bar->setValue(bar->value() - SCROLL_STEP);
}

void SharedCategoryRowWidget::scroll_right() {
    QScrollBar* bar = list_widget_->horizontalScrollBar();
    // Two clicks from the start reach 340 if the row is long enough; otherwise the bar stops at
    // its maximum.
    bar->setValue(bar->value() + SCROLL_STEP);
}

void SharedCategoryRowWidget::enterEvent(QEnterEvent* event) {
    // Hidden widgets take no room in the layout, so showing both arrows narrows the list by 80
    // pixels.
    left_btn_->show();
    right_btn_->show();
    QWidget::enterEvent(event);
}

// Moving onto a child, such as the list or an arrow, does not count as leaving, so the arrows stay
// there to be clicked.
void SharedCategoryRowWidget::leaveEvent(QEvent* event) {
    left_btn_->hide();
    right_btn_->hide();
    QWidget::leaveEvent(event);
}

}  // namespace zelvo
