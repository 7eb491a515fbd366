/*
 * Runs UpdateWorker against local HTTP servers and real folders, then checks its message, its
 * progress notes, the requests it made and what is left on disk. A run takes the lock in the
 * update folder beside the program, fetches the signature and then the package, verifies it,
 * checks the entries, unpacks them and writes the updater script last. A refused update must
 * therefore leave no script, whatever step stopped it. The cases of one test mostly share the same
 * folders, so each run also starts from what the one before it left.
 */
#include "core/update/update_installer.h"

#include "support/fake_http_server.h"
#include "support/raw_http_server.h"
#include "support/test_env.h"
#include "support/update_package.h"
#include "support/update_run.h"
#include "support/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::HasSubstr;
using zelvo::test::FakeHttpServer;
using zelvo::test::PackageEntry;
using zelvo::test::RawHttpServer;
using zelvo::test::Reply;
using zelvo::test::SigningKey;
using zelvo::test::install_update;
using zelvo::test::make_zip;
using zelvo::test::read_file;
using zelvo::test::run_update_worker;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;
using zelvo::test::write_file;
using zelvo::version_dialog::UpdateLock;
using zelvo::version_dialog::UpdatePlaces;
using zelvo::version_dialog::UpdateWorker;
using zelvo::version_dialog::VERIFICATION_FAILED;

namespace {

const std::string PACKAGE_PATH = "/updates/zelvo_player-1.0.5.zip";
// The signature's address is the package's path with this ending; the worker works it out by
// itself from the package address.
const std::string SIGNATURE_PATH = PACKAGE_PATH + ".sig";

// lstat looks at the path itself, so a link would show its own mode and not its target's. The mask
// keeps the set-id and sticky bits as well, so an unexpected one fails the comparison. If the call
// fails, the zeroed struct gives 0 after the recorded failure.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Every path below the folder, relative, sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    // A missing folder counts as an empty one, so "nothing was unpacked" holds whether the worker
    // never made the folder or emptied it again.
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no defined order; sorting lets the tests compare with a written
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

using Outcome = zelvo::test::UpdateOutcome;

// Gives each test its own server, signing key and set of places. Tests that need a different
// answer for each case start another server and keep the places.
class UpdateInstallerTest : public testing::Test {
protected:
    void SetUp() override {
        places.temp_dir = test_dirs().tmp / "zelvo_player-test";
        fs::create_directories(places.temp_dir);
        // Replaces whatever mode the umask left with 0700, so the test does not depend on the
        // settings of the user running it.
        fs::permissions(places.temp_dir, fs::perms::owner_all, fs::perm_options::replace);
        places.program_dir = test_dirs().root / "program";
        fs::create_directories(places.program_dir);
        places.program = places.program_dir / "zelvo_player";
        places.work_dir = test_dirs().work;
        // Ends up as the "1" among the updater's arguments.
        places.pid = 1;
    }

    // Setting a path again replaces its reply, so a test can call this once per case on the same
    // server. The signature is passed separately so that it need not fit the package.
    void serve(const std::string& package, const std::string& signature) {
        server.on(PACKAGE_PATH, Reply::text(package, 200, "application/zip"));
        server.on(SIGNATURE_PATH, Reply::text(signature, 200, "application/octet-stream"));
    }

    std::string url() const { return server.base_url() + PACKAGE_PATH; }

    // An empty key stands for a program without one, which must refuse every package. The worker
    // is gone when this returns, and with it the lock it kept after a success, so runs can follow
    // one another.
    Outcome run(std::optional<zelvo::UpdatePublicKey> public_key) {
        UpdateWorker worker(QString::fromStdString(url()), places, public_key);
        return run_update_worker(worker);
    }
    Outcome run() { return run(key.public_key); }

    FakeHttpServer server;
    SigningKey key = SigningKey::generate();
    UpdatePlaces places;
};

// One entry for each thing unpacking has to get right: an executable, a folder with its own entry,
// a file inside it, and a name with a backslash that must become docs/notes.txt in a folder no
// entry names.
const std::vector<PackageEntry> GOOD_PACKAGE = {
    {"zelvo_player", "#!/bin/sh\necho new\n", 0755},
    {"images/", "", 0755, PackageEntry::Kind::folder},
    {"images/logo.png", "png bytes", 0644},
    {"docs\\notes.txt", "written on Windows", 0600},
};

}  // namespace

TEST_F(UpdateInstallerTest, AVerifiedPackageIsUnpackedWithItsModesAndTheScriptWritten) {
    const std::string package = make_zip(GOOD_PACKAGE);
    serve(package, key.sign(package));
    // Left by an earlier attempt: the new one starts clean.
    write_file(places.extract_dir() / "stale.txt", "old");
    write_file(places.script(), "old script");

    const Outcome outcome = run();

    ASSERT_TRUE(outcome.success) << outcome.msg.toStdString();
    // On success the message carries the script's path, on failure the text of the error, so the
    // same field has to be read together with success.
    EXPECT_EQ(outcome.msg.toStdString(), places.script().string());
    // Both notes, in this order, make a complete run. Other tests take an empty list as the sign
    // that a run stopped before the download began.
    EXPECT_EQ(outcome.progress, (QStringList{"İndiriliyor...", "Dosyalar hazırlanıyor..."}));
    // The comparison is with the whole tree, so it also shows that stale.txt is gone.
    EXPECT_EQ(tree(places.extract_dir()),
              (std::vector<std::string>{"docs", "docs/notes.txt", "images", "images/logo.png", "zelvo_player"}));
    EXPECT_EQ(read_file(places.extract_dir() / "zelvo_player"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(mode_of(places.extract_dir() / "zelvo_player"), 0755u);
    EXPECT_EQ(mode_of(places.extract_dir() / "docs/notes.txt"), 0600u);
    // The package file stays after a success; the failing downloads and signatures below remove
    // it.
    EXPECT_EQ(read_file(places.package()), package);
    EXPECT_EQ(read_file(places.script()), zelvo::version_dialog::updater_script_text());
    EXPECT_EQ(mode_of(places.script()), 0700u);

    // The signature is fetched first, from beside the package.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, SIGNATURE_PATH);
    EXPECT_EQ(requests[1].path, PACKAGE_PATH);
}

TEST_F(UpdateInstallerTest, WhileAnotherUpdateHoldsTheLockNothingIsFetchedOrTouched) {
    const std::string package = make_zip(GOOD_PACKAGE);
    serve(package, key.sign(package));
    // Another update's files.
    write_file(places.package(), "another update's package");
    write_file(places.extract_dir() / "zelvo_player", "another update's program");
    write_file(places.script(), "another update's script");
    write_file(places.state().saved_dir() / "zelvo_player", "saved by another update");
    write_file(places.state().record(), "another update's record");
    // Taken in the same process as the worker, and it still has to keep the worker out. So the
    // lock must belong to its holder and not to the process.
    const std::unique_ptr<UpdateLock> other = UpdateLock::try_take(places.lock_file());
    ASSERT_TRUE(other);
    // Listed after the lock was taken, so the lock file is already in the lists and does not count
    // as a change later.
    const auto before = tree(places.temp_dir);
    const auto state_before = tree(places.state().dir());

    const Outcome outcome = run();

    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.msg, QString::fromUtf8(zelvo::version_dialog::ANOTHER_UPDATE_RUNNING));
    EXPECT_TRUE(outcome.progress.isEmpty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(tree(places.temp_dir), before);
    EXPECT_EQ(tree(places.state().dir()), state_before);
    EXPECT_EQ(read_file(places.package()), "another update's package");
    EXPECT_EQ(read_file(places.state().saved_dir() / "zelvo_player"), "saved by another update");
}

// What undoes an update cut short is the updater's to use: a new update's worker leaves it alone,
// with the start confirmations that tell the script whether to keep that update or undo it, before
// it saves anything of its own. With no record left, an earlier confirmation is no use to anyone.
TEST_F(UpdateInstallerTest, WhatUndoesAnEarlierUpdateStaysForTheUpdater) {
    const std::string package = make_zip(GOOD_PACKAGE);
    serve(package, key.sign(package));
    // Each start is confirmed in a folder of its own below confirm_dir; the name here is just a
    // sample.
    const fs::path started = places.confirm_dir() / "Ab12Cd" / "started";
    write_file(places.state().saved_dir() / "zelvo_player", "saved by the update cut short");
    write_file(places.state().added_list(), "./added");
    write_file(places.state().record(), "the record of the update cut short");
    write_file(started, "");

    ASSERT_TRUE(run().success);

    // The only thing the run added is the lock file. It stays after the lock is released, so its
    // presence says nothing about whether an update is running.
    EXPECT_EQ(tree(places.state().dir()),
              (std::vector<std::string>{"added", "record", "saved", "saved/zelvo_player", "zelvo_player_update.lock"}));
    EXPECT_EQ(read_file(places.state().saved_dir() / "zelvo_player"), "saved by the update cut short");
    EXPECT_TRUE(fs::exists(started));

    // Takes the record away along with the rest of the update folder. The next run makes the
    // folder anew, finds no record and so clears the confirmations.
    fs::remove_all(places.state().dir());
    ASSERT_TRUE(run().success);
    EXPECT_FALSE(fs::exists(places.confirm_dir()));
}

// The folder beside the program is made by the first update, before anything is fetched; where it
// cannot be, the update says so and fetches nothing.
TEST_F(UpdateInstallerTest, AnUpdateFolderThatCannotBeMadeFailsBeforeTheDownload) {
    const std::string package = make_zip(GOOD_PACKAGE);
    serve(package, key.sign(package));
    const fs::path elsewhere = test_dirs().root / "elsewhere";
    fs::create_directories(elsewhere);
    // Both cases put something at the folder's path that is not a real folder. The link is the
    // subtler one, because following it would lead to a folder that can be written.
    const struct {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"a file in its place", [&] { write_file(places.state().dir(), "a file"); }},
        {"a link in its place", [&] { fs::create_directory_symlink(elsewhere, places.state().dir()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before put there. A link is removed itself, and the folder it
        // leads to stays.
        fs::remove_all(places.state().dir());
        c.prepare();

        const Outcome outcome = run();

        EXPECT_FALSE(outcome.success);
        // rfind with position 0 can only match at the very start, so this asks whether the message
        // begins with the fixed text; the path follows it.
        EXPECT_EQ(outcome.msg.toStdString().rfind(zelvo::version_dialog::STATE_FOLDER_FAILED, 0), 0u)
            << outcome.msg.toStdString();
        EXPECT_THAT(outcome.msg.toStdString(), HasSubstr(places.state().dir().string()));
        EXPECT_TRUE(outcome.progress.isEmpty());
        EXPECT_TRUE(server.requests().empty());
        // Still empty after the link case, so the worker did not create its lock or anything else
        // through the link.
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    // The last case's link has to go, or the run below would be refused as well.
    fs::remove(places.state().dir());

    // Made once, private to its owner.
    ASSERT_TRUE(run().success);
    EXPECT_EQ(mode_of(places.state().dir()), 0700u);
}

// The lock is held from the run's start until whoever starts the updater has taken it over.
TEST_F(UpdateInstallerTest, ASuccessfulRunKeepsTheLockForTheUpdaterAndAFailedOneLetsItGo) {
    const std::string package = make_zip(GOOD_PACKAGE);
    serve(package, key.sign(package));
    {
        UpdateWorker worker(QString::fromStdString(url()), places, key.public_key);
        ASSERT_TRUE(run_update_worker(worker).success);
        // The worker has finished but still holds the lock. If it let go here, another update
        // could start between the end of this run and the start of the updater.
        EXPECT_FALSE(UpdateLock::try_take(places.lock_file()));
        std::unique_ptr<UpdateLock> lock = worker.take_lock();
        ASSERT_TRUE(lock);
        // take_lock moves the lock out, so a second call gives nothing. Until the object handed
        // over is destroyed, the lock stays taken.
        EXPECT_FALSE(worker.take_lock());
        EXPECT_FALSE(UpdateLock::try_take(places.lock_file()));
        lock.reset();
        // The lock got here is a temporary and is released at the end of the statement, which
        // leaves it free for the second worker.
        EXPECT_TRUE(UpdateLock::try_take(places.lock_file()));
    }

    // Only the package changes; the signature still served is the one for the old package, so the
    // run fails at verification, after it has taken the lock.
    server.on(PACKAGE_PATH, Reply::text("not the signed package", 200, "application/zip"));
    UpdateWorker worker(QString::fromStdString(url()), places, key.public_key);
    EXPECT_FALSE(run_update_worker(worker).success);
    EXPECT_FALSE(worker.take_lock());
    // The failed worker is still alive here, so it must have released the lock itself and not
    // through its destructor.
    EXPECT_TRUE(UpdateLock::try_take(places.lock_file()));
}

TEST_F(UpdateInstallerTest, TheSignatureAddressKeepsThePackagesQuery) {
    const std::string package = make_zip(GOOD_PACKAGE);
    serve(package, key.sign(package));
    // The ending belongs to the path and not to the address as a whole: the request must be for
    // ".zip.sig?channel=stable&id=7", not for "id=7.sig".
    UpdateWorker worker(QString::fromStdString(url() + "?channel=stable&id=7"), places, key.public_key);
    const Outcome outcome = run_update_worker(worker);
    EXPECT_TRUE(outcome.success) << outcome.msg.toStdString();
    const auto signatures = server.requests_to(SIGNATURE_PATH);
    ASSERT_EQ(signatures.size(), 1u);
    EXPECT_EQ(signatures[0].raw_query, "channel=stable&id=7");
}

TEST_F(UpdateInstallerTest, AnUnverifiedPackageIsDeletedAndNothingIsUnpacked) {
    const std::string package = make_zip(GOOD_PACKAGE);
    const SigningKey other = SigningKey::generate();
    struct Case {
        const char* name;
        // Without a package no reply is set for its path, and the server answers 404. That case
        // fails as a download, so it expects the status in the message and not the verification
        // text.
        std::optional<std::string> served_package;  // none: 404
        std::string signature;
        bool with_key = true;
        const char* message = VERIFICATION_FAILED;
    };
    // The signatures of 63, 65 and 2064 bytes show that the length must fit exactly. In the last
    // case package and signature do fit each other: a missing key must refuse the package, not
    // turn the check off.
    const Case cases[] = {
        {"package missing", std::nullopt, key.sign(package), true, "404"},
        {"signed by another key", package, other.sign(package)},
        {"signature too long", package, key.sign(package) + std::string(2000, 'x')},
        {"signature one byte long", package, key.sign(package) + "x"},
        {"signature short", package, key.sign(package).substr(0, 63)},
        {"package cut off", package.substr(0, package.size() / 2), key.sign(package)},
        {"no public key", package, key.sign(package), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that a package served earlier cannot answer where this
        // case wants a 404.
        FakeHttpServer fresh;
        if (c.served_package) fresh.on(PACKAGE_PATH, Reply::text(*c.served_package, 200, "application/zip"));
        fresh.on(SIGNATURE_PATH, Reply::text(c.signature, 200, "application/octet-stream"));
        UpdateWorker worker(QString::fromStdString(fresh.base_url() + PACKAGE_PATH), places,
                            c.with_key ? std::optional(key.public_key) : std::nullopt);
        const Outcome outcome = run_update_worker(worker);
        EXPECT_FALSE(outcome.success);
        EXPECT_THAT(outcome.msg.toStdString(), HasSubstr(c.message));
        // The package has to be gone and not merely unused, so that nothing later can pick up a
        // file that failed its check.
        EXPECT_FALSE(fs::exists(places.package()));
        EXPECT_FALSE(fs::exists(places.script()));
        EXPECT_EQ(tree(places.extract_dir()), std::vector<std::string>{});
    }
}

TEST_F(UpdateInstallerTest, ABrokenOffDownloadUnpacksNothing) {
    // Level 0 stores the bytes as they are. Deflated, this run of one letter would shrink to
    // almost nothing and leave no long transfer to break off.
    const std::string package = make_zip({{"big.bin", std::string(200000, 'z'), 0644}}, 0);
    Reply dropped = Reply::text(package, 200, "application/zip");
    dropped.failure = Reply::Failure::drop;
    server.on(PACKAGE_PATH, dropped);
    // The signature fits the whole package, so the broken transfer is the only reason to fail.
    server.on(SIGNATURE_PATH, Reply::text(key.sign(package), 200, "application/octet-stream"));

    const Outcome outcome = run();

    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(fs::exists(places.package()));
    EXPECT_FALSE(fs::exists(places.script()));
    EXPECT_EQ(tree(places.extract_dir()), std::vector<std::string>{});
}

TEST_F(UpdateInstallerTest, ASignatureAnsweredWithAnErrorStatusFailsAsADownload) {
    const std::string package = make_zip(GOOD_PACKAGE);
    struct Case {
        int status;
        const char* message;
    };
    // The messages stop before the address; the check below appends the signature's own, which
    // also shows which of the two requests failed.
    const Case cases[] = {
        {404, "404 Client Error: Not Found for url: "},
        {500, "500 Server Error: Internal Server Error for url: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        FakeHttpServer fresh;
        fresh.on(PACKAGE_PATH, Reply::text(package, 200, "application/zip"));
        fresh.on(SIGNATURE_PATH, Reply::text("no signature here", c.status));
        UpdateWorker worker(QString::fromStdString(fresh.base_url() + PACKAGE_PATH), places, key.public_key);

        const Outcome outcome = run_update_worker(worker);

        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.msg.toStdString(), c.message + fresh.base_url() + SIGNATURE_PATH);
        // The signature comes first, so an error there must save the whole package download.
        EXPECT_EQ(fresh.count(PACKAGE_PATH), 0u);
        EXPECT_FALSE(fs::exists(places.package()));
        EXPECT_FALSE(fs::exists(places.script()));
    }
}

// Every way a download can go wrong once the package file is open leaves no part of it behind.
TEST_F(UpdateInstallerTest, AFailedDownloadRemovesItsPartialPackage) {
    const std::string package = make_zip({{"big.bin", std::string(300000, 'z'), 0644}}, 0);
    const std::string signature = key.sign(package);
    const std::string piece(64 * 1024, 'x');
    struct Case {
        const char* name;
        // The raw status line and headers, so that a case can announce a length its body does not
        // keep to.
        std::string head;
        // The body's pieces after the head: the package's own in chunks, or a piece of it for ever.
        enum class Body { first_piece, package_chunked, endless_chunks } body;
        // The bound given to the worker for this case.
        std::uint64_t max_bytes;
        std::string message;
    };
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";
    // The endless body passes its bound of 1048576 with the seventeenth piece of 65536 bytes. The
    // announced 100000 is passed by the second piece, at 131072, although a chunked body needs no
    // length. In the last case the bound is one byte below the announced length and only 65536
    // bytes are sent, so the announcement alone must be enough to refuse it.
    const Case cases[] = {
        {"broken off after the first piece",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n",
         Case::Body::first_piece, zelvo::version_dialog::MAX_PACKAGE_BYTES, "Connection error"},
        {"a body without end", chunked + "\r\n", Case::Body::endless_chunks, 1 << 20,
         "Güncelleme paketi izin verilen boyutu (1048576 bayt) aşıyor."},
        {"a chunked body longer than its announced length", chunked + "Content-Length: 100000\r\n\r\n",
         Case::Body::package_chunked, zelvo::version_dialog::MAX_PACKAGE_BYTES,
         "Güncelleme paketi bildirilen boyutu (100000 bayt) aşıyor."},
        {"an announced length above the bound",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) + "\r\nConnection: close\r\n\r\n",
         Case::Body::first_piece, package.size() - 1,
         "Güncelleme paketi izin verilen boyutu (" + std::to_string(package.size() - 1) + " bayt) aşıyor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer raw([&](const std::string& path) {
            RawHttpServer::Answer answer;
            if (path == SIGNATURE_PATH) {
                // The 64 bytes of the signature are sent along with the head, so this answer needs
                // no body function.
                answer.head = "HTTP/1.1 200 OK\r\nContent-Length: 64\r\nConnection: close\r\n\r\n" + signature;
                return answer;
            }
            answer.head = c.head;
            // Asked with a rising index for one piece after another until it gives none. It refers
            // to the case, the package and the piece, all of which outlive the server declared in
            // this loop.
            answer.body = [&](std::size_t index) -> std::optional<std::string> {
                switch (c.body) {
                    case Case::Body::first_piece:
                        if (index == 0) return package.substr(0, piece.size());
                        return std::nullopt;
                    case Case::Body::package_chunked:
                        // The package is a little over 300000 bytes, so indexes 0 to 4 carry its
                        // pieces, 5 sends the empty chunk that ends a chunked body, and 6 gives
                        // nothing.
                        if (index * piece.size() < package.size())
                            return RawHttpServer::chunk(package.substr(index * piece.size(), piece.size()));
                        if (index * piece.size() < package.size() + piece.size()) return std::string("0\r\n\r\n");
                        return std::nullopt;
                    case Case::Body::endless_chunks: return RawHttpServer::chunk(piece);
                }
                return std::nullopt;
            };
            return answer;
        });
        UpdateWorker worker(QString::fromStdString(raw.base_url() + PACKAGE_PATH), places, key.public_key);
        worker.set_max_package_bytes(c.max_bytes);

        const Outcome outcome = run_update_worker(worker);

        EXPECT_FALSE(outcome.success);
        EXPECT_THAT(outcome.msg.toStdString(), HasSubstr(c.message));
        // Both requests were made, so each case did reach the package and did not fail earlier at
        // the signature.
        EXPECT_EQ(raw.paths(), (std::vector<std::string>{SIGNATURE_PATH, PACKAGE_PATH}));
        EXPECT_FALSE(fs::exists(places.package()));
        EXPECT_FALSE(fs::exists(places.script()));
        EXPECT_EQ(tree(places.extract_dir()), std::vector<std::string>{});
    }
}

TEST_F(UpdateInstallerTest, APackageMayFillItsBoundAndCompressionDoesNotCountAgainstIt) {
    // Stored, so that the compressed answer is far shorter than the package.
    const std::string package = make_zip({{"big.bin", std::string(300000, 'z'), 0644}}, 0);
    struct Case {
        const char* name;
        bool gzip;
    };
    const Case cases[] = {
        {"announced as it is", false},
        {"sent compressed, its length that of the compressed bytes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer fresh;
        Reply reply = Reply::text(package, 200, "application/zip");
        // Compressed, the announced length is far below the number of bytes that come out. Holding
        // the unpacked bytes to that length would refuse a good package.
        reply.gzip = c.gzip;
        fresh.on(PACKAGE_PATH, reply);
        fresh.on(SIGNATURE_PATH, Reply::text(key.sign(package), 200, "application/octet-stream"));
        UpdateWorker worker(QString::fromStdString(fresh.base_url() + PACKAGE_PATH), places, key.public_key);
        // The bound is exactly the package's size and must still be accepted; the test before this
        // one refuses the same package with a bound one byte lower.
        worker.set_max_package_bytes(package.size());

        const Outcome outcome = run_update_worker(worker);

        ASSERT_TRUE(outcome.success) << outcome.msg.toStdString();
        EXPECT_EQ(read_file(places.package()), package);
        EXPECT_EQ(read_file(places.extract_dir() / "big.bin"), std::string(300000, 'z'));
    }
}

TEST_F(UpdateInstallerTest, ACancelledDownloadRemovesItsPartialPackage) {
    const std::string package = make_zip({{"big.bin", std::string(300000, 'z'), 0644}}, 0);
    const std::string first = package.substr(0, 64 * 1024);
    // The server sends the first piece and then nothing more while the request stays open, so the
    // download can neither finish nor fail by itself.
    Reply stalled = Reply::stalled();
    stalled.body = first;
    stalled.content_type = "application/zip";
    server.on(PACKAGE_PATH, stalled);
    server.on(SIGNATURE_PATH, Reply::text(key.sign(package), 200, "application/octet-stream"));
    UpdateWorker worker(QString::fromStdString(url()), places, key.public_key);

    // The function passed in runs while the worker is busy, which is what lets the test step in
    // halfway.
    const Outcome outcome = run_update_worker(worker, [&] {
        // Asked to stop once the first piece is in the package file.
        ASSERT_TRUE(wait_until([&] {
            // The package file does not exist until the signature has been fetched. With an error
            // code the size query reports that quietly and the wait goes on, where the other form
            // would throw.
            std::error_code ec;
            const auto size = fs::file_size(places.package(), ec);
            return !ec && size == first.size();
        }));
        // This only sets a flag on the thread. As no further bytes arrive, the worker has to
        // notice it while it waits for data.
        worker.requestInterruption();
    });

    EXPECT_FALSE(outcome.success);
    EXPECT_THAT(outcome.msg.toStdString(), HasSubstr("Cancelled"));
    EXPECT_FALSE(fs::exists(places.package()));
    EXPECT_FALSE(fs::exists(places.script()));
}

TEST_F(UpdateInstallerTest, EntriesThatWouldLandOutsideTheFolderAreRefused) {
    // One level above the unpacked files, where "../a" would land, and also "a\..\..\b" once its
    // backslashes are read as separators.
    const fs::path marker_root = places.temp_dir;
    struct Case {
        const char* name;
        PackageEntry entry;
    };
    // Each package is properly signed and holds a single entry, so only the check of that entry
    // can refuse it. The name with "./" in front shows that a path has to be brought to its plain
    // form before it is compared with the update folder's name. A link is refused whatever it
    // points to; its content here is the target.
    const Case cases[] = {
        {"parent folder", {"../a", "escaped"}},
        {"absolute path", {"/tmp/zelvo_abs_escape", "escaped"}},
        {"drive letter", {"C:\\x", "escaped"}},
        {"backslash parents", {"a\\..\\..\\b", "escaped"}},
        {"link", {"ln", "/etc", 0777, PackageEntry::Kind::link}},
        // What undoes an update is the updater's alone.
        {"update folder", {".zelvo_player_update/record", "forged"}},
        {"update folder below a dot", {"./.zelvo_player_update/saved/zelvo_player", "forged"}},
        {"update folder itself", {".zelvo_player_update/", "", 0755, PackageEntry::Kind::folder}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string package = make_zip({c.entry});
        serve(package, key.sign(package));

        const Outcome outcome = run();

        EXPECT_FALSE(outcome.success);
        // The message repeats the name as the archive has it, backslashes included, and not the
        // cleaned path.
        EXPECT_THAT(outcome.msg.toStdString(), HasSubstr(c.entry.name));
        EXPECT_FALSE(fs::exists(places.script()));
        EXPECT_EQ(tree(places.extract_dir()), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(marker_root / "a"));
        EXPECT_FALSE(fs::exists(marker_root / "b"));
        EXPECT_FALSE(fs::exists("/tmp/zelvo_abs_escape"));
    }
}

TEST_F(UpdateInstallerTest, AFolderThatCannotBeWrittenIsRefusedBeforeTheDownload) {
    const std::string package = make_zip(GOOD_PACKAGE);
    serve(package, key.sign(package));
    // A folder that does not exist must be refused too, not created.
    std::vector<fs::path> folders = {test_dirs().root / "no such folder"};
    // Root may write anywhere; the mode test only means something for other users.
    if (::geteuid() != 0) {
        fs::create_directories(test_dirs().root / "read only");
        // Reading and entering stay allowed, so the folder looks fine until something has to be
        // written in it.
        fs::permissions(test_dirs().root / "read only", fs::perms::owner_read | fs::perms::owner_exec,
                        fs::perm_options::replace);
        folders.push_back(test_dirs().root / "read only");
    }
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder.string());
        // The update folder and the lock lie below program_dir, so changing this one path moves
        // them as well.
        places.program_dir = folder;
        const Outcome outcome = run();
        EXPECT_FALSE(outcome.success);
        EXPECT_THAT(outcome.msg.toStdString(), HasSubstr(folder.string()));
        EXPECT_TRUE(outcome.progress.isEmpty());
        // The server is shared by all the folders, so this covers every run so far and not just
        // the last.
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(UpdateInstallerTest, PathsReachTheScriptOnlyAsArguments) {
    // Quotes, a variable, a command in backticks and percent signs: pasted into the script's text,
    // the shell would expand or split them. As separate arguments they arrive unchanged. The
    // folders need not exist, because nothing is run here.
    places.program_dir = test_dirs().root / "Zelvo \"Player\" $HOME %PATH% 'x' `id`";
    places.work_dir = test_dirs().root / "work $(id) ; rm";
    places.program = places.program_dir / "zelvo_player";
    const QStringList arguments = zelvo::version_dialog::updater_arguments(places, QStringLiteral("/s.sh"));
    // The count is checked first and ends the test if it is wrong, so the fixed indexes below
    // cannot reach past the list.
    ASSERT_EQ(arguments.size(), 14);
    EXPECT_EQ(arguments[0], QStringLiteral("/s.sh"));
    EXPECT_EQ(arguments[1], QStringLiteral("update"));
    EXPECT_EQ(arguments[2], QStringLiteral("1"));
    EXPECT_EQ(arguments[4].toStdString(), places.program_dir.string());
    EXPECT_EQ(arguments[7].toStdString(), places.work_dir.string());
    EXPECT_EQ(arguments[8].toStdString(), places.program.string());
    // What undoes the update lives beside the program, the lock with it.
    EXPECT_EQ(arguments[10].toStdString(), (places.program_dir / ".zelvo_player_update").string());
    EXPECT_EQ(places.lock_file(), places.program_dir / ".zelvo_player_update" / "zelvo_player_update.lock");
    // The updater's bounds: the new program's start, the old program's end, the note while waiting.
    EXPECT_EQ(arguments.mid(11), (QStringList{"120", "600", "30"}));
    // The text is made without being given any places, so it is the same for every installation,
    // and the paths have no way into it.
    const std::string script = zelvo::version_dialog::updater_script_text();
    EXPECT_THAT(script, testing::Not(HasSubstr(places.program_dir.string())));
    EXPECT_THAT(script, testing::StartsWith("#!/bin/sh\n"));
}

TEST_F(UpdateInstallerTest, StoredAndDeflatedEntriesAreUnpackedAndTheirChecksumsChecked) {
    // Random bytes: deflate keeps them as they are too, so one can be found and changed in the archive.
    // A small file is inflated in one piece, a large one as a stream.
    std::mt19937 random(33);
    std::string small(300000, '\0');
    for (char& byte : small) byte = static_cast<char>(random());
    std::string large(1500000, '\0');
    for (char& byte : large) byte = static_cast<char>(random());
    struct Case {
        const char* name;
        int level;
        bool corrupt;
        // Refers to one of the two strings above, which outlive the cases, so the larger one is
        // not copied for each of them.
        const std::string& payload;
    };
    const Case cases[] = {
        {"stored", 0, false, small},
        {"deflated", 6, false, small},
        {"stored, a byte changed", 0, true, small},
        {"deflated, a byte changed", 6, true, small},
        {"large, deflated", 6, false, large},
        {"large, deflated, a byte changed", 6, true, large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& payload = c.payload;
        std::string package = make_zip({{"bin/zelvo_player", "#!/bin/sh\n", 0755}, {"lib/payload.bin", payload, 0640}}, c.level);
        if (c.corrupt) {
            // Sixty-four random bytes are enough to occur just once in the archive. Should deflate
            // have put a block header in the middle of them, the search finds nothing and the
            // assertion says so, instead of some other byte being changed.
            const std::size_t at = package.find(payload.substr(100000, 64));
            ASSERT_NE(at, std::string::npos);
            package[at] = static_cast<char>(package[at] ^ 0x55);
        }
        // Signed as it is: only the archive's own checksum can tell.
        const Outcome outcome = install_update(package, places);
        const bool success = outcome.success;
        const std::string msg = outcome.msg.toStdString();
        if (c.corrupt) {
            EXPECT_FALSE(success);
            // The message names the damaged entry and not the healthy one before it.
            EXPECT_THAT(msg, HasSubstr("Güncelleme paketi bozuk: lib/payload.bin"));
            // The unpacked folder is not checked here, because the other entry may already have
            // been written when the damage is found. What counts is that no script exists to copy
            // the files over the program.
            EXPECT_FALSE(fs::exists(places.script()));
        } else {
            ASSERT_TRUE(success) << msg;
            EXPECT_EQ(read_file(places.extract_dir() / "lib/payload.bin"), payload);
            EXPECT_EQ(mode_of(places.extract_dir() / "lib/payload.bin"), 0640u);
            EXPECT_EQ(mode_of(places.extract_dir() / "bin/zelvo_player"), 0755u);
        }
    }
}

// Many files, stored and deflated in turn, of every size and in nested folders, so that the
// threads that unpack them take them in every order.
TEST_F(UpdateInstallerTest, ManyEntriesAreEachWrittenWithTheirOwnBytesAndModes) {
    // A fixed seed again, so the archive is the same in every run and only the order of the
    // threads varies.
    std::mt19937 random(7);
    const auto random_bytes = [&](std::size_t size) {
        std::string bytes(size, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        return bytes;
    };
    // Five sizes, three modes and two compression levels share no common factor, so the sixty
    // entries go through each of the thirty combinations exactly twice.
    const std::size_t sizes[] = {0, 1, 5000, 70000, 1300000};
    const unsigned modes[] = {0644, 0755, 0600};
    std::vector<PackageEntry> entries;
    for (std::size_t i = 0; i < 60; ++i) {
        // Entry 48, for example, becomes lib/d6/f48.bin: 48 % 7 is 6, 48 % 5 is 3 for 70000 bytes,
        // and 48 % 3 is 0 for mode 0644.
        PackageEntry entry{"lib/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin",
                           random_bytes(sizes[i % std::size(sizes)]), modes[i % std::size(modes)]};
        // Even entries are stored and odd ones deflated. The entry damaged below has to be a
        // stored one, so that its bytes can be found in the archive.
        entry.compression_level = i % 2 ? 6 : 0;
        entries.push_back(std::move(entry));
    }
    // A name given twice ends with its last entry's bytes.
    entries.insert(entries.begin() + 3, PackageEntry{entries[40].name, "an earlier copy", 0600});
    struct Case {
        const char* name;
        // Put behind all the good entries, so a worker that wrote files as it went along would
        // have written dozens before it met this one.
        std::optional<PackageEntry> added_last;
        bool corrupt_late_entry = false;
        const char* failure = nullptr;
    };
    const Case cases[] = {
        {"all good", std::nullopt},
        {"a byte changed late in the archive", std::nullopt, true, "Güncelleme paketi bozuk: lib/d6/f48.bin"},
        {"a bad path last", PackageEntry{"../escaped", "x"}, false, "../escaped"},
        {"a link last", PackageEntry{"lib/ln", "/etc", 0777, PackageEntry::Kind::link}, false, "lib/ln"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so that an entry added in one does not stay for the next.
        std::vector<PackageEntry> package_entries = entries;
        if (c.added_last) package_entries.push_back(*c.added_last);
        std::string package = make_zip(package_entries);
        if (c.corrupt_late_entry) {
            // The earlier copy inserted at index 3 moves everything after it up by one, which is
            // why f48 is at 49.
            const std::string& late = package_entries[49].content;  // f48, stored
            const std::size_t at = package.find(late.substr(late.size() / 2, 64));
            ASSERT_NE(at, std::string::npos);
            package[at] = static_cast<char>(package[at] ^ 0x55);
        }

        const Outcome outcome = install_update(package, places);

        if (c.failure) {
            EXPECT_FALSE(outcome.success);
            EXPECT_THAT(outcome.msg.toStdString(), HasSubstr(c.failure));
            EXPECT_FALSE(fs::exists(places.script()));
            EXPECT_FALSE(fs::exists(places.temp_dir / "escaped"));
            // Every entry is checked before the first is written.
            if (c.added_last) {
                // Not asked of the damaged entry: a wrong checksum only shows once the data is
                // read, and by then other files may have been written.
                EXPECT_EQ(tree(places.extract_dir()), std::vector<std::string>{});
            }
            continue;
        }
        ASSERT_TRUE(outcome.success) << outcome.msg.toStdString();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // This one shares its name with f40, now at index 41. The loop reaches that later
            // entry and expects its bytes and its mode 0755, not the copy's 0600.
            if (i == 3) continue;  // the earlier copy
            const fs::path file = places.extract_dir() / entries[i].name;
            EXPECT_EQ(read_file(file), entries[i].content) << entries[i].name;
            EXPECT_EQ(mode_of(file), entries[i].mode) << entries[i].name;
        }
        // Seven folders and sixty files: the name given twice adds no file of its own.
        EXPECT_EQ(tree(places.extract_dir() / "lib").size(), 7u + 60u);
    }
}

// Whatever modes the entries carry, what the package replaces keeps its own, so that the copy, which
// carries the unpacked modes over, leaves the program executable; what it adds is open to its owner.
// Entries without Unix modes are written by tools that store none: no attributes, DOS attributes
// alone, or another system's; an entry made on Unix brings the mode Python's zipfile gives, 0600.
TEST_F(UpdateInstallerTest, WhatAPackageReplacesKeepsItsModeAndWhatItAddsIsOpenToItsOwner) {
    // Sets the exact mode whatever the umask, since the expected values below depend on it.
    const auto set_mode = [](const fs::path& path, unsigned mode) {
        fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
    };
    write_file(places.program, "old program");
    set_mode(places.program, 0755);
    write_file(places.program_dir / "lib" / "helper", "old helper");
    set_mode(places.program_dir / "lib" / "helper", 0700);
    set_mode(places.program_dir / "lib", 0750);
    // The copy writes through a link, so what counts is the file it leads to.
    fs::create_symlink("zelvo_player", places.program_dir / "launcher");
    write_file(places.program_dir / "tool", "old tool");
    set_mode(places.program_dir / "tool", 0755);
    // A folder no entry names, only the path of a file in it.
    fs::create_directories(places.program_dir / "share");
    set_mode(places.program_dir / "share", 0750);

    constexpr std::uint32_t DOS_FILE = 0x20;  // the archive bit
    constexpr std::uint32_t DOS_FOLDER = 0x10;
    struct Case {
        const char* name;
        // The number the archive records for the system an entry was made on: 0 is DOS, 3 Unix and
        // 11 NTFS. It decides whether the upper half of the attributes is read as a Unix mode.
        unsigned made_on;
        // None: a Unix tool's, the type and the mode below.
        std::optional<std::uint32_t> file_attributes;
        std::optional<std::uint32_t> folder_attributes;
        unsigned mode;
        // What a new folder and a new file with an entry of their own should end up with in this
        // case.
        unsigned new_folder;
        unsigned new_file;
    };
    // Where no Unix mode is to be had, folders get 0755 and files 0644. Mode bits in the upper
    // half count only for an entry made on Unix, so the 0600 marked as DOS still gives 0644. A
    // Unix mode is kept, with the owner's access added: 0444 becomes 0644 for a file and 0744 for
    // a folder, 0600 becomes 0700 for a folder, and 0777 has nothing to gain.
    const Case cases[] = {
        {"made on DOS without attributes", 0, 0, 0, 0, 0755, 0644},
        {"made on DOS with its attributes", 0, DOS_FILE, DOS_FOLDER, 0, 0755, 0644},
        {"made on NTFS with DOS attributes", 11, DOS_FILE, DOS_FOLDER, 0, 0755, 0644},
        {"made on DOS with bits in the upper half", 0, (S_IFREG | 0600u) << 16 | DOS_FILE,
         (S_IFDIR | 0700u) << 16 | DOS_FOLDER, 0, 0755, 0644},
        {"made on Unix with no mode", 3, 0, 0, 0, 0755, 0644},
        {"made on Unix, 0600", 3, std::nullopt, std::nullopt, 0600, 0700, 0600},
        {"made on Unix, read only", 3, std::nullopt, std::nullopt, 0444, 0744, 0644},
        {"made on Unix, 0777", 3, std::nullopt, std::nullopt, 0777, 0777, 0777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PackageEntry> entries = {
            {"zelvo_player", "new program"},
            {"launcher", "new launcher"},
            {"lib/", "", 0, PackageEntry::Kind::folder},
            {"lib/helper", "new helper"},
            {"tool", "new tool"},
            {"images/", "", 0, PackageEntry::Kind::folder},
            {"images/logo.png", "new logo"},
            {"share/doc/readme", "new readme"},
        };
        // The case's values replace those in the list above, so the 0 written for the two folders
        // there has no effect.
        for (PackageEntry& entry : entries) {
            entry.made_on = c.made_on;
            entry.mode = c.mode;
            entry.attributes = entry.kind == PackageEntry::Kind::folder ? c.folder_attributes : c.file_attributes;
        }

        // The worker only unpacks; copying over the program is the script's work, which is not
        // run. So the old files and their modes are still in place for the next case.
        const Outcome outcome = install_update(make_zip(entries), places);

        ASSERT_TRUE(outcome.success) << outcome.msg.toStdString();
        // Names that exist in the program folder expect the same mode in every case: launcher gets
        // the 0755 of the file its link leads to, and share its 0750 although no entry names it.
        // share/doc is new and has no entry to take a mode from, so it gets 0755 even when the
        // entries say 0600.
        const std::pair<const char*, unsigned> expected[] = {
            {"zelvo_player", 0755u},     {"launcher", 0755u},       {"lib", 0750u},
            {"lib/helper", 0700u},       {"tool", 0755u},           {"share", 0750u},
            {"images", c.new_folder},    {"images/logo.png", c.new_file},
            {"share/doc", 0755u},        {"share/doc/readme", c.new_file},
        };
        for (const auto& [name, mode] : expected) EXPECT_EQ(mode_of(places.extract_dir() / name), mode) << name;
        // The old mode goes with the new content: only the permissions are taken from the program
        // being replaced.
        EXPECT_EQ(read_file(places.extract_dir() / "zelvo_player"), "new program");
    }
}
