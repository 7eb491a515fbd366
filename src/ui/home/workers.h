#pragma once

#include <boost/json/object.hpp>

#include <QThread>

#include <memory>
#include <optional>

namespace zelvo {

class XtreamAPI;

// The provider's account info (`user_info` of an accepted sign-in answer), from one sign-in with the
// client, in storage of its own; none when there is no client or the sign-in fails or is refused.
// Blocks up to the sign-in's time-out and touches no widget: the worker and the account sheet's
// request both call it off the GUI thread.
std::optional<boost::json::object> fetch_user_info(XtreamAPI* api);

// Signs in once on its own thread and hands over the provider's account info (`user_info` of the
// sign-in answer). Silent when there is no client or the sign-in fails or is refused.
class UserInfoWorker : public QThread {
    Q_OBJECT
public:
    // The worker shares the client, so that it stays valid however long the sign-in takes.
    explicit UserInfoWorker(std::shared_ptr<XtreamAPI> api);
    // Waits for a run still under way; owners that must not wait start it with start_detached.
    ~UserInfoWorker() override;

    const std::shared_ptr<XtreamAPI>& api() const { return api_; }

Q_SIGNALS:
    void info_ready(const boost::json::object& user_info);

protected:
    void run() override;

private:
    const std::shared_ptr<XtreamAPI> api_;
};

// Starts a thread object that deletes itself (on the thread it belongs to) once its run has ended, so
// that an owner that goes away first neither waits for it nor destroys it while it runs. Owners keep a
// QPointer and receive its signals with themselves as context, so late signals die with them.
void start_detached(QThread* thread);

}  // namespace zelvo
