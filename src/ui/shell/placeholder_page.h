#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace zelvo {

// A page that only shows a text, centred: the stand-in for a page that is not there.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString& text, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }

private:
    QLabel* label_ = nullptr;
};

}  // namespace zelvo
