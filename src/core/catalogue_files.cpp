#include "core/catalogue_files.h"

#include "utils/json_parse.h"
#include "utils/json_text.h"

#include <boost/json/object.hpp>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::catalogue_files {
namespace {

namespace json = boost::json;

constexpr std::size_t BLOCK = std::size_t{1} << 20;

FileIdentity identity_from(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

class File {
public:
    explicit File(int fd) : fd_(fd) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The bytes of a small file; none when it cannot be read.
std::optional<std::string> read_small_file(const std::string& path) {
    File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0) return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string os_error_text(int error, const std::string& path) {
    return "[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + path + "'";
}

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_from(st);
}

DataFileRead read_data_file(const std::string& path, const std::function<bool()>& stop) {
    DataFileRead result;
    if (path.empty()) return result;
    File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0) {
        const int error = errno;
        result.exists = error != ENOENT && error != ENOTDIR;
        if (result.exists) result.error = os_error_text(error, path);
        return result;
    }
    result.exists = true;
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) {
        result.error = os_error_text(errno, path);
        return result;
    }

    json_parse::Parser parser(catalogue_payload::make_arena_for_text(static_cast<std::size_t>(st.st_size)),
                              json_parse::NonFinite::read);
    const auto buffer = std::make_unique_for_overwrite<char[]>(BLOCK);
    try {
        for (;;) {
            if (stop && stop()) return result;
            const ssize_t n = ::read(file.fd(), buffer.get(), BLOCK);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result.error = os_error_text(errno, path);
                return result;
            }
            if (n == 0) break;
            parser.write(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        }
        result.value = catalogue_payload::share(parser.finish());
    } catch (const json_parse::ParseError& error) {
        result.error = error.what();
        result.unparsable = identity_from(st);
    } catch (const std::exception& error) {
        result.error = error.what();
    }
    return result;
}

std::string data_file_text(const json::value& payload) { return json_text::dump(payload); }

void data_file_pieces(const json::value& payload, const std::function<void(std::string_view)>& sink) {
    json_text::dump(payload, sink, BLOCK);
}

std::string meta_file_text(double last_updated) {
    json::object meta;
    meta["last_updated"] = last_updated;
    return json_text::dump(meta);
}

std::optional<json::value> read_last_updated(const std::string& path) {
    const std::optional<std::string> bytes = read_small_file(path);
    if (!bytes) return std::nullopt;
    try {
        const json::value meta = json_parse::parse(*bytes, {}, json_parse::NonFinite::read);
        if (!meta.is_object()) return std::nullopt;
        const json::object& object = meta.get_object();
        const auto found = object.find("last_updated");
        if (found == object.end()) return std::nullopt;
        return found->value();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zelvo::catalogue_files
