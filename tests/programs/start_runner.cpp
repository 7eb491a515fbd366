// The program's entry routine with a window that closes as soon as the loop has turned. Each start
// appends "started <arguments> in <working folder>" to the file named by ZELVO_RUNNER_REPORT, after
// "database opened while an update is at work" when it got that far while an update's record stood
// and its lock was held, and after "the recovery's mark is still set" when its window would hand
// that on; what its window tells once shown follows as "told <title>: <text>", on one line. No
// provisioning thread is started.
#include "core/database.h"
#include "core/update/update_lock.h"
#include "core/update/update_recovery.h"
#include "core/update/update_state.h"
#include "ui/shell/app_main.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace {

void report(const QString& line) {
    QFile file(qEnvironmentVariable("ZELVO_RUNNER_REPORT"));
    if (file.open(QIODevice::Append)) file.write((line + QLatin1Char('\n')).toUtf8());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zelvo;
    StartupSeams seams;
    seams.start_provisioning = [](std::shared_ptr<Database>) {};
    seams.make_database = [] {
        const version_dialog::UpdateState state(QCoreApplication::applicationDirPath().toStdString());
        std::error_code ec;
        if (std::filesystem::exists(state.record(), ec) && !version_dialog::UpdateLock::try_take(state.lock_file()))
            report(QStringLiteral("database opened while an update is at work"));
        return std::make_shared<Database>();
    };
    seams.make_window = [](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
        auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
        if (qEnvironmentVariableIsSet(RECOVERY_RESTART_VARIABLE)) report(QStringLiteral("the recovery's mark is still set"));
        const QStringList arguments = QCoreApplication::arguments().mid(1);
        report(QStringLiteral("started %1 in %2").arg(arguments.join(QLatin1Char(' ')), QDir::currentPath()));
        MainWindow* shown = window.get();
        // Closed once the loop has turned twice: what the window tells once shown comes first.
        QTimer::singleShot(0, shown, [shown] { QTimer::singleShot(0, shown, [shown] { shown->close(); }); });
        return window;
    };
    seams.show_notice = [](QWidget*, const QString& title, const QString& text, const LanguageManager&) {
        report(QStringLiteral("told %1: %2").arg(title, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    };
    return run_application(argc, argv, std::move(seams));
}
