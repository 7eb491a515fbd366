/*
 * Builds one button per option, marks the ones that carry the current value, and closes as
 * accepted with the value of the button clicked. The constructor picks one of two colour tables
 * from the parent's theme and writes it into the style sheets, so a later change of theme does not
 * reach an open dialog. A click passes through select_option, which stores the value and then
 * accepts; the cancel button goes straight to reject and leaves the value unset. A caller
 * therefore reads selected_value once the dialog has closed.
 */
#include "ui/settings/selection_dialog.h"

#include "ui/shell/dialog_context.h"
#include "ui/shell/styles.h"
#include "utils/language.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zelvo {
namespace {

// LIGHT and DARK fill these fields by position. A field added or moved must be matched in both
// tables, since all are strings and a shifted colour would still compile.
struct Colours {
    const char *background, *text, *border, *hover, *hover_border;
    const char *marked, *marked_border, *marked_text, *marked_hover;
    const char *cancel, *cancel_text, *cancel_border, *cancel_hover;
};

constexpr Colours LIGHT{"#E0E0E0", "#333", "#CCC", "#D0D0D0", "#BBB", "#888", "#777",
                        "white",   "#999", "#E0E0E0", "#333", "#CCC", "#D0D0D0"};
constexpr Colours DARK{"#2B2B2B", "white", "#333", "#333", "#555", "#444", "#666",
                       "white",   "#555",  "#333", "#CCC", "#444", "#444"};

}  // namespace

SelectionDialog::SelectionDialog(const QString& title, const std::vector<Option>& options,
                                 const QString& current_value, QWidget* parent)
    : QDialog(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setFixedSize(350, 500);

    const QString theme = dialog_theme(parent, ThemeOrder::own_only);
    const bool light = theme == QLatin1String("light");
    // Any theme name other than "light" gets the dark colours.
    const Colours& c = light ? LIGHT : DARK;
    setStyleSheet(Styles::get_dialog_style(theme) +
                  QStringLiteral(" QScrollArea { border: none; background: transparent; }"
                                 " QScrollBar:vertical { width: 8px; background: %1; }"
                                 " QScrollBar::handle:vertical { background: %2; border-radius: 4px; }")
                      .arg(light ? "#F0F0F0" : "transparent", light ? "#CCC" : "#888"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("title_label"));
    // Keeps a title with markup characters from being shown as rich text, which QLabel would
    // otherwise detect by itself.
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral(
        "font-size: 18px; font-weight: bold; border: none; margin-bottom: 10px; background-color: transparent;"));
    layout->addWidget(heading);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("options_area"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* options_layout = new QVBoxLayout(content);
    options_layout->setSpacing(8);
    options_layout->setContentsMargins(0, 0, 5, 0);

    const QString base = QStringLiteral(
                             "QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                             " padding: 18px; font-size: 15px; text-align: left; margin-bottom: 2px; }"
                             " QPushButton:hover { background-color: %4; border-color: %5; }")
                             .arg(c.background, c.text, c.border, c.hover, c.hover_border);
    // Added after base, so for equal selectors its colours win, while the radius, padding and font
    // size of base stay in force. It sets no border for the hover state, so a marked button takes
    // hover_border from base there.
    const QString marked = QStringLiteral(
                               " QPushButton { background-color: %1; color: %2; border-color: %3; font-weight: bold; }"
                               " QPushButton:hover { background-color: %4; }")
                               .arg(c.marked, c.marked_text, c.marked_border, c.marked_hover);
    for (const auto& [label, value] : options) {
        auto* button = new QPushButton(label);
        // The comparison is on the value and not on the label. If no option equals current_value,
        // none is marked.
        button->setProperty("marked", value == current_value);
        button->setStyleSheet(value == current_value ? base + marked : base);
        // The click comes after the constructor has returned, when options may be gone, so each
        // button keeps its own copy of the value.
        const QString chosen = value;
        connect(button, &QPushButton::clicked, this, [this, chosen] { select_option(chosen); });
        options_layout->addWidget(button);
        option_buttons_.push_back(button);
    }
    // Keeps a short list of buttons at the top of the area instead of spreading them over its
    // height.
    options_layout->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll);

    // The language is looked up only through a parent; without one, or without a language manager,
    // the button takes the fixed Turkish text.
    const LanguageManager* lang = parent ? dialog_lang(parent) : nullptr;
    cancel_button_ = new QPushButton(lang ? lang->get("cancel") : QStringLiteral("İptal"));
    cancel_button_->setObjectName(QStringLiteral("cancel_btn"));
    cancel_button_->setCursor(Qt::PointingHandCursor);
    cancel_button_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                       " font-size: 14px; padding: 12px; font-weight: bold; }"
                       " QPushButton:hover { background-color: %4; }")
            .arg(c.cancel, c.cancel_text, c.cancel_border, c.cancel_hover));
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(cancel_button_);
}

// The value is stored before accept(), because accept() ends exec() and notifies listeners, who
// may read selected_value() at once.
void SelectionDialog::select_option(const QString& value) {
    selected_value_ = value;
    accept();
}

}  // namespace zelvo
