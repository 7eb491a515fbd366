/*
 * Runs the player as a child process and judges its progress from outside, by its log, its window
 * and its process state. A test calls start, then wait_for_window, then the clicks, then close,
 * since the later steps look the window up by the process id that start produced. The waits poll,
 * and a failure carries the log as it stood. The two functions at the end supply click positions
 * by laying out a main window inside the test process and measuring it.
 */
#include "program_run.h"

#include "log_lines.h"

#include "demo_provider/demo_catalogue.h"

#include "core/database.h"
#include "support/wait.h"
#include "ui/home/category_widget.h"
#include "ui/home/home_button.h"
#include "ui/home/home_page.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcessEnvironment>

#include <unistd.h>

namespace zelvo::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using demo::DEMO_ACCOUNT_NAME;
using demo::DEMO_PASSWORD;
using demo::DEMO_USERNAME;

// Members are built in the order the class declares them, so the X server is up before the session
// connects to its display. Destruction runs in reverse: the process goes first, while its display
// and provider still exist.
ProgramRun::ProgramRun(const fs::path& root)
    : root_(root),
      appdata_(root / "appdata"),
      data_(appdata_ / "Zelvo_Player"),
      log_file_(data_ / "app.log"),
      session_(x_server_.display()),
      provider_(root / "provider") {}

std::string ProgramRun::log() const { return read_if_there(log_file_); }

testing::AssertionResult ProgramRun::start(const std::vector<int>& closed) {
    const fs::path work = root_ / "work";
    const fs::path tmp = root_ / "tmp";
    // Creating these also creates the root folder, where the two console files are opened when the
    // process starts.
    for (const fs::path& folder : {appdata_, work, tmp}) fs::create_directories(folder);
    // The inherited environment is kept and only these entries are replaced, which points the
    // program at this run's display, folders and provider.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_server_.display()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("APPDATA"), QString::fromStdString(appdata_.string()));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((root_ / "xdg").string()));
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.string()));
    env.insert(QStringLiteral("ZELVO_SERVICE_URL"), QString::fromStdString(provider_.base_url()));
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QString::fromStdString(work.string()));
    process_.setStandardOutputFile(QString::fromStdString(console_output().string()));
    process_.setStandardErrorFile(QString::fromStdString(console_errors().string()));
    // Runs in the child between fork and exec, so the test's own descriptors stay open.
    process_.setChildProcessModifier([closed] {
        for (const int fd : closed) ::close(fd);
    });
    process_.start(QStringLiteral(ZELVO_BINARY_DIR "/bin/zelvo_player"), {});
    if (!process_.waitForStarted(10000))
        return testing::AssertionFailure() << "the program did not start: " << process_.errorString().toStdString();
    return testing::AssertionSuccess();
}

testing::AssertionResult ProgramRun::wait_for_window() {
    const auto pid = static_cast<pid_t>(process_.processId());
    const auto running = [&] { return process_.state() == QProcess::Running; };
    // The wait also ends as soon as the process stops, so a crash is reported at once instead of
    // after a minute. That is why the process state is checked before the result.
    const bool shown = wait_until(
        [&] { return !running() || (occurrences(log(), "Entering application loop.") >= 2 && session_.window_of(pid) != 0); },
        60s);
    if (!running())
        return testing::AssertionFailure() << "the program ended before it showed its window\n"
                                           << read_if_there(console_errors()) << "\n"
                                           << log();
    if (!shown)
        return testing::AssertionFailure()
               << "within a minute the program neither entered its event loop twice nor showed its window\n"
               << log();
    return testing::AssertionSuccess();
}

testing::AssertionResult ProgramRun::click_until_logged(QPoint position, const std::string& line,
                                                        std::chrono::milliseconds each) {
    const auto pid = static_cast<pid_t>(process_.processId());
    // The window is looked up again on each attempt because its id changes when the program
    // replaces it. The whole log is searched, so a line written before the first click counts too:
    // pass one that only the click can cause. With 5 s each, as in sign_in, this gives up after
    // about 15 s.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A window that is being replaced is not there to click this time.
        if (const unsigned long window = session_.window_of(pid)) session_.click(session_.origin(window) + position);
        if (wait_until([&] { return log().find(line) != std::string::npos; }, each)) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "three clicks in the window and the log never showed \"" << line << "\"\n"
                                       << log();
}

testing::AssertionResult ProgramRun::sign_in(QPoint card) {
    return click_until_logged(card, "User login successful.", 5s);
}

testing::AssertionResult ProgramRun::close() {
    const unsigned long window = session_.window_of(static_cast<pid_t>(process_.processId()));
    if (window == 0) return testing::AssertionFailure() << "the program shows no window to close\n" << log();
    session_.close(window);
    if (!process_.waitForFinished(30000))
        return testing::AssertionFailure() << "the program did not end within half a minute of its window's close\n"
                                           << log();
    return testing::AssertionSuccess();
}

QPoint account_card_centre() {
    Database db;
    db.add_user(DEMO_ACCOUNT_NAME, DEMO_USERNAME, DEMO_PASSWORD, "http://127.0.0.1:1");
    LanguageManager lang("tr");
    MainWindow window(db, lang, std::nullopt);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    // Lets the event loop run so that the layouts settle before positions are read.
    spin_for(200ms);
    const QString name = QString::fromUtf8(DEMO_ACCOUNT_NAME);
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        if ((label && label->text() == name) || (button && button->text() == name)) {
            // Skips a match on a page that is not showing. The result is relative to the window's
            // top left corner, which click_until_logged adds to the window's origin on screen.
            if (widget->isVisibleTo(&window)) return widget->mapTo(&window, widget->rect().center());
        }
    }
    return {};
}

QPoint home_tile_centre(const std::string& provider_url, CategoryWidget* (HomePage::*tile)() const) {
    Database db;
    const auto id = db.add_user(DEMO_ACCOUNT_NAME, DEMO_USERNAME, DEMO_PASSWORD, provider_url);
    LanguageManager lang("tr");
    MainWindow window(db, lang, *db.get_user(id));
    auto* home = dynamic_cast<HomePage*>(window.page(QStringLiteral("home")));
    if (!home) return {};
    window.switch_page(QStringLiteral("home"));
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    spin_for(300ms);
    // The caller picks the tile through a pointer to a HomePage getter; the point is the centre of
    // that tile's button, not of the whole widget.
    QWidget* widget = (home->*tile)()->btn();
    return widget->mapTo(&window, widget->rect().center());
}

}  // namespace zelvo::test
