#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace zelvo::test {

// A picture of the poster cache whose read on the pool waits until the test lets it go: a pipe
// stands in the file's place, so that a loader's disk read of the address stays under way however
// fast the machine is. Let go at the latest when this goes, so that no read is left waiting.
class HeldPosterFile {
public:
    // In place of the address's file in the poster cache of the test's data folder, if there is one.
    explicit HeldPosterFile(const QString& address);
    ~HeldPosterFile();
    HeldPosterFile(const HeldPosterFile&) = delete;
    HeldPosterFile& operator=(const HeldPosterFile&) = delete;

    // The waiting read gets these bytes; waits for the read to start.
    void release(const std::string& bytes);

private:
    std::filesystem::path path_;
    bool released_ = false;
};

// Waits until the reads and stores of the posters on the loaders' pool have ended and their
// answers were handed over (or dropped) on this thread.
void wait_for_poster_work_to_end();

}  // namespace zelvo::test
