/*
 * Runs an update worker on its own thread and gathers what it reports into one outcome.
 * install_update puts a local server in front of that, which offers the package and its signature
 * under a fresh key, and hands the worker the matching public key.
 */
#include "support/update_run.h"

#include "support/fake_http_server.h"
#include "support/update_package.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <mutex>

namespace zelvo::test {

using version_dialog::UpdateWorker;

UpdateOutcome run_update_worker(UpdateWorker& worker, const std::function<void()>& meanwhile) {
    // The signals come from the worker's own thread, so what they carry is kept under a lock: a
    // QSignalSpy polled from here would be read while the worker appends to it.
    std::mutex mutex;
    UpdateOutcome out;
    int finished = 0;
    // Direct connections run the lambdas in the emitting thread, at the moment of the signal. They
    // hold references to this function's locals, so it must not return while the worker can still
    // emit.
    QObject::connect(
        &worker, &UpdateWorker::progress, &worker,
        [&](const QString& text) {
            const std::lock_guard lock(mutex);
            out.progress << text;
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &UpdateWorker::finished, &worker,
        [&](bool success, const QString& msg) {
            const std::lock_guard lock(mutex);
            ++finished;
            out.success = success;
            out.msg = msg;
        },
        Qt::DirectConnection);
    worker.start();
    // Called without the lock, so the worker can go on reporting meanwhile.
    if (meanwhile) meanwhile();
    EXPECT_TRUE(wait_until([&] {
        const std::lock_guard lock(mutex);
        return finished > 0;
    }));
    // Once the thread has ended no lambda can run any more, and a second finished signal would
    // have been counted.
    worker.wait();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(finished, 1);
    return out;
}

UpdateOutcome install_update(const std::string& package, const version_dialog::UpdatePlaces& places) {
    const std::string path = "/updates/package.zip";
    const SigningKey key = SigningKey::generate();
    FakeHttpServer server;
    server.on(path, Reply::text(package, 200, "application/zip"));
    server.on(path + ".sig", Reply::text(key.sign(package), 200, "application/octet-stream"));
    UpdateWorker worker(QString::fromStdString(server.base_url() + path), places, key.public_key);
    return run_update_worker(worker);
}

}  // namespace zelvo::test
