#pragma once

#include <QObject>
#include <QString>

#include <set>

namespace zelvo {

// The stores of the user's own data whose failed saves the user is told of once per session: each
// keeps the change and writes it whole with the next one. A change of the database keeps nothing,
// so its caller tells every failure itself.
enum class UserStore { favorites, history };

// Where a failed save of the user's own data is announced once it has been logged, so that a window
// can tell the user: the stores know no window, and a window may be rebuilt while a store lives on.
// The user hears of each store once per session, however often its saves fail. GUI thread only.
class SaveFailures : public QObject {
    Q_OBJECT

public:
    static SaveFailures& instance();

    // file: what could not be written; reason: the system's.
    void report(UserStore store, const QString& file, const QString& reason);
    // True the first time it is asked for a store in this process: the asker then tells the user.
    bool take_notice(UserStore store);

Q_SIGNALS:
    void save_failed(zelvo::UserStore store, const QString& file, const QString& reason);

private:
    SaveFailures() = default;
    std::set<UserStore> noticed_;
};

}  // namespace zelvo
