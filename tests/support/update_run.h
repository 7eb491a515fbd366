#pragma once

#include "core/update/update_installer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace zelvo::test {

// What an update worker reported: its one end and every progress text before it.
struct UpdateOutcome {
    bool success = false;
    QString msg;
    QStringList progress;
};

// Runs the worker to its end, doing meanwhile what is given once it has started.
UpdateOutcome run_update_worker(version_dialog::UpdateWorker& worker, const std::function<void()>& meanwhile = {});

// Serves the package, signed, from a server of its own and installs it into the places through a
// worker that holds the signing key.
UpdateOutcome install_update(const std::string& package, const version_dialog::UpdatePlaces& places);

}  // namespace zelvo::test
