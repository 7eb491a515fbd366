/*
 * Formats each message, appends it to the log file and flushes it at once, shifting the numbered
 * backups first when the line would reach the size limit. size_ follows the file's length, so the
 * limit is tested without asking the file system. stream_ is null after a failed reopen, and
 * writing and flushing both test for that. base_sink holds its mutex around sink_it_ and flush_,
 * so rotate takes no lock.
 */
#include "utils/rotating_log_sink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

// Closed on exec ("e"): a program started from here never inherits the log.
std::FILE* open_append_quietly(const fs::path& file) { return std::fopen(file.c_str(), "abe"); }

std::FILE* open_append(const fs::path& file) {
    std::FILE* stream = open_append_quietly(file);
    if (!stream) {
        throw std::runtime_error("[Errno " + std::to_string(errno) + "] " + std::strerror(errno) + ": '" +
                                 file.string() + "'");
    }
    return stream;
}

}  // namespace

RotatingLogSink::RotatingLogSink(fs::path file, std::size_t max_bytes, int backup_count)
    : file_(std::move(file)), max_bytes_(max_bytes), backup_count_(backup_count) {
    stream_ = open_append(file_);
    // An existing log is continued, so its present length has to count towards the limit.
    std::fseek(stream_, 0, SEEK_END);
    const long pos = std::ftell(stream_);
    size_ = pos > 0 ? static_cast<std::size_t>(pos) : 0;
}

RotatingLogSink::~RotatingLogSink() {
    if (stream_) std::fclose(stream_);
}

fs::path RotatingLogSink::backup_name(int index) const {
    return fs::path(file_.string() + "." + std::to_string(index));
}

void RotatingLogSink::rotate() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    std::error_code ec;
    if (backup_count_ > 0) {
        // Goes from the oldest down, so that no backup is overwritten before it has moved: with
        // backup_count_ 3, ".2" becomes ".3", then ".1" becomes ".2", which leaves ".1" for the
        // live file.
        for (int i = backup_count_ - 1; i > 0; --i) {
            const fs::path src = backup_name(i);
            const fs::path dst = backup_name(i + 1);
            if (fs::exists(src, ec)) {
                fs::remove(dst, ec);
                fs::rename(src, dst, ec);
            }
        }
        const fs::path first = backup_name(1);
        fs::remove(first, ec);
        fs::rename(file_, first, ec);
    }
    size_ = 0;
    stream_ = open_append_quietly(file_);
    if (stream_) {
        std::fseek(stream_, 0, SEEK_END);
        const long pos = std::ftell(stream_);
        size_ = pos > 0 ? static_cast<std::size_t>(pos) : 0;
    }
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    // With max_bytes_ 100 and size_ 90, a 9-byte line is still written here and a 10-byte one
    // rotates first. A max_bytes_ of 0 turns rotation off.
    if (max_bytes_ > 0 && size_ + line.size() >= max_bytes_) rotate();
    if (!stream_) return;  // dropped: the file could not be reopened
    const std::size_t written = std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
    size_ += written;
}

void RotatingLogSink::flush_() {
    if (stream_) std::fflush(stream_);
}

}  // namespace zelvo
