#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zelvo::test {

// One step of a writer that a test kills mid-write: step(0), step(1), ... for ever.
using WriteStep = std::function<void(int)>;
// Builds the step in the writer's own process, from the arguments the test passed.
using WriterFactory = std::function<WriteStep(const std::vector<std::string>& arguments)>;

// Names a writer; defined at namespace scope in the test file that uses it.
class WriterProgram {
public:
    WriterProgram(const std::string& name, WriterFactory factory);
};

// Starts this test program again as the named writer, in the same working folder and environment,
// lets it finish `writes` steps, then kills it with SIGKILL at a random moment of a later step (a
// random part of the last step's length, so over several rounds the kill lands in every phase of a
// write). The writer is spawned, never forked: a fork of this threaded process could inherit a lock
// that another thread holds (the sanitizers' allocator's) and hang. Gives whether the writer died of
// that signal (false when it ended on its own first).
bool kill_writer_mid_loop(const std::string& name, const std::vector<std::string>& arguments, int writes,
                          std::mt19937& random);

// Called first in main: when this process was started as a writer, runs it and never returns.
void run_writer_if_asked(int argc, char** argv);

}  // namespace zelvo::test
