#pragma once

#include <QFrame>
#include <QString>

class QLabel;

namespace zelvo {

// A clickable tile of the settings page: an icon above a title.
class SettingsCard : public QFrame {
    Q_OBJECT
public:
    SettingsCard(const QString& title, const QString& icon_path, QWidget* parent = nullptr);

    const QString& current_theme() const { return current_theme_; }
    void apply_theme(const QString& theme_name);
    QLabel* icon_label() const { return icon_label_; }
    QLabel* title_label() const { return title_label_; }

Q_SIGNALS:
    void clicked();

protected:
    // Any button, on the press: the tile answers at once, not on the release.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString current_theme_;
    QLabel* icon_label_;
    QLabel* title_label_;
};

}  // namespace zelvo
