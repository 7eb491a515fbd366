/*
 * Gives each test a folder tree of its own and points the environment and the working folder into
 * it. begin_test_dirs and end_test_dirs work as a pair on g_dirs, which test_dirs hands out by
 * reference, so the paths seen through it change with the next test. Environment and working
 * folder belong to the whole process, for ScopedEnv too.
 */
#include "support/test_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zelvo::test {
namespace {

TestDirs g_dirs;

fs::path make_temp_dir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

const TestDirs& test_dirs() { return g_dirs; }

// Called by the test main around each test.
void begin_test_dirs() {
    // Read once, before TMPDIR first points into a test's folder; read anew, it would put the next
    // root inside a folder already removed.
    static const fs::path system_tmp = fs::temp_directory_path();
    ::setenv("TMPDIR", system_tmp.c_str(), 1);
    g_dirs.root = make_temp_dir("zelvo-test-");
    g_dirs.appdata = g_dirs.root / "appdata";
    g_dirs.work = g_dirs.root / "work";
    g_dirs.tmp = g_dirs.root / "tmp";
    for (const auto& dir : {g_dirs.appdata, g_dirs.work, g_dirs.tmp, g_dirs.root / "xdg"}) fs::create_directories(dir);
    ::setenv("APPDATA", g_dirs.appdata.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_dirs.root / "xdg").c_str(), 1);
    ::setenv("TMPDIR", g_dirs.tmp.c_str(), 1);
    fs::current_path(g_dirs.work);
}

void end_test_dirs(const fs::path& original_cwd) {
    std::error_code ec;
    // Left before the removal, since the test main asks for the current path before the next test,
    // which fails in a removed folder.
    fs::current_path(original_cwd, ec);
    if (!std::getenv("ZELVO_KEEP_TEST_DIRS")) {
        // Folders a test made read-only must still go.
        for (auto it = fs::recursive_directory_iterator(g_dirs.root, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // The iterator enters a folder only when it steps on, so the owner's rights must be
            // back before that.
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(g_dirs.root, ec);
    }
}

TempDir::TempDir() : path_(make_temp_dir("zelvo-tmp-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream out;
    // An empty file only sets the stream's failbit, and str still gives an empty string.
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& file, const std::string& content) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    out << content;
}

fs::path data_path(const std::string& name) { return fs::path(ZELVO_TEST_DATA_DIR) / name; }

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    // The old value is copied before setenv, which may invalidate getenv's pointer. had_value_
    // tells an empty variable from an unset one.
    if (const char* old = std::getenv(name_.c_str())) {
        had_value_ = true;
        old_value_ = old;
    }
    if (value) ::setenv(name_.c_str(), value, 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (had_value_) ::setenv(name_.c_str(), old_value_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

}  // namespace zelvo::test
