#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace zelvo {

// Size-rotated log file: "app.log" with backups "app.log.1" (newest) to "app.log.N" (oldest).
// A line that would bring the file to max_bytes or more rotates first; a line that cannot be
// written is dropped, never thrown at the caller.
class RotatingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens (appending, created when missing) at once; throws std::runtime_error when it cannot.
    RotatingLogSink(std::filesystem::path file, std::size_t max_bytes, int backup_count);
    ~RotatingLogSink() override;

    RotatingLogSink(const RotatingLogSink&) = delete;
    RotatingLogSink& operator=(const RotatingLogSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void rotate();
    std::filesystem::path backup_name(int index) const;

    std::filesystem::path file_;
    std::size_t max_bytes_;
    int backup_count_;
    std::FILE* stream_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zelvo
