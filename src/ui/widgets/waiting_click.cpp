#include "ui/widgets/waiting_click.h"

#include <QGuiApplication>

namespace zelvo {
namespace {

int waiting = 0;

}  // namespace

WaitingClick::WaitingClick(QWidget* control, Control mode) : control_(control) {
    // Over the whole program: the controls' own pointing-hand cursors would hide a window's cursor.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++waiting;
    if (control_ && mode == Control::disabled && control_->isEnabled()) {
        control_->setEnabled(false);
        disabled_ = true;
    }
}

WaitingClick::~WaitingClick() {
    if (disabled_ && control_) control_->setEnabled(true);
    --waiting;
    QGuiApplication::restoreOverrideCursor();
}

bool WaitingClick::any() { return waiting > 0; }

}  // namespace zelvo
