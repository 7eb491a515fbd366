#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <set>
#include <string_view>

namespace zelvo {

class Database;

// The stores of the user's own data whose failed saves the user is told of.
enum class UserStore { favorites, history, database };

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

// Runs a change of the database that the user asked for (what: a few words for the log). A failure
// (a full disk, a file or folder that cannot be written) is logged with the file and the reason and
// reported as the database's; the caller gets false and nothing escapes.
bool save_database_change(Database& db, std::string_view what, const std::function<void()>& change);

}  // namespace zelvo
