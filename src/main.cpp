#include "ui/main_window.h"
#include "utils/logger.h"

#include <QApplication>

#include <X11/Xlib.h>

int main(int argc, char* argv[]) {
    // libVLC draws into our windows from its own threads.
    XInitThreads();
    auto logger = zelvo::setup_logging();
    QApplication app(argc, argv);
    zelvo::MainWindow window;
    window.show();
    ZLOG_INFO(logger, "Main window shown.");
    return app.exec();
}
