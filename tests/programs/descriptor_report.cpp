// Writes which descriptors it was started with and which signals it ignores, as
// "descriptors: 0 1 2" and "ignored: <SigIgn mask>" lines, to the file named by its first argument
// (whole, by a rename), then ends. Started by a process under test in place of a program.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::vector<int> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 1;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::stoi(entry->d_name);
        if (fd != own) open.push_back(fd);
    }
    ::closedir(dir);
    std::sort(open.begin(), open.end());

    std::string ignored;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0) ignored = line.substr(line.find_first_not_of(" \t", 7));
    }

    const std::string file = argv[1];
    {
        std::ofstream out(file + ".tmp");
        out << "descriptors:";
        for (const int fd : open) out << ' ' << fd;
        out << "\nignored: " << ignored << '\n';
    }
    return std::rename((file + ".tmp").c_str(), file.c_str()) == 0 ? 0 : 1;
}
