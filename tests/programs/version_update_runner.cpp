// The program's entry routine with a window that opens the version dialog at once and presses its
// Update button as soon as it shows, as a user would. Each start appends "started <pid> <working
// folder>" to the file named by ZELVO_RUNNER_REPORT, and "up to date" or "failed: <status>" once the
// dialog has settled; then the window closes. No provisioning thread is started.
#include "core/database.h"
#include "ui/settings/version_dialog.h"
#include "ui/shell/app_main.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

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
    seams.make_window = [](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
        auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
        MainWindow* shown = window.get();
        report(QStringLiteral("started %1 %2").arg(QCoreApplication::applicationPid()).arg(QDir::currentPath()));
        QTimer::singleShot(0, shown, [shown] {
            auto* dialog = new version_dialog::VersionDialog(shown);
            auto* poll = new QTimer(dialog);
            QObject::connect(poll, &QTimer::timeout, dialog, [dialog, shown, clicked = false]() mutable {
                const QString status = dialog->lbl_status()->text();
                if (!clicked && !dialog->btn_update()->isHidden()) {
                    clicked = true;
                    dialog->btn_update()->click();
                } else if (status.startsWith(QStringLiteral("✔️"))) {
                    report(QStringLiteral("up to date"));
                    shown->close();
                } else if (status.startsWith(QStringLiteral("Hata"))) {
                    report(QStringLiteral("failed: ") + status);
                    shown->close();
                }
            });
            poll->start(100);
            dialog->show();
        });
        return window;
    };
    return run_application(argc, argv, std::move(seams));
}
