#include "ui/widgets/custom_message_box.h"

#include "ui/shell/dialog_context.h"
#include "ui/shell/styles.h"
#include "utils/language.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvo {
namespace {

constexpr int BOX_WIDTH = 400;
constexpr int MIN_HEIGHT = 200;

QPushButton* add_button(QHBoxLayout* row, const QString& name, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

void invalidate_all(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* inner = layout->itemAt(i)->layout()) invalidate_all(inner);
    }
    layout->invalidate();
}

int run_box(QWidget* parent, const QString& title, const QString& message, const QString& icon_type,
            const LanguageManager* captions = nullptr) {
    // Held by a guard: the parent may go away while the box's own event loop runs, taking the box along.
    QPointer<CustomMessageBox> box = new CustomMessageBox(title, message, icon_type, parent, captions);
    const int result = box->exec();
    delete box.data();
    return result;
}

}  // namespace

CustomMessageBox::CustomMessageBox(const QString& title, const QString& message, const QString& icon_type,
                                   QWidget* parent, const LanguageManager* captions)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    const QString theme = dialog_theme(parent, ThemeOrder::own_first);
    setStyleSheet(Styles::get_dialog_style(theme));
    resize(BOX_WIDTH, MIN_HEIGHT);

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
    // A long message (a connection error with its address) scrolls once the box is as tall as the screen.
    auto* message_scroll = new QScrollArea;
    message_scroll->setObjectName(QStringLiteral("message_scroll"));
    message_scroll->setWidget(message_label);
    message_scroll->setWidgetResizable(true);
    message_scroll->setFrameShape(QFrame::NoFrame);
    message_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }"));
    message_scroll->viewport()->setAutoFillBackground(false);
    row->addWidget(message_scroll, 1);
    layout->addLayout(row);
    layout->addStretch();

    // Captions are asked without a default: a language lacking the key shows the key.
    const LanguageManager* lang = captions ? captions : dialog_lang(parent);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (question) {
        auto* yes = add_button(buttons, QStringLiteral("yes_button"), lang ? lang->get("yes") : QStringLiteral("Evet"));
        // The light theme's dark caption would be unreadable on #555; the dark theme's is white anyway.
        yes->setStyleSheet(theme == QLatin1String("light") ? QStringLiteral("background-color: #555; color: white;")
                                                           : QStringLiteral("background-color: #555;"));
        connect(yes, &QPushButton::clicked, this, &QDialog::accept);
        auto* no = add_button(buttons, QStringLiteral("no_button"), lang ? lang->get("no") : QStringLiteral("Hayır"));
        connect(no, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        auto* ok = add_button(buttons, QStringLiteral("ok_button"), lang ? lang->get("ok") : QStringLiteral("Tamam"));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    fit_message(layout, message_scroll, message_label);
}

// The box is 400 wide and at least 200 high; it grows for a message that needs more, up to the
// screen's height, and the message scrolls beyond that.
void CustomMessageBox::fit_message(QLayout* layout, QScrollArea* scroll, QLabel* label) {
    // Measured in the style sheet's font, on the width the layout gives the message.
    ensurePolished();
    layout->activate();
    const int text_height = label->heightForWidth(scroll->width());
    scroll->setFixedHeight(std::max(text_height, 1));
    // The box is not shown yet, so its layouts do not hear of the new height by themselves.
    invalidate_all(layout);
    int height = std::max(MIN_HEIGHT, layout->totalSizeHint().height());
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().height() : height;
    if (height > room) {
        scroll->setFixedHeight(std::max(1, text_height - (height - room)));
        invalidate_all(layout);
        height = room;
    }
    setFixedSize(BOX_WIDTH, height);
}

void CustomMessageBox::show_info(QWidget* parent, const QString& title, const QString& message,
                                 const LanguageManager* captions) {
    run_box(parent, title, message, QStringLiteral("info"), captions);
}

bool CustomMessageBox::show_question(QWidget* parent, const QString& title, const QString& message) {
    return run_box(parent, title, message, QStringLiteral("question")) == QDialog::Accepted;
}

}  // namespace zelvo
