#include "ui/shell/page.h"

namespace zelvo {

Page::Page(QWidget* parent) : QWidget(parent) {}

void Page::deactivate() {
    if (deactivated_) return;
    deactivated_ = true;
    // Never shown again, so what it holds no longer sets the least size of the window's page stack.
    // Hidden, the page reaches no layout by itself: the stack measures its pages anew.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    if (QWidget* stack = parentWidget()) stack->updateGeometry();
    go_quiet();
}

}  // namespace zelvo
