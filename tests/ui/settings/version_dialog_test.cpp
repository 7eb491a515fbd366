/*
 * Drives real version dialogs against an in-process HTTP server and fake parent contexts, then
 * reads back their labels, buttons, log lines and requests. Building a dialog starts its check on
 * a worker, so the server's answer and the context's theme and language must be set first, and
 * results are read after a wait. In the update tests, seams replace the launcher, the quit and the
 * worker factory, so the hand-over to the updater is recorded instead of ending the test process.
 * One test goes further and starts the real updater, with a sleeping child process in the role of
 * the old program.
 */
#include "ui/settings/version_dialog.h"

#include "core/update/update_recovery.h"
#include "core/update/updater_process.h"

#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/update_package.h"
#include "support/wait.h"
#include "utils/constants.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using zelvo::test::FakeDialogContext;
using zelvo::test::FakeHttpServer;
using zelvo::test::PackageEntry;
using zelvo::test::Reply;
using zelvo::test::SigningKey;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;
using zelvo::test::write_file;
using zelvo::version_dialog::UpdateLock;
using zelvo::version_dialog::UpdatePlaces;
using zelvo::version_dialog::UpdateWorker;
using zelvo::version_dialog::VersionDialog;
using zelvo::version_dialog::VersionDialogSeams;
using zelvo::version_dialog::is_newer;

namespace {

const std::string VERSION_PATH = "/api/device/version";
// Also expected when an answer with status 200 holds no usable version: the text changes then, but
// the look set for the check stays.
const QString CHECKING_LOOK = QStringLiteral("font-size: 16px; color: #CCC; font-style: italic;");
const QString AMBER = QStringLiteral("color: #FFC107; font-size: 16px; font-weight: bold;");
const QString GREEN = QStringLiteral("color: #4CAF50; font-size: 16px; font-weight: bold;");
// Looks are compared as whole strings, so a changed size fails a test as much as a changed colour.
const QString RED = QStringLiteral("color: #F44336; font-size: 14px; font-weight: bold;");

// Gives an empty text when no log file exists, so that a count over it comes to zero instead of
// the read failing.
std::string app_log() {
    const fs::path file = test_dirs().appdata / "Zelvo_Player" / "app.log";
    return fs::exists(file) ? zelvo::test::read_file(file) : std::string();
}

// The members' order matters: they are destroyed in reverse, so the page goes before the window it
// points to, and the server goes last. Dialogs are locals of the test bodies and are gone before
// any of them.
class VersionDialogTest : public testing::Test {
protected:
    // The service address has to be in place before a test builds a dialog, because the
    // constructor already sends the request. Turkish is set because the expected texts are
    // Turkish.
    void SetUp() override {
        zelvo::setup_logging();
        zelvo::set_service_url_for_tests(server.base_url());
        window.set_theme(QStringLiteral("dark"));
        page.set_theme(QStringLiteral("dark"));
        page.set_language("tr");
        page.set_main_window(&window);
    }

    FakeHttpServer server;
    FakeDialogContext window;
    FakeDialogContext page;
};

}  // namespace

// Compares part by part as numbers: 1.0.10 is newer than 1.0.4 because 10 > 4, although as plain
// text it would sort before it.
TEST(VersionComparison, PartsCompareAsNumbersOfAnyLength) {
    struct Case {
        const char* remote;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.10", "1.0.4", true},
        {"1.0.4.0", "1.0.4", true},
        {"1.0", "1.0.4", false},
        {"01.0.4", "1.0.4", false},
        {"1.0.3", "1.0.4", false},
        {"1.0.4", "1.0.4", false},
        {"2", "1.9.9", true},
        {" 1 . 0 . +5 ", "1.0.4", true},
        {"1.0.-5", "1.0.4", false},
        {"1.0.99999999999999999999", "1.0.4", true},
        {"1.0.4", "1.0.99999999999999999999", false},
        {"1.0.99999999999999999999", "1.0.99999999999999999998", true},
        // A part that is no integer: newer whenever the texts differ.
        {"1.0.5-beta", "1.0.4", true},
        {"1.0.4a", "1.0.4", true},
        {"1.0.", "1.0.4", true},
        {"1.0.3-old", "1.0.4", true},
        {"1..2", "1..2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_newer(QString::fromUtf8(c.remote), QString::fromUtf8(c.current)), c.newer)
            << c.remote << " vs " << c.current;
}

// Runs one dialog per answer and checks text, look and button together. The button needs both a
// newer version and an address; without an address the amber notice still appears.
TEST_F(VersionDialogTest, TheAnswerDecidesTheStatusLineAndTheButton) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        QString text;
        QString look;
        bool button;
    };
    const QString no_version = QStringLiteral("Versiyon bilgisi alınamadı.");
    // The 404 carries version 9.9.9 in its body, which shows that the status decides before the
    // body is looked at: no update is offered.
    const std::vector<Case> cases = {
        {"newer", 200, R"({"version": "1.0.5", "update_url": "http://127.0.0.1:9/p.zip"})",
         QStringLiteral("⚠️ Yeni sürüm mevcut: 1.0.5"), AMBER, true},
        {"newer without address", 200, R"({"version": "1.0.10", "update_url": ""})",
         QStringLiteral("⚠️ Yeni sürüm mevcut: 1.0.10"), AMBER, false},
        {"newer, address missing", 200, R"({"version": "1.1"})", QStringLiteral("⚠️ Yeni sürüm mevcut: 1.1"), AMBER,
         false},
        {"same", 200, R"({"version": "1.0.4", "update_url": "http://x/p.zip"})",
         QStringLiteral("✔️ Uygulamanız güncel."), GREEN, false},
        {"older", 200, R"({"version": "1.0.3"})", QStringLiteral("✔️ Uygulamanız güncel."), GREEN, false},
        {"empty version", 200, R"({"version": ""})", no_version, CHECKING_LOOK, false},
        {"null version", 200, R"({"version": null})", no_version, CHECKING_LOOK, false},
        {"no version", 200, R"({"latest": "1.0.5"})", no_version, CHECKING_LOOK, false},
        {"numeric version", 200, R"({"version": 2})", no_version, CHECKING_LOOK, false},
        {"answer is a list", 200, "[]", no_version, CHECKING_LOOK, false},
        {"answer is a text", 200, R"("")", no_version, CHECKING_LOOK, false},
        {"answer is null", 200, "null", no_version, CHECKING_LOOK, false},
        {"answer is a number", 200, "2", no_version, CHECKING_LOOK, false},
        {"not found", 404, R"({"version": "9.9.9"})", QStringLiteral("Hata: Status Code: 404"), RED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the answer of the round before, and must come before the dialog is built, which
        // asks at once.
        server.on(VERSION_PATH, Reply::json(c.body, c.status));
        VersionDialog dialog(&page);
        // The worker pointer becoming null marks the end of the check. Read earlier, the label
        // would still hold the checking text.
        ASSERT_TRUE(wait_until([&] { return dialog.worker() == nullptr; }));
        EXPECT_EQ(dialog.lbl_status()->text(), c.text);
        EXPECT_EQ(dialog.lbl_status()->styleSheet(), c.look);
        // The dialog is never shown, so isVisible() would be false for every child; isHidden()
        // tells whether the button itself was hidden.
        EXPECT_EQ(!dialog.btn_update()->isHidden(), c.button);
    }
    // Answers of the wrong shape are told in the log, one warning each.
    const std::string log = app_log();
    // Searching again from one character past each hit finds every occurrence, and npos ends the
    // loop at once when there is none.
    const auto count = [&](const std::string& part) {
        std::size_t n = 0;
        for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
        return n;
    };
    // The four are the list, the text, the null and the number sent as the whole answer.
    EXPECT_EQ(count("Version answer is not an object"), 4u);
    // Stems from the numeric version 2; a null version shows the same status line but adds no such
    // warning.
    EXPECT_EQ(count("Version in the answer is not a text"), 1u);
    for (const auto& request : server.requests_to(VERSION_PATH)) EXPECT_EQ(request.raw_query, "platform=linux");
    // One request per dialog: a repeated check or a retry would raise the count above the number
    // of cases.
    EXPECT_EQ(server.count(VERSION_PATH), cases.size());
}

// The rest of the message is not fixed here, so just the common prefix and the red look are
// compared.
TEST_F(VersionDialogTest, ABodyThatIsNotJsonAndATimeOutAreFailures) {
    server.on(VERSION_PATH, Reply::text("<html>", 200, "text/html"));
    VersionDialog not_json(&page);
    ASSERT_TRUE(wait_until([&] { return not_json.worker() == nullptr; }));
    EXPECT_THAT(not_json.lbl_status()->text().toStdString(), StartsWith("Hata: "));
    EXPECT_EQ(not_json.lbl_status()->styleSheet(), RED);

    server.on(VERSION_PATH, Reply::stalled());
    VersionDialog stalled(&page);
    // The server never completes this answer, so the check ends by the client's own time limit;
    // the wait has to be longer than that.
    ASSERT_TRUE(wait_until([&] { return stalled.worker() == nullptr; }, 30s));
    EXPECT_THAT(stalled.lbl_status()->text().toStdString(), StartsWith("Hata: "));
    EXPECT_EQ(stalled.lbl_status()->styleSheet(), RED);
    EXPECT_TRUE(stalled.btn_update()->isHidden());
}

TEST_F(VersionDialogTest, TextsComeFromTheParentWithTurkishStandIns) {
    server.on(VERSION_PATH, Reply::json(R"({"version": "1.0.5", "update_url": "http://127.0.0.1:9/p.zip"})"));
    page.set_language("sv");
    VersionDialog swedish(&page);
    // Swedish lacks the Update text: the Turkish default stands in.
    EXPECT_EQ(swedish.btn_update()->text(), QStringLiteral("Güncelle"));
    EXPECT_NE(swedish.btn_close()->text(), QStringLiteral("Kapat"));

    // This context is given neither language, theme nor main window, so each text below is the
    // dialog's own default.
    FakeDialogContext bare;
    VersionDialog defaults(&bare);
    EXPECT_EQ(defaults.title()->text(), QStringLiteral("Versiyon Bilgisi"));
    EXPECT_EQ(defaults.lbl_current()->text(), QStringLiteral("Mevcut Sürüm: 1.0.4"));
    // Read before any wait: once events are processed, the finished check replaces this text.
    EXPECT_EQ(defaults.lbl_status()->text(), QStringLiteral("Kontrol ediliyor..."));
    EXPECT_EQ(defaults.btn_close()->text(), QStringLiteral("Kapat"));
    ASSERT_TRUE(wait_until([&] { return defaults.worker() == nullptr; }));
    // Hands in a failed result directly, without an error text, so the default message must
    // appear. The real check has to be over by now, or its result could overwrite this one.
    defaults.on_check_finished(json::parse(R"({"success": false})").as_object());
    EXPECT_EQ(defaults.lbl_status()->text(), QStringLiteral("Hata: Sunucuya bağlanılamadı."));
}

// The theme is looked up in the main window first, then in the parent, and ends at dark when
// neither has one.
TEST_F(VersionDialogTest, TheMainWindowsThemeComesFirst) {
    struct Case {
        std::optional<QString> window_theme;
        std::optional<QString> page_theme;
        bool with_window;
        QString expected;
    };
    // In the first two cases window and page disagree and the window wins. In the third the window
    // has no theme, so the page's light one counts.
    const Case cases[] = {
        {QStringLiteral("light"), QStringLiteral("dark"), true, QStringLiteral("light")},
        {QStringLiteral("dark"), QStringLiteral("light"), true, QStringLiteral("dark")},
        {std::nullopt, QStringLiteral("light"), true, QStringLiteral("light")},
        {std::nullopt, std::nullopt, false, QStringLiteral("dark")},
    };
    server.on(VERSION_PATH, Reply::json(R"({"version": "1.0.4"})"));
    for (const Case& c : cases) {
        // Both contexts are declared before the dialog, so they outlive it within each round.
        FakeDialogContext main_window(c.window_theme);
        FakeDialogContext parent(c.page_theme);
        if (c.with_window) parent.set_main_window(&main_window);
        VersionDialog dialog(&parent);
        EXPECT_EQ(dialog.current_theme(), c.expected);
        const QString text_color = c.expected == QLatin1String("light") ? "#333" : "white";
        // Including the end of the rule in the search keeps a longer colour value that merely
        // begins alike from matching.
        EXPECT_THAT(dialog.styleSheet().toStdString(), HasSubstr("color: " + text_color.toStdString() + "; }"));
        EXPECT_TRUE(wait_until([&] { return dialog.worker() == nullptr; }));
    }
}

namespace {

// An update against the fake server: a signed package and a recording launcher.
class VersionDialogUpdateTest : public VersionDialogTest {
protected:
    // Leaves the answer for the package itself to each test, which registers a good, slow or wrong
    // one. The version answer and the signature are the same for all unless a test replaces them.
    void SetUp() override {
        VersionDialogTest::SetUp();
        places.temp_dir = test_dirs().tmp / "private";
        fs::create_directories(places.temp_dir);
        // The blank in the folder's name brings to light a path that is split at spaces on its way
        // to the script.
        places.program_dir = test_dirs().root / "program dir";
        fs::create_directories(places.program_dir);
        places.program = places.program_dir / "zelvo_player";
        places.work_dir = test_dirs().work;
        // No process is meant by this number; it must reappear unchanged among the script's
        // arguments. The test that runs the real updater replaces it with the id of a live child.
        places.pid = 4242;
        package = zelvo::test::make_zip({{"zelvo_player", "new", 0755}});
        server.on(VERSION_PATH,
                  Reply::json(R"({"version": "1.0.5", "update_url": ")" + server.base_url() + R"(/pkg.zip"})"));
        // The signature covers exactly these bytes, so a test that builds another package has to
        // sign again and register the new signature.
        server.on("/pkg.zip.sig", Reply::text(key.sign(package), 200, "application/octet-stream"));
    }

    // The callbacks capture the fixture, so they are valid as long as the test runs. What the
    // launcher sees is stored at the moment of the call, because lock and mark may change once it
    // returns.
    VersionDialogSeams seams() {
        VersionDialogSeams s;
        s.launcher = [this](const QString& program, const QStringList& arguments, int lock_fd, QString* error) {
            launches.push_back(QStringList{program} + arguments);
            // The link under /proc/self/fd leads to the open file behind the descriptor, and
            // equivalent() compares the files themselves, not their names. A negative descriptor
            // is ruled out first.
            handed_lock = lock_fd >= 0 && fs::equivalent("/proc/self/fd/" + std::to_string(lock_fd), places.lock_file());
            // An empty result from try_take means that the lock is already held.
            lock_held_at_launch = !UpdateLock::try_take(places.lock_file());
            handed_over_at_launch = fs::exists(places.state().handed_over_mark());
            // The error text is written just for a failure, and the return value follows from the
            // same string: empty means started.
            if (!launch_error.isEmpty()) *error = launch_error;
            return launch_error.isEmpty();
        };
        s.quit = [this] { ++quits; };
        s.make_update_worker = [this](const QString& url) {
            ++workers_made;
            urls << url;
            // Checks against the public half of the fixture's key, the pair that signed the
            // package.
            return new UpdateWorker(url, places, key.public_key);
        };
        return s;
    }

    SigningKey key = SigningKey::generate();
    UpdatePlaces places;
    std::string package;
    // One entry per launch, with the program first and its arguments after it.
    std::vector<QStringList> launches;
    bool handed_lock = false;  // the launcher was given the update's lock file
    bool lock_held_at_launch = false;
    bool handed_over_at_launch = false;
    // Empty lets the launch succeed; any other text makes it fail with that message.
    QString launch_error;
    int quits = 0;
    int workers_made = 0;
    QStringList urls;
};

}  // namespace

TEST_F(VersionDialogUpdateTest, ASuccessfulUpdateStartsTheScriptAndQuitsEvenAfterTheDialogClosed) {
    Reply slow = Reply::text(package, 200, "application/zip");
    // Keeps the download under way long enough for the dialog to be closed before the package has
    // arrived.
    slow.delay = 300ms;
    server.on("/pkg.zip", slow);
    VersionDialog dialog(&page, seams());
    ASSERT_TRUE(wait_until([&] { return !dialog.btn_update()->isHidden(); }));

    QTest::mouseClick(dialog.btn_update(), Qt::LeftButton);
    EXPECT_FALSE(dialog.btn_update()->isEnabled());
    EXPECT_TRUE(dialog.btn_close()->isEnabled());
    // Closes the dialog during the download. The update has to go on regardless, up to the launch
    // and the quit.
    dialog.accept();
    ASSERT_TRUE(wait_until([&] { return quits == 1; }));

    EXPECT_EQ(dialog.lbl_status()->text(), QStringLiteral("Yeniden başlatılıyor..."));
    ASSERT_EQ(launches.size(), 1u);
    const QString script = QString::fromStdString(places.script().string());
    // The script reads its arguments by position, so the whole list is compared, order included.
    // It is passed to /bin/sh as a file and thus needs no execute permission of its own.
    EXPECT_EQ(launches[0], (QStringList{"/bin/sh", script, "update", "4242",
                                        QString::fromStdString(places.extract_dir().string()),
                                        QString::fromStdString(places.program_dir.string()),
                                        QString::fromStdString(places.package().string()),
                                        QString::fromStdString(places.confirm_dir().string()),
                                        QString::fromStdString(places.work_dir.string()),
                                        QString::fromStdString(places.program.string()),
                                        QString::fromStdString(places.log_file().string()),
                                        QString::fromStdString(places.state().dir().string()), "120", "600", "30"}));
    EXPECT_TRUE(fs::exists(places.script()));
    // The updater gets the lock that the installer held, and no other update can take it meanwhile.
    EXPECT_TRUE(handed_lock);
    EXPECT_TRUE(lock_held_at_launch);
    // Still held after the launcher has returned and the quit was requested, so there is no gap in
    // which a second update could begin.
    EXPECT_FALSE(UpdateLock::try_take(places.lock_file()));
    // From before the updater starts, a start by hand waits for it.
    EXPECT_TRUE(handed_over_at_launch);
}

// A failed launch must undo the hand-over: no quit, the button usable again, the lock released and
// the mark removed.
TEST_F(VersionDialogUpdateTest, AScriptThatCannotStartKeepsTheProgramRunning) {
    server.on("/pkg.zip", Reply::text(package, 200, "application/zip"));
    launch_error = QStringLiteral("Process failed to start");
    VersionDialog dialog(&page, seams());
    ASSERT_TRUE(wait_until([&] { return !dialog.btn_update()->isHidden(); }));
    dialog.start_update();
    ASSERT_TRUE(wait_until([&] { return !launches.empty(); }));
    EXPECT_EQ(dialog.lbl_status()->text(), QStringLiteral("Hata: Process failed to start"));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(dialog.btn_update()->isEnabled());
    // With no updater to hold it, the lock is free for the next attempt, and nothing says that an
    // update was handed over.
    EXPECT_TRUE(UpdateLock::try_take(places.lock_file()));
    // The mark did exist during the launch, so its absence below shows a removal and not that it
    // was never written.
    EXPECT_TRUE(handed_over_at_launch);
    EXPECT_FALSE(fs::exists(places.state().handed_over_mark()));
}

// The user starts the program again by hand while the old one hands its update over, before the
// updater has written its record: that start waits for the update, exactly as for one whose record
// stands, and then runs the new program in place; no old program runs beside the updater.
TEST_F(VersionDialogUpdateTest, AStartByHandWhileTheUpdateIsHandedOverWaitsThenRunsTheNewProgram) {
    // When run, this script creates the file named by ZELVO_UPDATE_STARTED, the sign that the new
    // program has come up.
    const std::string new_program = "#!/bin/sh\ntouch \"$ZELVO_UPDATE_STARTED\"\n";
    package = zelvo::test::make_zip({{"zelvo_player", new_program, 0755}});
    // The fixture signed its own package; without a new signature this one would fail
    // verification.
    server.on("/pkg.zip.sig", Reply::text(key.sign(package), 200, "application/octet-stream"));
    server.on("/pkg.zip", Reply::text(package, 200, "application/zip"));
    write_file(places.program, "#!/bin/sh\n# the old program\n");
    fs::permissions(places.program, fs::perms(0755), fs::perm_options::replace);
    // A sleeping child plays the old program: its id goes to the updater, and killing it stands
    // for the quit.
    QProcess old_program;
    old_program.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(old_program.waitForStarted());
    places.pid = old_program.processId();

    // The start by hand, on a thread of its own, as a program started from the same folder.
    std::mutex mutex;
    // Written by the second thread and read by this one, hence under the mutex, as is the program
    // text below.
    std::vector<std::string> lines;
    std::string in_place_at_its_start;
    std::atomic<bool> start_ended{false};
    // Uses the same program, folders and log as the update, so the start by hand comes upon that
    // update's lock and mark.
    zelvo::UpdateRecoveryPlaces start_places{places.program, places.program_dir, places.log_file(), places.confirm_dir()};
    start_places.running = places.program;
    start_places.temp_dir = places.temp_dir;
    zelvo::UpdateRecoverySeams start_seams;
    start_seams.log = [&](spdlog::level::level_enum, const std::string& line) {
        const std::lock_guard guard(mutex);
        lines.push_back(line);
    };
    // Notes what lies in place at the moment of the restart and returns a text, so the test
    // process is not replaced by the new program.
    start_seams.restart = [&] {
        const std::lock_guard guard(mutex);
        in_place_at_its_start = read_file(places.program);
        return std::string("recorded by the test");
    };
    const auto logged = [&](const std::string& part) {
        const std::lock_guard guard(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    // Declared outside the launcher, which fills it, because the thread runs on after the launcher
    // returns and is joined at the end.
    std::thread start_by_hand;
    zelvo::UpdateRecovery outcome = zelvo::UpdateRecovery::nothing_found;

    VersionDialogSeams held_at_the_hand_over = seams();
    // Holds the hand-over open: the real updater is started after the second start has logged that
    // it waits. That fixes the order in which no record has been written yet and the mark alone
    // can tell of the update.
    held_at_the_hand_over.launcher = [&](const QString& program, const QStringList& arguments, int lock_fd, QString*) {
        // The moment of the hand-over: the old program still runs and holds the lock.
        start_by_hand = std::thread([&] {
            // The outcome is stored before the flag is set and read after the join, so it needs no
            // lock.
            outcome = zelvo::recover_cut_short_update(start_places, start_seams);
            start_ended = true;
        });
        EXPECT_TRUE(wait_until([&] { return logged("the start waits for it to end"); }, 60s));
        EXPECT_FALSE(start_ended);
        std::vector<std::string> texts;
        for (const QString& argument : arguments) texts.push_back(argument.toStdString());
        // Passes the lock's descriptor on, so the updater process holds the lock after the dialog
        // has let go of it.
        return zelvo::version_dialog::start_updater_process(program.toStdString(), texts, lock_fd).has_value();
    };
    held_at_the_hand_over.quit = [&] {
        ++quits;
        old_program.kill();
    };
    {
        VersionDialog dialog(&page, held_at_the_hand_over);
        ASSERT_TRUE(wait_until([&] { return !dialog.btn_update()->isHidden(); }));
        dialog.start_update();
        ASSERT_TRUE(wait_until([&] { return quits == 1; }, 60s));
        // The program quits: what it held goes with it.
    }
    // Also collects the killed child, which would otherwise keep its entry in the process table.
    ASSERT_TRUE(old_program.waitForFinished(60000));
    ASSERT_TRUE(wait_until([&] { return start_ended.load(); }, 120s));
    // Has to come before the outcome is read and before the locals that the thread refers to go
    // out of scope.
    start_by_hand.join();

    EXPECT_EQ(outcome, zelvo::UpdateRecovery::update_ended);
    // Compares the file's whole content, so the old program or a half-copied one would both fail.
    EXPECT_EQ(in_place_at_its_start, new_program);
    EXPECT_TRUE(logged("The update under way has ended; the program now in place starts: " + places.program.string()));
    EXPECT_FALSE(fs::exists(places.state().handed_over_mark()));
    EXPECT_FALSE(fs::exists(places.state().record()));
}

// The lock is taken before any download or file is written, so an update that finds it held leaves
// no trace.
TEST_F(VersionDialogUpdateTest, AnUpdateWhileAnotherIsAppliedSaysSoAndTouchesNothing) {
    server.on("/pkg.zip", Reply::text(package, 200, "application/zip"));
    // A known content that the refused update would overwrite if it got as far as writing its own
    // script.
    write_file(places.script(), "another update's script");
    fs::create_directories(places.state().dir());
    const std::unique_ptr<UpdateLock> other = UpdateLock::try_take(places.lock_file());
    ASSERT_TRUE(other);
    VersionDialog dialog(&page, seams());
    ASSERT_TRUE(wait_until([&] { return !dialog.btn_update()->isHidden(); }));

    QTest::mouseClick(dialog.btn_update(), Qt::LeftButton);
    // The click disables the button at once, so its being enabled again marks the end of the
    // attempt.
    ASSERT_TRUE(wait_until([&] { return dialog.btn_update()->isEnabled(); }));

    EXPECT_EQ(dialog.lbl_status()->text(),
              QStringLiteral("Hata: ") + QString::fromUtf8(zelvo::version_dialog::ANOTHER_UPDATE_RUNNING));
    EXPECT_EQ(server.count("/pkg.zip.sig"), 0u);
    EXPECT_EQ(server.count("/pkg.zip"), 0u);
    EXPECT_EQ(read_file(places.script()), "another update's script");
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(quits, 0);
}

TEST_F(VersionDialogUpdateTest, ASecondClickAfterAFailureStartsANewWorker) {
    // The signature on the server belongs to the real package, so this body arrives in full and
    // then fails verification.
    server.on("/pkg.zip", Reply::text("not the signed package", 200, "application/zip"));
    VersionDialog dialog(&page, seams());
    ASSERT_TRUE(wait_until([&] { return !dialog.btn_update()->isHidden(); }));

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QTest::mouseClick(dialog.btn_update(), Qt::LeftButton);
        ASSERT_TRUE(wait_until([&] { return dialog.btn_update()->isEnabled(); }));
        EXPECT_EQ(dialog.lbl_status()->text(),
                  QStringLiteral("Hata: ") + QString::fromUtf8(zelvo::version_dialog::VERIFICATION_FAILED));
        // Each click must get a worker of its own; one kept from the failed attempt would leave
        // the count at 1 in the second round.
        EXPECT_EQ(workers_made, attempt);
    }
    EXPECT_EQ(urls, QStringList(2, QString::fromStdString(server.base_url() + "/pkg.zip")));
    // The signature is fetched again for the second attempt instead of being kept from the first.
    EXPECT_EQ(server.count("/pkg.zip.sig"), 2u);
    EXPECT_TRUE(launches.empty());
    EXPECT_EQ(quits, 0);
}

TEST_F(VersionDialogUpdateTest, WithoutAnAddressTheUpdateDoesNothing) {
    server.on(VERSION_PATH, Reply::json(R"({"version": "1.0.5", "update_url": ""})"));
    VersionDialog dialog(&page, seams());
    ASSERT_TRUE(wait_until([&] { return dialog.worker() == nullptr; }));
    const QString shown = dialog.lbl_status()->text();
    // Called directly because the button is hidden without an address. The call must return before
    // it makes a worker or touches the status line.
    dialog.start_update();
    EXPECT_EQ(workers_made, 0);
    EXPECT_EQ(dialog.lbl_status()->text(), shown);
}
