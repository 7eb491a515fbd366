#include "ui/shell/page.h"

namespace zelvo {

Page::Page(QWidget* parent) : QWidget(parent) {}

void Page::deactivate() {
    if (deactivated_) return;
    deactivated_ = true;
    go_quiet();
}

}  // namespace zelvo
