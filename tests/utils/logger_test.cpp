#include "utils/logger.h"

#include "utils/rotating_log_sink.h"

#include "support/test_env.h"

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zelvo::get_logger;
using zelvo::setup_logging;
using zelvo::test::read_file;
using zelvo::test::test_dirs;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

fs::path log_path() { return test_dirs().appdata / "Zelvo_Player" / "app.log"; }

}  // namespace

TEST(Logger, FileAndConsoleLineFormats) {
    testing::internal::CaptureStdout();
    auto app = setup_logging();
    auto module = get_logger("ui.main_window");
    const int line = __LINE__ + 1;
    ZLOG_INFO(module, "Playlist imported - triggering app restart...");
    ZLOG_WARNING(app, "careful");
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(console,
              "INFO - Logging initialized.\n"
              "INFO - Playlist imported - triggering app restart...\n"
              "WARNING - careful\n");

    const auto lines = lines_of(read_file(log_path()));
    ASSERT_EQ(lines.size(), 3u);
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - )");
    EXPECT_TRUE(std::regex_search(lines[1], stamp));
    EXPECT_EQ(lines[1].substr(26), "Zelvo_Player.ui.main_window - INFO - logger_test.cpp:" + std::to_string(line) +
                                       " - Playlist imported - triggering app restart...");
    EXPECT_NE(lines[0].find(" - Zelvo_Player - INFO - logger.cpp:"), std::string::npos);
    EXPECT_NE(lines[2].find(" - Zelvo_Player - WARNING - logger_test.cpp:"), std::string::npos);
}

// A failure's console line stays as it always was, and app.log keeps it once, with the caller's place.
TEST(Logger, APrintedFailureLineIsKeptInTheLogToo) {
    testing::internal::CaptureStdout();
    setup_logging();
    const int line = __LINE__ + 1;
    ZPRINT_LOGGED("core.data_manager", QStringLiteral("Error saving cache for live: No space left on device"));
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(console, "INFO - Logging initialized.\nError saving cache for live: No space left on device\n");
    const auto lines = lines_of(read_file(log_path()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(26), "Zelvo_Player.core.data_manager - ERROR - logger_test.cpp:" + std::to_string(line) +
                                       " - Error saving cache for live: No space left on device");
}

TEST(Logger, EveryLevelHasItsCapitalName) {
    testing::internal::CaptureStdout();
    auto app = setup_logging();
    ZLOG_DEBUG(app, "d");
    ZLOG_ERROR(app, "e");
    ZLOG_CRITICAL(app, "c\ntrace line");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "INFO - Logging initialized.\nDEBUG - d\nERROR - e\nCRITICAL - c\ntrace line\n");
}

TEST(Logger, SecondSetUpChangesNothing) {
    testing::internal::CaptureStdout();
    auto first = setup_logging();
    auto second = setup_logging();
    ZLOG_INFO(first, "once");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, second);
    EXPECT_EQ(console, "INFO - Logging initialized.\nINFO - once\n");
    EXPECT_EQ(lines_of(read_file(log_path())).size(), 2u);
}

TEST(Logger, ModuleLoggerMadeBeforeSetUpReachesLaterChannels) {
    auto early = get_logger("core.watch_history");
    EXPECT_EQ(early->name(), "Zelvo_Player.core.watch_history");
    EXPECT_EQ(get_logger(""), get_logger());
    EXPECT_EQ(get_logger()->name(), "Zelvo_Player");
    EXPECT_EQ(get_logger("core.watch_history"), early);

    testing::internal::CaptureStdout();
    setup_logging();
    ZLOG_INFO(early, "late channel");
    testing::internal::GetCapturedStdout();
    EXPECT_NE(read_file(log_path()).find(" - Zelvo_Player.core.watch_history - INFO - "), std::string::npos);
}

TEST(Logger, WithoutAppdataLogsInDataHome) {
    zelvo::test::ScopedEnv no_appdata("APPDATA", nullptr);
    testing::internal::CaptureStdout();
    setup_logging();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(test_dirs().root / "xdg" / "Zelvo_Player" / "app.log"));
    EXPECT_FALSE(fs::exists(test_dirs().appdata / "Zelvo_Player"));
}

TEST(Logger, UnopenableFileFallsBackToConsole) {
    testing::internal::CaptureStdout();
    auto app = setup_logging((test_dirs().work / "missing" / "app.log").string());
    ZLOG_INFO(app, "still here");
    const std::string console = testing::internal::GetCapturedStdout();
    const auto lines = lines_of(console);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Failed to set up file logging: [Errno 2] No such file or directory: '", 0), 0u);
    EXPECT_EQ(lines[1], "INFO - Logging initialized.");
    EXPECT_EQ(lines[2], "INFO - still here");
}

TEST(Logger, DataFolderThatCannotBeCreatedFailsSetUp) {
    const fs::path blocker = test_dirs().work / "not_a_folder";
    zelvo::test::write_file(blocker, "x");
    zelvo::test::ScopedEnv appdata("APPDATA", blocker.c_str());
    EXPECT_THROW(setup_logging(), fs::filesystem_error);
    // No channel was added, so a later set-up still works.
    zelvo::test::ScopedEnv good("APPDATA", test_dirs().appdata.c_str());
    testing::internal::CaptureStdout();
    setup_logging();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "INFO - Logging initialized.\n");
}

TEST(Logger, LinesFromManyThreadsNeverMix) {
    testing::internal::CaptureStdout();
    auto app = setup_logging();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            auto logger = get_logger("worker" + std::to_string(t));
            for (int i = 0; i < 300; ++i) ZLOG_DEBUG(logger, "thread {} line {} {}", t, i, std::string(200, 'x'));
        });
    }
    for (auto& thread : threads) thread.join();
    testing::internal::GetCapturedStdout();
    const auto lines = lines_of(read_file(log_path()));
    ASSERT_EQ(lines.size(), 1u + 8 * 300);
    const std::regex whole(R"(.* - Zelvo_Player\.worker\d - DEBUG - logger_test\.cpp:\d+ - thread \d line \d+ x{200})");
    for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

namespace {

// Writes lines of exactly `size` bytes (with the line end) through a sink of the given limit.
void write_lines(zelvo::RotatingLogSink& sink, int count, std::size_t size) {
    const std::string text(size - 1, 'a');
    for (int i = 0; i < count; ++i) {
        spdlog::details::log_msg msg(spdlog::source_loc{}, "t", spdlog::level::info, text);
        sink.log(msg);
    }
}

std::shared_ptr<zelvo::RotatingLogSink> small_sink(const fs::path& file, std::size_t limit) {
    auto sink = std::make_shared<zelvo::RotatingLogSink>(file, limit, 3);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%v"));
    return sink;
}

}  // namespace

TEST(RotatingLogSink, RotatesWhenTheLineWouldReachTheLimit) {
    const fs::path file = test_dirs().work / "app.log";
    auto sink = small_sink(file, 100);
    write_lines(*sink, 9, 10);  // 90 bytes
    write_lines(*sink, 1, 9);   // 99 bytes: one short of the limit, stays
    EXPECT_EQ(fs::file_size(file), 99u);
    EXPECT_FALSE(fs::exists(test_dirs().work / "app.log.1"));
    write_lines(*sink, 1, 1);  // would reach 100: rotates first
    EXPECT_EQ(fs::file_size(test_dirs().work / "app.log.1"), 99u);
    EXPECT_EQ(fs::file_size(file), 1u);
}

TEST(RotatingLogSink, KeepsAtMostThreeBackupsNewestFirst) {
    const fs::path file = test_dirs().work / "app.log";
    const fs::path stranger = test_dirs().work / "app.log.4";
    zelvo::test::write_file(stranger, "left alone");
    auto sink = small_sink(file, 20);
    for (char c = 'a'; c <= 'f'; ++c) {
        // The message is a view: its text must outlive it.
        const std::string text(15, c);
        spdlog::details::log_msg msg(spdlog::source_loc{}, "t", spdlog::level::info, text);
        sink->log(msg);
    }
    EXPECT_EQ(read_file(file), std::string(15, 'f') + "\n");
    EXPECT_EQ(read_file(test_dirs().work / "app.log.1"), std::string(15, 'e') + "\n");
    EXPECT_EQ(read_file(test_dirs().work / "app.log.2"), std::string(15, 'd') + "\n");
    EXPECT_EQ(read_file(test_dirs().work / "app.log.3"), std::string(15, 'c') + "\n");
    EXPECT_EQ(read_file(stranger), "left alone");
}

TEST(RotatingLogSink, AppendsToAnExistingFileAndCountsItsSize) {
    const fs::path file = test_dirs().work / "app.log";
    zelvo::test::write_file(file, std::string(95, 'o'));
    auto sink = small_sink(file, 100);
    write_lines(*sink, 1, 5);
    EXPECT_EQ(fs::file_size(test_dirs().work / "app.log.1"), 95u);
    EXPECT_EQ(fs::file_size(file), 5u);
}

TEST(Logger, RealLimitIsFiveMebibytes) {
    testing::internal::CaptureStdout();
    auto app = setup_logging();
    auto quiet = get_logger("bulk");
    const std::string payload(1000, 'z');
    // Console output would be huge; the file alone is what this test is about.
    const auto before = fs::file_size(log_path());
    (void)before;
    for (int i = 0; i < 5300; ++i) ZLOG_DEBUG(quiet, "{}", payload);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(fs::exists(log_path().string() + ".1"));
    EXPECT_LT(fs::file_size(log_path().string() + ".1"), zelvo::LOG_MAX_BYTES);
    EXPECT_GT(fs::file_size(log_path().string() + ".1"), zelvo::LOG_MAX_BYTES - 1200);
    EXPECT_FALSE(fs::exists(log_path().string() + ".2"));
}
