/*
 * Polls for a modal widget with a timer, which goes on firing inside the nested event loop of a
 * blocking dialog call.
 */
#include "support/modal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace zelvo::test {

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> action)
    : action_(std::move(action)), timer_(std::make_unique<QTimer>()) {
    QWidget* const already_open = QApplication::activeModalWidget();
    timer_->setInterval(10);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this, already_open] {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog that was open before the watcher was made does not count as the new one.
        if (!modal || modal == already_open || fired_) return;
        // Marked and stopped before the action, which may run an event loop of its own in which
        // the timer would fire again.
        fired_ = true;
        timer_->stop();
        action_(modal);
    });
    timer_->start();
}

// Defined here because the header only declares QTimer, and deleting it needs the full type.
ModalWatcher::~ModalWatcher() = default;

void click_button(QWidget* dialog, const char* object_name) {
    auto* button = dialog->findChild<QPushButton*>(QString::fromUtf8(object_name));
    if (!button) {
        ADD_FAILURE() << "no button named " << object_name;
        // Closed anyway, so that the blocking call under test returns.
        if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace zelvo::test
