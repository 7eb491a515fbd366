// The program's entry routine with a window that closes as soon as the loop has turned. Each start
// appends "started <arguments> in <working folder>" to the file named by ZELVO_RUNNER_REPORT. No
// provisioning thread is started.
#include "core/database.h"
#include "ui/shell/app_main.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <memory>

int main(int argc, char** argv) {
    using namespace zelvo;
    StartupSeams seams;
    seams.start_provisioning = [](std::shared_ptr<Database>) {};
    seams.make_window = [](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
        auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
        QFile file(qEnvironmentVariable("ZELVO_RUNNER_REPORT"));
        if (file.open(QIODevice::Append)) {
            const QStringList arguments = QCoreApplication::arguments().mid(1);
            file.write(QStringLiteral("started %1 in %2\n").arg(arguments.join(QLatin1Char(' ')), QDir::currentPath()).toUtf8());
        }
        MainWindow* shown = window.get();
        QTimer::singleShot(0, shown, [shown] { shown->close(); });
        return window;
    };
    return run_application(argc, argv, std::move(seams));
}
