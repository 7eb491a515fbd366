#pragma once

#include <QPointer>
#include <QWidget>

namespace zelvo {

// What a click shows while its request waits for the network: the wait cursor over the program and,
// when asked, the clicked control disabled. Both come back when this goes, also when the control or
// its window went first. Held by the request's continuation (background_request::run), so that an
// answer dropped for a closed dialog still ends the wait.
class WaitingClick {
public:
    enum class Control { disabled, left_enabled };

    explicit WaitingClick(QWidget* control, Control mode = Control::disabled);
    ~WaitingClick();
    WaitingClick(const WaitingClick&) = delete;
    WaitingClick& operator=(const WaitingClick&) = delete;

    // Whether any click of the program waits now.
    static bool any();

private:
    QPointer<QWidget> control_;
    bool disabled_ = false;
};

}  // namespace zelvo
