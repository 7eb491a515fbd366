/*
 * Checks how errors that escape Qt event handlers are reported, from two sides. One test runs a
 * helper program in a child process and reads its exit state, its log file and its standard error;
 * the other calls describe_exception directly with prepared exception pointers and compares the
 * whole text.
 */
#include "support/test_env.h"
#include "ui/shell/application.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>
#include <string>

using zelvo::describe_exception;
using zelvo::test::read_file;
using zelvo::test::test_dirs;

namespace {

// Derives from nothing, so it has no what() to report: only its type name can appear, with the
// unnamed namespace as prefix.
struct NotAnError {};

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    // Resumes after the whole match, so overlaps count once: "aa" is found once in "aaa". An empty
    // part would never advance.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

// The whole program's entry routine in a child process: both handlers throw, both are reported, and
// the window still closes normally afterwards.
TEST(UnhandledErrorHook, ReportsErrorsThatEscapeHandlersAndTheLoopGoesOn) {
    QProcess child;
    // Starts from a copy of this process's environment because setProcessEnvironment replaces
    // everything; the log read below is found only if the child inherits APPDATA.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);  // APPDATA, TMPDIR: this test's own folders
    child.setWorkingDirectory(QString::fromStdString(test_dirs().work.string()));
    child.start(QStringLiteral(ZELVO_BINARY_DIR "/bin/app_with_throwing_slots"), {});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the window never closed";

    // Checked besides the exit code, which means something only after a normal exit.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);

    const std::string log = read_file(test_dirs().appdata / "Zelvo_Player" / "app.log");
    // One entry for each of the two throws; critical entries from anything else in this log would
    // break the count.
    EXPECT_EQ(count_of(log, " - CRITICAL - "), 2) << log;
    EXPECT_EQ(count_of(log, "Unhandled exception occurred:\n"), 2) << log;
    EXPECT_NE(log.find("std::runtime_error: thrown by a timer's slot\n"), std::string::npos) << log;
    // The thrown int carries no message, so its type name stands alone on the line, followed by
    // the event and its receiver.
    EXPECT_NE(log.find("\nint\n  while delivering MetaCall to QPushButton"), std::string::npos) << log;
    EXPECT_NE(log.find("Application closing normally."), std::string::npos) << log;
    EXPECT_EQ(log.find("Fatal error"), std::string::npos) << log;

    const std::string errors = child.readAllStandardError().toStdString();
    EXPECT_NE(errors.find("std::runtime_error: thrown by a timer's slot"), std::string::npos) << errors;
    EXPECT_NE(errors.find("int\n  while delivering MetaCall to QPushButton"), std::string::npos) << errors;
}

TEST(UnhandledErrorHook, DescribesTheErrorsTypeMessageAndWhereItWasDelivered) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* receiver;
        // A QEvent::Type number: 2 comes out as MouseButtonPress. The cases with 0 and an empty
        // receiver expect no delivery line.
        int event;
        std::string expected;
    };
    const Case cases[] = {
        {"std::exception", std::make_exception_ptr(std::invalid_argument("bad id")), "", 0,
         "std::invalid_argument: bad id"},
        {"with receiver", std::make_exception_ptr(std::runtime_error("boom")), "zelvo::UsersPage", 2,
         "std::runtime_error: boom\n  while delivering MouseButtonPress to zelvo::UsersPage"},
        {"not an std::exception", std::make_exception_ptr(NotAnError{}), "", 0, "(anonymous namespace)::NotAnError"},
        {"nothing caught", std::exception_ptr(), "", 0, "unknown exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe_exception(c.error, c.receiver, c.event), c.expected);
    }
}
