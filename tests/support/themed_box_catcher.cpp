/*
 * A repeating timer looks at the active modal widget, so it gets its turn inside the event loop of
 * the call that opened the box. Each newly seen box has its texts copied before the click, since
 * closing may delete it.
 */
#include "support/themed_box_catcher.h"

#include "support/modal.h"
#include "ui/widgets/custom_message_box.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace zelvo::test {

ThemedBoxCatcher::ThemedBoxCatcher() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
    timer_.start();
}

void ThemedBoxCatcher::poll() {
    auto* box = qobject_cast<CustomMessageBox*>(QApplication::activeModalWidget());
    // A box may still be active at the next tick. The QPointer goes null when a box is deleted, so
    // a new box at the same address still counts.
    if (!box || box == last_.data()) return;
    last_ = box;
    const auto text_of = [box](const char* name) {
        const auto* label = box->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QString();
    };
    const auto* ok = box->findChild<QPushButton*>(QStringLiteral("ok_button"));
    boxes_.push_back({text_of("title_label"), text_of("message_label"), ok ? ok->text() : QString()});
    click_button(box, "ok_button");
}

}  // namespace zelvo::test
