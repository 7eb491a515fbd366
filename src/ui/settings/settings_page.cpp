#include "ui/settings/settings_page.h"

#include "core/database.h"
#include "utils/language.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {

SettingsPage::SettingsPage(MainWindow* main_window)
    : main_window_(main_window), db_(&main_window->db()), lang_(main_window->lang()) {
    current_theme_ = main_window_->current_theme().value_or(QStringLiteral("dark"));
    setObjectName(QStringLiteral("settings_page"));
    setAttribute(Qt::WA_StyledBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    auto* top = new QHBoxLayout;
    auto* back = new QPushButton(lang_->get("back"));
    back->setObjectName(QStringLiteral("back_btn"));
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, [this] { main_window_->switch_page(QStringLiteral("home")); });
    top->addWidget(back);
    title_label_ = new QLabel(lang_->get("settings"));
    title_label_->setObjectName(QStringLiteral("title_label"));
    top->addWidget(title_label_, 1);
    layout->addLayout(top);
    layout->addStretch();

    apply_theme(current_theme_);
}

void SettingsPage::apply_theme(const QString& theme_name) {
    current_theme_ = theme_name;
    const bool light = theme_name == QLatin1String("light");
    setStyleSheet(QStringLiteral("QWidget#settings_page { background-color: %1; } QLabel { color: %2; }")
                      .arg(light ? QStringLiteral("#F8F8F8") : QStringLiteral("#000000"),
                           light ? QStringLiteral("#333") : QStringLiteral("white")));
    title_label_->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
}

}  // namespace zelvo
