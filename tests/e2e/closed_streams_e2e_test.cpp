// The real program started as some launchers and scripts start it, with standard streams closed:
// it shows its window as any other start does, the streams it lacked are the null device, and its
// log holds each line once.

#include "log_lines.h"
#include "program_run.h"

#include "support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::StartsWith;
using zelvo::test::ProgramRun;
using zelvo::test::occurrences;
using zelvo::test::test_dirs;

namespace {

struct ClosedStreams {
    const char* name;
    std::vector<int> closed;
};

void PrintTo(const ClosedStreams& streams, std::ostream* out) { *out << streams.name; }

class ClosedStreamsStart : public testing::TestWithParam<ClosedStreams> {};

const ClosedStreams CLOSED_STREAMS[] = {
    {"StandardInput", {0}},
    {"OutputAndErrors", {1, 2}},
    {"AllThree", {0, 1, 2}},
};

}  // namespace

TEST_P(ClosedStreamsStart, TheWindowShowsAndTheLogHoldsEachLineOnce) {
    ProgramRun run(test_dirs().root / "run");
    ASSERT_THAT(run.provider().base_url(), StartsWith("http://127.0.0.1:"));
    ASSERT_TRUE(run.start(GetParam().closed));

    ASSERT_TRUE(run.wait_for_window());

    const std::string fds = "/proc/" + std::to_string(run.process().processId()) + "/fd/";
    const std::vector<int>& closed = GetParam().closed;
    for (const int fd : {1, 2}) {
        SCOPED_TRACE("descriptor " + std::to_string(fd));
        const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
        // What it was given stays as it was.
        EXPECT_EQ(fs::read_symlink(fds + std::to_string(fd)),
                  was_closed ? fs::path("/dev/null") : fd == 1 ? run.console_output() : run.console_errors());
    }
    if (closed.front() == 0) {
        EXPECT_EQ(fs::read_symlink(fds + "0"), "/dev/null");
    }
    const std::string log = run.log();
    EXPECT_EQ(occurrences(log, "Logging initialized."), 1u) << log;
    EXPECT_EQ(occurrences(log, "Application starting..."), 1u) << log;
    ASSERT_TRUE(run.close());
    EXPECT_EQ(run.process().exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Start, ClosedStreamsStart, testing::ValuesIn(CLOSED_STREAMS),
                         [](const testing::TestParamInfo<ClosedStreams>& info) { return info.param.name; });
