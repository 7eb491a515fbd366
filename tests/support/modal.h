#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace zelvo::test {

// Drives a modal dialog that a blocking call is about to open: from inside the dialog's own event
// loop, `action` gets the first modal widget that appears after the watcher was made (for example to
// press one of its buttons with QTest). The watcher stops looking when it goes.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> action);
    ~ModalWatcher();
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    // Whether a modal widget appeared and was handed to the action.
    bool fired() const { return fired_; }

private:
    std::function<void(QWidget*)> action_;
    std::unique_ptr<QTimer> timer_;
    bool fired_ = false;
};

// Clicks the child button with this object name; without one the test fails and a dialog is
// rejected, so that the call that opened it returns.
void click_button(QWidget* dialog, const char* object_name);

}  // namespace zelvo::test
