#pragma once

#include <filesystem>
#include <string>

namespace zelvo::test {

// The commands that the updater script runs, wrapped: a folder of its own whose `mv` and `cp` do what
// the system's do, but for what the test asks of them. Put first on PATH (path()), for the script
// started in this process or by a program the test starts.
class UpdateCommandSeams {
public:
    UpdateCommandSeams();
    UpdateCommandSeams(const UpdateCommandSeams&) = delete;
    UpdateCommandSeams& operator=(const UpdateCommandSeams&) = delete;

    // PATH with the folder first.
    std::string path() const;

    // From now on every cp whose target lies outside the update's own folder fails as on a full disk,
    // and leaves nothing at the target; the saved copies of an update are still made.
    void run_out_of_room();

    // The n-th rename of a saved copy back into place (from 1, counted across processes) waits
    // before it renames, from when held() is true until release(); a kill meanwhile kills it unrenamed.
    void hold_put_back(int n);
    bool held() const;
    void release() const;
    // How many renames of saved copies back into place have begun.
    int put_backs() const;

private:
    std::filesystem::path folder_;
};

// Called in a child process before it runs a program (QProcess::setChildProcessModifier): root in
// that process and all it starts is held to file modes as any user is, so that a folder without
// write permission cannot be written. Nothing for anyone else.
void hold_root_to_file_modes();

}  // namespace zelvo::test
