#pragma once

#include <QString>
#include <QWidget>

namespace zelvo {

// A page of the main window's page stack.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);

    // Restyles the page: "light" gives the light colours, any other name the dark ones.
    virtual void apply_theme(const QString& theme_name) = 0;

    // Called on a page that a later sign-in replaced. The page stays in the stack, hidden, but goes
    // quiet for good: a window that switches accounts many times must not keep the pages of every
    // earlier account playing, polling and downloading at once, nor keep the window as large as one
    // of them needed. Only the first call counts.
    void deactivate();
    bool is_deactivated() const { return deactivated_; }

protected:
    // Stop playback, timers and workers, and stop listening to the data manager.
    virtual void go_quiet() {}

private:
    bool deactivated_ = false;
};

}  // namespace zelvo
