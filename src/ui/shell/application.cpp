/*
 * Keeps the event loop running when a handler throws. Deliveries pass through notify, which
 * catches whatever escapes, reports it and answers false as if the event had not been handled. The
 * report is built once as a single text, then goes to the application logger and to standard
 * error, so both show the same words.
 */
#include "ui/shell/application.h"

#include "utils/logger.h"

#include <QEvent>
#include <QMetaEnum>
#include <QObject>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace zelvo {
namespace {

// The demangler returns a buffer made with malloc, hence std::free as the deleter. When it fails,
// the raw type name is used.
std::string demangled(const std::type_info* type) {
    if (type == nullptr) return "unknown exception";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

// valueToKey gives null for a number without an enumerator: 1001, a custom type just past
// QEvent::User, comes out as "1001".
std::string event_name(int event_type) {
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(event_type);
    return key ? std::string(key) : std::to_string(event_type);
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Taken before delivery: the handler may delete the receiver before it throws.
    const char* receiver_class = receiver ? receiver->metaObject()->className() : "";
    const int event_type = event ? static_cast<int>(event->type()) : 0;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Must be called inside the handler, where the exception is still the current one.
        report_unhandled_exception(std::current_exception(), receiver_class, event_type);
        return false;
    }
}

std::string describe_exception(const std::exception_ptr& error, const char* receiver_class, int event_type) {
    // Rethrowing a null exception_ptr is undefined, so it is answered here.
    if (!error) return "unknown exception";
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // typeid on the reference gives the thrown class, not std::exception.
        text = demangled(&typeid(e)) + ": " + e.what();
    } catch (...) {
        // Not derived from std::exception: only its type can be told.
        text = demangled(abi::__cxa_current_exception_type());
    }
    if (receiver_class != nullptr && *receiver_class != '\0') {
        text += "\n  while delivering " + event_name(event_type) + " to " + receiver_class;
    }
    return text;
}

void report_unhandled_exception(const std::exception_ptr& error, const char* receiver_class, int event_type) {
    const std::string trace = describe_exception(error, receiver_class, event_type);
    ZLOG_CRITICAL(get_logger(), "Unhandled exception occurred:\n{}", trace);
    std::fprintf(stderr, "%s\n", trace.c_str());
    std::fflush(stderr);
}

}  // namespace zelvo
