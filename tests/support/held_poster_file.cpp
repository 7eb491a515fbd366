/*
 * Puts a named pipe where the poster cache keeps an address's picture, so that a reader of that
 * path blocks until a writer comes. The destructor frees a reader that release never fed, then
 * removes the pipe.
 */
#include "support/held_poster_file.h"

#include "core/image_cache.h"
#include "core/image_loader.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cerrno>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::test {

HeldPosterFile::HeldPosterFile(const QString& address)
    : path_(ImageCache().get_image_path(address).value_or(QString()).toStdString()) {
    std::filesystem::create_directories(path_.parent_path());
    // mkfifo fails with EEXIST when the path is taken, by a cached picture for example.
    std::filesystem::remove(path_);
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        throw std::filesystem::filesystem_error("mkfifo", path_, std::error_code(errno, std::generic_category()));
    }
}

HeldPosterFile::~HeldPosterFile() {
    if (!released_) {
        // A read that has started gets nothing and ends; one that has not finds no file.
        const int pipe = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        // With no reader there the open has failed at once with ENXIO; a blocking open would hang
        // the destructor.
        if (pipe >= 0) ::close(pipe);
    }
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void HeldPosterFile::release(const std::string& bytes) {
    released_ = true;
    std::ofstream writer(path_, std::ios::binary);
    writer << bytes;
}

void wait_for_poster_work_to_end() {
    zelvo::ImageLoader::pool().waitForDone();
    QCoreApplication::sendPostedEvents();
}

}  // namespace zelvo::test
