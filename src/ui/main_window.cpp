/*
 * Gives the main window its title and a starting size of 1280 by 800, which is not a limit.
 */
#include "ui/main_window.h"

#include "utils/constants.h"

namespace zelvo {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(APP_NAME));
    resize(1280, 800);
}

}  // namespace zelvo
