// The demo's self-update from start to restart: a copy of a program that opens the version dialog
// and presses Update runs against the demo provider; the updater replaces the copy's files and
// starts it again, which then finds itself up to date.

#include "core/update/update_lock.h"
#include "demo_provider/demo_update.h"
#include "demo_provider_process.h"

#include "support/test_env.h"
#include "support/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using zelvo::demo::DemoUpdate;
using zelvo::test::DemoProviderProcess;
using zelvo::test::query_of;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    if (!fs::exists(file)) return out;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(DemoUpdate, TheProgramUpdatesItselfAndStartsAgainInItsWorkingFolder) {
    const fs::path root = test_dirs().root;
    const fs::path program_dir = root / "Zelvo Player $x";
    const fs::path program = program_dir / "zelvo_player";
    fs::create_directories(program_dir);
    fs::copy_file(ZELVO_BINARY_DIR "/bin/version_update_runner", program);
    fs::copy(ZELVO_BINARY_DIR "/bin/images", program_dir / "images", fs::copy_options::recursive);
    const fs::path key_file = root / "update_key";
    DemoProviderProcess provider(root / "provider", {QStringLiteral("--update-program"),
                                                     QString::fromStdString(program.string()),
                                                     QStringLiteral("--update-key-file"),
                                                     QString::fromStdString(key_file.string())});
    ASSERT_FALSE(provider.base_url().empty());

    const fs::path report = root / "report";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZELVO_SERVICE_URL"), QString::fromStdString(provider.base_url()));
    std::string key = read_file(key_file);
    while (!key.empty() && key.back() == '\n') key.pop_back();
    environment.insert(QStringLiteral("ZELVO_UPDATE_PUBLIC_KEY"), QString::fromStdString(key));
    environment.insert(QStringLiteral("ZELVO_RUNNER_REPORT"), QString::fromStdString(report.string()));
    // A temporary folder named with a "." part: the new program still finds its start confirmation
    // inside its private folder, and the update is kept.
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(test_dirs().tmp.string() + "/./"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(QString::fromStdString(test_dirs().work.string()));
    first.start(QString::fromStdString(program.string()), {});
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0);

    // The program that the updater started reports too, once it has found itself up to date.
    ASSERT_TRUE(wait_until([&] { return lines_of(report).size() >= 3; }, 60s)) << read_file(report);
    const std::vector<std::string> lines = lines_of(report);
    const std::string folder = " " + test_dirs().work.string();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], testing::EndsWith(folder));
    EXPECT_THAT(lines[1], testing::EndsWith(folder));
    EXPECT_NE(lines[0], lines[1]);  // another process
    EXPECT_EQ(lines[2], "up to date");

    EXPECT_THAT(read_file(program_dir / DemoUpdate::MARKER_NAME), HasSubstr("1.0.5"));
    EXPECT_TRUE(fs::exists(program_dir / "images" / "logo.png"));  // not in the package: kept

    std::vector<std::string> paths;
    for (const auto& request : provider.requests()) {
        const std::string path(request.at("path").as_string());
        if (path.rfind("/api/device/version", 0) == 0 || path.rfind("/updates/", 0) == 0) paths.push_back(path);
        if (path == "/api/device/version") {
            EXPECT_EQ(query_of(request, "platform"), "linux");
        }
    }
    const std::string package = DemoUpdate::PACKAGE_PATH;
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/device/version", package + ".sig", package,
                                               "/api/device/version"}));

    // Everything the update used is gone from the private folder, and from beside the program all
    // but its lock, which the updater lets go of as it ends.
    const fs::path private_dir = test_dirs().tmp / ("zelvo_player-" + std::to_string(::getuid()));
    const fs::path state_dir = program_dir / ".zelvo_player_update";
    const auto left = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    };
    ASSERT_TRUE(wait_until([&] { return left(private_dir).empty(); }, 20s)) << testing::PrintToString(left(private_dir));
    ASSERT_TRUE(wait_until([&] { return left(state_dir) == std::vector<std::string>{"zelvo_player_update.lock"}; }, 20s))
        << testing::PrintToString(left(state_dir));
    EXPECT_TRUE(wait_until(
        [&] { return zelvo::version_dialog::UpdateLock::try_take(state_dir / "zelvo_player_update.lock") != nullptr; },
        20s));
    EXPECT_EQ(provider.stop(), 0);
}
