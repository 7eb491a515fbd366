/*
 * Declares the application's top-level window, a QMainWindow with only a constructor added.
 */
#pragma once

#include <QMainWindow>

namespace zelvo {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace zelvo
