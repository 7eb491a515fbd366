// The program's entry routine with its own application object, whose window meets two handlers that
// throw before it closes. A test program cannot show this in-process: it has an application object
// of its own. No provisioning thread is started, so nothing leaves 127.0.0.1.
#include "core/database.h"
#include "ui/shell/app_main.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <stdexcept>

int main(int argc, char** argv) {
    using namespace zelvo;
    StartupSeams seams;
    seams.start_provisioning = [](std::shared_ptr<Database>) {};
    seams.make_window = [](Database& db, LanguageManager& lang, std::optional<AccountRecord> account) {
        auto window = std::make_unique<MainWindow>(db, lang, std::move(account));
        MainWindow* shown = window.get();
        QTimer::singleShot(0, shown, [] { throw std::runtime_error("thrown by a timer's slot"); });
        auto* button = new QPushButton(shown);
        QObject::connect(button, &QPushButton::clicked, [] { throw 42; });
        QTimer::singleShot(10, shown, [button] { QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection); });
        // Reached only when the loop went on after both.
        QTimer::singleShot(50, shown, [shown] { shown->close(); });
        return window;
    };
    return run_application(argc, argv, std::move(seams));
}
