/*
 * Builds a frameless dialog of fixed size with two check boxes and a pair of buttons, and reports
 * which boxes are ticked. The constructor takes its language and theme by way of the parent, sets
 * one style sheet for the whole dialog, then stacks heading, boxes and buttons. Nothing is emptied
 * here: the buttons only end the dialog as accepted or rejected, and the ticks stay readable
 * through get_selected_options.
 */
#include "ui/settings/cache_cleaning_dialog.h"

#include "ui/shell/dialog_context.h"
#include "ui/shell/styles.h"
#include "utils/language.h"
#include "utils/resource.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {

CacheCleaningDialog::CacheCleaningDialog(QWidget* parent) : QDialog(parent) {
    const LanguageManager* lang = dialog_lang(parent);
    // Without a language manager the key itself becomes the label, so no text is left blank.
    const auto text = [lang](const char* key) { return lang ? lang->get(key) : QString::fromLatin1(key); };
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setWindowTitle(text("clean_cache"));
    setFixedSize(400, 400);

    const QString theme = dialog_theme(parent, ThemeOrder::own_only);
    // Only the exact name "light" picks the light colours; every other theme name gets the dark
    // set.
    const bool light = theme == QLatin1String("light");
    const QString colour = light ? QStringLiteral("#333") : QStringLiteral("white");
    const QString indicator = light ? QStringLiteral("#DDD") : QStringLiteral("#2B2B2B");
    const QString border = light ? QStringLiteral("#BBB") : QStringLiteral("#555");
    // A backslash starts an escape in a style sheet, so the path inside url() needs forward
    // slashes.
    const QString check = resource_qpath("images/check.png").replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The theme's sheet comes first, so these rules win where both are equally specific. arg()
    // applies to the literal alone and fills all four places in one pass, so a percent sign in the
    // theme's sheet or in the picture path is left as it is.
    setStyleSheet(Styles::get_dialog_style(theme) +
                  QStringLiteral(" QLabel { background: transparent; border: none; color: %1; font-size: 16px; }"
                                 " QCheckBox { background: transparent; border: none; color: %1; font-size: 18px;"
                                 " padding: 10px; spacing: 15px; }"
                                 " QCheckBox::indicator { width: 24px; height: 24px; }"
                                 " QCheckBox::indicator:unchecked { background-color: %2; border: 2px solid %3;"
                                 " border-radius: 4px; }"
                                 " QCheckBox::indicator:checked { background-color: %2; border: 2px solid %3;"
                                 " border-radius: 4px; image: url(\"%4\"); }"
                                 " QPushButton { font-size: 15px; font-weight: bold; padding: 10px; min-width: 130px; }")
                      .arg(colour, indicator, border, check));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);
    layout->setContentsMargins(30, 30, 30, 30);
    auto* heading = new QLabel(text("select_to_clean"));
    heading->setObjectName(QStringLiteral("title_label"));
    // The label's own sheet outranks the dialog's QLabel rule, giving 20 px here instead of 16 px.
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; margin-bottom: 20px; "
                                          "background-color: transparent; border: none; color: %1;")
                               .arg(colour));
    // Most languages' heading is wider than the fixed dialog: it wraps rather than being cut off.
    heading->setWordWrap(true);
    layout->addWidget(heading);
    chk_history_ = new QCheckBox(text("recently_watched"));
    chk_favorites_ = new QCheckBox(text("favorites"));
    layout->addWidget(chk_history_);
    layout->addWidget(chk_favorites_);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    btn_cancel_ = new QPushButton(text("cancel"));
    btn_cancel_->setCursor(Qt::PointingHandCursor);
    connect(btn_cancel_, &QPushButton::clicked, this, &QDialog::reject);
    btn_clean_ = new QPushButton(text("clean"));
    btn_clean_->setObjectName(QStringLiteral("ActionBtn"));
    connect(btn_clean_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(btn_cancel_);
    buttons->addWidget(btn_clean_);
    layout->addLayout(buttons);
}

// The values fill Choices by position, history first; swapping them would still compile and select
// the wrong list. Both can be false, since the clean button works with no box ticked.
CacheCleaningDialog::Choices CacheCleaningDialog::get_selected_options() const {
    return {chk_history_->isChecked(), chk_favorites_->isChecked()};
}

}  // namespace zelvo
