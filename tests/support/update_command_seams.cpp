/*
 * Writes shell wrappers for mv and cp into a folder and steers them through small marker files
 * there, so the test can reach them in whatever process they run. The scripts look at the markers
 * on each call: no_room makes a cp fail, hold_at picks the rename to stop, held reports that it
 * has stopped and the pipe release lets it go on. A hold has to be set up before the rename it is
 * meant for, and each hold needs a release.
 */
#include "support/update_command_seams.h"

#include "support/test_env.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace zelvo::test {
namespace {

// The mode is set after the text is written, because a file without execute permission would be
// passed over in the PATH search.
void write_command(const fs::path& file, const std::string& text) {
    write_file(file, text);
    fs::permissions(file, fs::perms(0755), fs::perm_options::replace);
}

// A quoted shell word for the folder, whatever its name holds.
std::string quoted(const fs::path& path) {
    // A single quote cannot stand inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

UpdateCommandSeams::UpdateCommandSeams() : folder_(test_dirs().root / "update command seams") {
    fs::create_directories(folder_);
    // The folder is written into each script as text, so the wrappers find their markers from any
    // working folder and without an environment variable.
    const std::string seams = "seams=" + quoted(folder_) + "\n";
    // The source of a rename is the first name after "--", relative to where it runs.
    write_command(folder_ / "mv", "#!/bin/sh\n" + seams +
                                      "source=\n"
                                      "after=\n"
                                      "for name do\n"
                                      "    if [ -n \"$after\" ]; then source=$name; break; fi\n"
                                      "    [ \"$name\" != -- ] || after=1\n"
                                      "done\n"
                                      "case $source in /*) ;; *) source=$PWD/$source ;; esac\n"
                                      "case $source in\n"
                                      "*/.zelvo_player_update/saved/*)\n"
                                      "    count=$(($(cat \"$seams/put_backs\" 2>/dev/null || echo 0) + 1))\n"
                                      "    echo \"$count\" >\"$seams/put_backs\"\n"
                                      "    if [ \"$count\" = \"$(cat \"$seams/hold_at\" 2>/dev/null)\" ]; then\n"
                                      "        : >\"$seams/held\"\n"
                                      "        read -r line <\"$seams/release\" || :\n"
                                      "    fi ;;\n"
                                      "esac\n"
                                      "exec /bin/mv \"$@\"\n");
    // The for loop without a list walks over the arguments and leaves the last one, the
    // destination, in target.
    write_command(folder_ / "cp", "#!/bin/sh\n" + seams +
                                      "for target do :; done\n"
                                      "case $target in\n"
                                      "*/.zelvo_player_update/*) ;;\n"
                                      "*)\n"
                                      "    if [ -e \"$seams/no_room\" ]; then\n"
                                      "        echo \"cp: error writing '$target': No space left on device\" >&2\n"
                                      "        exit 1\n"
                                      "    fi ;;\n"
                                      "esac\n"
                                      "exec /bin/cp \"$@\"\n");
}

std::string UpdateCommandSeams::path() const {
    const char* path = std::getenv("PATH");
    return folder_.string() + ":" + (path ? path : "/usr/bin:/bin");
}

void UpdateCommandSeams::run_out_of_room() { write_file(folder_ / "no_room", ""); }

// The count in put_backs is not reset, so n counts from the first rename in this folder and not
// from this call.
void UpdateCommandSeams::hold_put_back(int n) {
    fs::remove(folder_ / "held");
    fs::remove(folder_ / "release");
    ASSERT_EQ(::mkfifo((folder_ / "release").c_str(), 0600), 0);
    // Written last, as this is what arms the hold: a rename that matched before the pipe existed
    // would fail to read it and go straight on.
    write_file(folder_ / "hold_at", std::to_string(n));
}

bool UpdateCommandSeams::held() const { return fs::exists(folder_ / "held"); }

void UpdateCommandSeams::release() const {
    // The held rename's read sees the end once the pipe has been opened and closed.
    int pipe = -1;
    // A non-blocking open for writing fails while nobody has the pipe open for reading. The script
    // creates held just before it opens the pipe, so the first tries may come too early.
    EXPECT_TRUE(wait_until([&] {
        return (pipe = ::open((folder_ / "release").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0;
    }));
    if (pipe >= 0) ::close(pipe);
}

int UpdateCommandSeams::put_backs() const {
    // Read while a rename may be rewriting it: a file caught empty counts as none yet.
    const fs::path file = folder_ / "put_backs";
    const std::string text = fs::exists(file) ? read_file(file) : std::string();
    // The first character is checked because std::stoi throws on text that does not start with a
    // number.
    return text.empty() || text[0] < '0' || text[0] > '9' ? 0 : std::stoi(text);
}

void hold_root_to_file_modes() {
    if (::geteuid() != 0) return;
    // Out of the bounding set, they do not come back with the next program this process runs.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
}

}  // namespace zelvo::test
