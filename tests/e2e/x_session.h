#pragma once

#include <QPoint>

#include <string>
#include <sys/types.h>

struct _XDisplay;

namespace zelvo::test {

// A private X server (Xvfb) for one test, so that clicks sent to a program's window can never land
// on a window of a test running beside it.
class XvfbServer {
public:
    // Throws when the server does not start.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":<n>", for DISPLAY.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A client of an X server that finds another program's window and drives it as a user would:
// pointer clicks through the server's test extension, and the close request a window manager sends
// for a window's close button.
class XSession {
public:
    // Throws when the server cannot be reached or lacks the test extension.
    explicit XSession(const std::string& display);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The largest viewable top-level window of the process, 0 when it shows none.
    unsigned long window_of(pid_t pid) const;
    // Top-left corner of the window on the screen.
    QPoint origin(unsigned long window) const;
    // Moves the pointer there and clicks the left button.
    void click(QPoint screen_position);
    // WM_DELETE_WINDOW, as a window manager sends it.
    void close(unsigned long window);

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace zelvo::test
