#include "ui/widgets/custom_message_box.h"

#include "ui/shell/dialog_context.h"
#include "ui/shell/styles.h"
#include "utils/language.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {
namespace {

QPushButton* add_button(QHBoxLayout* row, const QString& name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

int run_box(QWidget* parent, const QString& title, const QString& message, const QString& icon_type) {
    // Held by a guard: the parent may go away while the box's own event loop runs, taking the box along.
    QPointer<CustomMessageBox> box = new CustomMessageBox(title, message, icon_type, parent);
    const int result = box->exec();
    delete box.data();
    return result;
}

}  // namespace

CustomMessageBox::CustomMessageBox(const QString& title, const QString& message, const QString& icon_type,
                                   QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setStyleSheet(Styles::get_dialog_style(dialog_theme(parent, ThemeOrder::own_first)));
    setFixedSize(400, 200);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(20, 20, 20, 20);

    // Messages can carry provider error texts, so no label interprets markup.
    auto* title_label = new QLabel(title);
    title_label->setObjectName(QStringLiteral("title_label"));
    title_label->setTextFormat(Qt::PlainText);
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setStyleSheet(
        QStringLiteral("font-size: 18px; font-weight: bold; border: none; background: transparent;"));
    layout->addWidget(title_label);

    const bool question = icon_type == QLatin1String("question");
    auto* row = new QHBoxLayout;
    auto* icon_label = new QLabel(question ? QStringLiteral("❓") : QStringLiteral("ℹ️"));
    icon_label->setObjectName(QStringLiteral("icon_label"));
    icon_label->setTextFormat(Qt::PlainText);
    icon_label->setFixedSize(48, 48);
    icon_label->setAlignment(Qt::AlignCenter);
    icon_label->setStyleSheet(QStringLiteral("font-size: 32px; color: %1; background: transparent; border: none;")
                                  .arg(question ? QStringLiteral("#007BFF") : QStringLiteral("#28A745")));
    row->addWidget(icon_label);

    auto* message_label = new QLabel(message);
    message_label->setObjectName(QStringLiteral("message_label"));
    message_label->setTextFormat(Qt::PlainText);
    message_label->setWordWrap(true);
    message_label->setStyleSheet(QStringLiteral("font-size: 14px; border: none; background: transparent;"));
    row->addWidget(message_label, 1);
    layout->addLayout(row);
    layout->addStretch();

    // Captions are asked without a default: a language lacking the key shows the key.
    const LanguageManager* lang = dialog_lang(parent);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (question) {
        auto* yes = add_button(buttons, QStringLiteral("yes_button"), lang ? lang->get("yes") : QStringLiteral("Evet"));
        yes->setStyleSheet(QStringLiteral("background-color: #555;"));
        connect(yes, &QPushButton::clicked, this, &QDialog::accept);
        auto* no = add_button(buttons, QStringLiteral("no_button"), lang ? lang->get("no") : QStringLiteral("Hayır"));
        connect(no, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        auto* ok = add_button(buttons, QStringLiteral("ok_button"), lang ? lang->get("ok") : QStringLiteral("Tamam"));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
}

void CustomMessageBox::show_info(QWidget* parent, const QString& title, const QString& message) {
    run_box(parent, title, message, QStringLiteral("info"));
}

bool CustomMessageBox::show_question(QWidget* parent, const QString& title, const QString& message) {
    return run_box(parent, title, message, QStringLiteral("question")) == QDialog::Accepted;
}

}  // namespace zelvo
