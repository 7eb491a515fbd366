/*
 * Starts a private Xvfb process and drives programs shown on it as an ordinary X client. The
 * server picks its own display number and reports it over a pipe; that number becomes the display
 * string an XSession opens. A test then finds a window by process id, turns a point in it into
 * screen coordinates through its origin, and clicks there or asks the window to close. The server
 * has to outlive the sessions opened on it, because its destructor ends the process.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zelvo::test {

XvfbServer::XvfbServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Spawned, not forked: a fork of this threaded process could inherit a lock another thread holds
    // (the sanitizers' allocator) and hang before it reaches exec. The write end becomes the child's
    // descriptor 3; dup2 onto itself clears its close-on-exec flag.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // Descriptor 1 is opened first because the next action makes descriptor 2 a copy of it.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* const args[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                          const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1600x1000x24"),
                          const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-noreset"),
                          nullptr};
    // The error comes back as the return value, not in errno. Throwing on failure also means that
    // the destructor does not run, so kill is never called with a pid_ that names no child.
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("Xvfb could not be started");
    }
    // With this end still open here, a server that died early would give no end of file, and the
    // loop below would sit out its whole timeout.
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd wait_for{fds[0], POLLIN, 0};
    // The 30 seconds apply to each byte, not to the whole number. The bytes "99" and a newline
    // give the display ":99".
    while (poll(&wait_for, 1, 30000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // A constructor that throws gets no destructor call, so the child is ended and reaped
        // here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

XSession::XSession(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) throw std::runtime_error("cannot open X display " + display);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display_);
        throw std::runtime_error("the X server lacks the XTEST extension");
    }
}

XSession::~XSession() { XCloseDisplay(display_); }

unsigned long XSession::window_of(pid_t pid) const {
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root window are looked at, which is where top-level windows sit
    // when no window manager has reparented them.
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return 0;
    Window best = 0;
    long best_area = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &remaining, &data) != Success)
            continue;
        // Xlib hands out format 32 items as longs, even where a long has 64 bits. A window without
        // the property still returns Success, but with no items.
        const bool ours = data && items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid;
        if (data) XFree(data);
        const long area = static_cast<long>(attributes.width) * attributes.height;
        // A 1200x800 main window (960000) wins over a 200x100 popup (20000); of two equal areas
        // the first one listed stays.
        if (ours && area > best_area) {
            best = children[i];
            best_area = area;
        }
    }
    if (children) XFree(children);
    return best;
}

QPoint XSession::origin(unsigned long window) const {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
}

void XSession::click(QPoint screen_position) {
    XTestFakeMotionEvent(display_, -1, screen_position.x(), screen_position.y(), CurrentTime);
    // Without this the motion could wait in Xlib's buffer through the pause and reach the server
    // together with the press.
    XSync(display_, False);
    // A pause as a hand would make: the program sees the pointer arrive before the press.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

void XSession::close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask delivers the event to the client that created the window, whatever
    // events it has selected.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

}  // namespace zelvo::test
