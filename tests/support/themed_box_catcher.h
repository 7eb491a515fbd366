#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace zelvo::test {

// Notes every themed message box that opens while it lives, its title and message, and closes it
// with its OK button, so that the call that opened it returns; other modal widgets are left alone.
class ThemedBoxCatcher {
public:
    struct Box {
        QString title;
        QString message;
        QString button;  // the caption of its OK button
    };

    ThemedBoxCatcher();

    const std::vector<Box>& boxes() const { return boxes_; }

private:
    void poll();

    std::vector<Box> boxes_;
    QPointer<QWidget> last_;
    QTimer timer_;
};

}  // namespace zelvo::test
