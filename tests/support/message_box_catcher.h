#pragma once

#include "support/modal.h"

#include <QMessageBox>
#include <QString>

namespace zelvo::test {

// Notes the next standard message box that opens after it was made, and closes it with its OK
// button (any other modal widget is rejected), so that the call that opened it returns.
class MessageBoxCatcher {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;

        bool operator==(const Box&) const = default;
    };

    MessageBoxCatcher();

    bool seen() const { return watcher_.fired(); }
    // What the box showed; empty when none came or the modal widget was no message box.
    const Box& box() const { return box_; }

private:
    Box box_;
    ModalWatcher watcher_;
};

void PrintTo(const MessageBoxCatcher::Box& box, std::ostream* os);

}  // namespace zelvo::test
