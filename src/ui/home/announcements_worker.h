#pragma once

#include <boost/json/array.hpp>

#include <QString>
#include <QThread>

#include <optional>

namespace zelvo {

// What the first successful fetch of the process brought; shared by every announcements dialog and
// untouched by a restart of the main window. Safe from any thread.
namespace announcements_cache {

// Whether a fetch has succeeded in this process; never reset.
bool fetched();
// The list of that fetch; none until then.
std::optional<boost::json::array> announcements();
// Stores a successful answer (a later success replaces an earlier one).
void store(const boost::json::array& announcements);

}  // namespace announcements_cache

// Fetches the maker's announcements once per run, or answers from the cache without a request once a
// fetch in this process has succeeded. Every run emits exactly one of finished and error.
class AnnouncementsWorker : public QThread {
    Q_OBJECT
public:
    static constexpr const char* PATH = "/api/device/announcements";

    explicit AnnouncementsWorker(QObject* parent = nullptr);
    // Waits for a run still under way; dialogs start it with start_detached instead of owning it.
    ~AnnouncementsWorker() override;

Q_SIGNALS:
    // The announcement records in the service's order (also from the cache). Not the thread's own
    // argument-less finished(), which tells that the run has ended.
    void finished(const boost::json::array& announcements);
    void error(const QString& message);

protected:
    void run() override;
};

}  // namespace zelvo
