#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QPushButton;

namespace zelvo {

// The settings' one-of-N chooser: a click on an option closes the dialog with that option's value.
class SelectionDialog : public QDialog {
    Q_OBJECT
public:
    using Option = std::pair<QString, QString>;  // label, value

    // The options whose value equals current_value are marked. Theme and texts come from the parent.
    SelectionDialog(const QString& title, const std::vector<Option>& options, const QString& current_value,
                    QWidget* parent = nullptr);

    // Set when an option was chosen; empty after a cancel or Escape.
    const std::optional<QString>& selected_value() const { return selected_value_; }
    void select_option(const QString& value);

    const std::vector<QPushButton*>& option_buttons() const { return option_buttons_; }
    QPushButton* cancel_button() const { return cancel_button_; }

private:
    std::optional<QString> selected_value_;
    std::vector<QPushButton*> option_buttons_;
    QPushButton* cancel_button_;
};

}  // namespace zelvo
