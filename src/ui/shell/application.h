#pragma once

#include <QApplication>

#include <exception>
#include <string>

class QEvent;
class QObject;

namespace zelvo {

// The program's application object. An error that escapes an event handler or a slot is reported
// through report_unhandled_exception and the event loop goes on with the next event: one failing
// click must not take the whole program down.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The text that stands for a trace of a caught error: its type and message, and where it was being
// delivered when the receiver's class and the event are known ("" and 0 when not).
std::string describe_exception(const std::exception_ptr& error, const char* receiver_class = "", int event_type = 0);

// Logs "Unhandled exception occurred:" at critical level on the application logger with the
// description, and writes the same to standard error.
void report_unhandled_exception(const std::exception_ptr& error, const char* receiver_class = "", int event_type = 0);

}  // namespace zelvo
