#pragma once

#include <filesystem>
#include <string>

namespace zelvo::test {

// Every test runs with a fresh APPDATA, XDG data home, temporary folder and working folder of its
// own (set up by the test main before each test, removed after it).
struct TestDirs {
    std::filesystem::path root;
    std::filesystem::path appdata;  // APPDATA
    std::filesystem::path work;     // the working folder
    std::filesystem::path tmp;      // TMPDIR
};
const TestDirs& test_dirs();

// A folder removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content);
// A file under tests/data.
std::filesystem::path data_path(const std::string& name);

// Sets an environment variable for the rest of the scope, restoring the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);  // nullptr unsets
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_value_ = false;
    std::string old_value_;
};

}  // namespace zelvo::test
