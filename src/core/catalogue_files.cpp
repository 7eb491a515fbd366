/*
 * Reads and writes a catalogue's data file and the meta file that names its account. A data read
 * takes the pair's lock, compares the meta file's account with the caller's and opens the data
 * file, then lets go of the lock and parses block by block from the open descriptor. Failures come
 * back in the result structs: a missing file, an unreadable one and one that holds no JSON stay
 * distinguishable. The writing side here only makes text; putting it on disk, and taking the lock
 * around that, is the caller's part.
 */
#include "core/catalogue_files.h"

#include "core/store_file.h"
#include "utils/json_parse.h"
#include "utils/json_text.h"
#include "utils/url.h"

#include <boost/json/object.hpp>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::catalogue_files {
namespace {

namespace json = boost::json;

// 1,048,576 bytes: the size of one read and of one piece handed to a sink.
constexpr std::size_t BLOCK = std::size_t{1} << 20;

FileIdentity identity_from(const struct stat& st) {
    // Seconds and nanoseconds are joined into one count, so 2 s and 5 ns give 2000000005; two
    // writes within the same second still differ.
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Owns a descriptor and closes it on every way out, exceptions included. A negative one, from a
// failed open, is held but not closed. Copying is off, as two owners would close the same number
// twice.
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
        // Bytes read before the failure are dropped, so half a file is not taken for a whole one.
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

CacheAccount::CacheAccount(std::string_view server_address, std::string user_name)
    : server(url::without_user_info(server_address)), username(std::move(user_name)) {}

std::string os_error_text(int error, const std::string& path) {
    return "[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + path + "'";
}

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_from(st);
}

std::unique_lock<std::mutex> lock_pair(const std::string& meta_path) {
    static std::mutex table_mutex;
    static std::map<std::string, std::mutex, std::less<>> locks;
    const std::string key = store_file::store_key(meta_path);
    std::mutex* lock = nullptr;
    {
        std::lock_guard guard(table_mutex);
        // A map's nodes stay where they are when others are added, and none is erased, so the
        // pointer holds after the table's lock is gone. The wait below happens outside that lock,
        // so one busy pair does not hold up the others.
        lock = &locks[key];
    }
    return std::unique_lock(*lock);
}

DataFileRead read_data_file(const std::string& data_path, const std::string& meta_path,
                            const std::optional<CacheAccount>& account, const std::function<bool()>& stop) {
    DataFileRead result;
    if (data_path.empty() || meta_path.empty() || !account) return result;
    // Checked and opened under the pair's lock: the file opened is the one the meta file names, even
    // when another account's cache replaces both while it is read.
    std::unique_lock pair = lock_pair(meta_path);
    // A meta file that names nobody gives an empty account, which differs from the one asked for.
    // Two empty ones would be equal, hence the check for a missing account above.
    if (read_meta_file(meta_path).account != account) return result;
    File file(::open(data_path.c_str(), O_RDONLY | O_CLOEXEC));
    // Kept at once, since unlocking and later calls may change errno.
    const int open_error = errno;
    pair.unlock();
    if (file.fd() < 0) {
        const int error = open_error;
        // ENOENT and ENOTDIR mean there is no file; any other failure, such as EACCES, is reported
        // as a file that exists but could not be opened.
        result.exists = error != ENOENT && error != ENOTDIR;
        if (result.exists) result.error = os_error_text(error, data_path);
        return result;
    }
    result.exists = true;
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) {
        result.error = os_error_text(errno, data_path);
        return result;
    }

    // Read as it is first. Only a file that holds the bare words of floats that are not finite (which
    // the writer gives numbers out of range) is read again from the start with them, into a fresh
    // arena, so the common file costs one pass.
    const auto buffer = std::make_unique_for_overwrite<char[]>(BLOCK);
    for (const json_parse::NonFinite non_finite : {json_parse::NonFinite::refused, json_parse::NonFinite::read}) {
        json_parse::Parser parser(catalogue_payload::make_arena_for_text(static_cast<std::size_t>(st.st_size)),
                                  non_finite);
        try {
            for (off_t at = 0;;) {
                // Leaves exists true with a null value and an empty error, which is how a caller
                // tells a stop from a failure.
                if (stop && stop()) return result;
                const ssize_t n = ::pread(file.fd(), buffer.get(), BLOCK, at);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    result.error = os_error_text(errno, data_path);
                    return result;
                }
                if (n == 0) break;
                at += n;
                parser.write(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
            }
            result.value = catalogue_payload::share(parser.finish());
        } catch (const json_parse::ParseError& error) {
            // Goes on to the second pass, which starts again at offset 0. A failure there is
            // final.
            if (non_finite == json_parse::NonFinite::refused && error.at_non_finite_word()) continue;
            result.error = error.what();
            // Set for parse errors alone: a failed read or a lack of memory says nothing about the
            // file's content.
            result.unparsable = identity_from(st);
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        return result;
    }
    return result;
}

std::string data_file_text(const json::value& payload) { return json_text::dump(payload); }

void data_file_pieces(const json::value& payload, const std::function<void(std::string_view)>& sink) {
    json_text::dump(payload, sink, BLOCK);
}

std::string meta_file_text(double last_updated, const CacheAccount& account) {
    json::object meta;
    meta["last_updated"] = last_updated;
    meta["server"] = account.server;
    meta["username"] = account.username;
    return json_text::dump(meta);
}

MetaFile read_meta_file(const std::string& path) {
    MetaFile meta;
    meta.bytes = read_small_file(path);
    if (!meta.bytes) return meta;
    json::value value;
    try {
        value = json_parse::parse(*meta.bytes, {}, json_parse::NonFinite::read);
    } catch (const std::exception&) {
        return meta;
    }
    // Set before the object check: a file holding [1] counts as parsed yet names no account, and
    // CacheWriter removes such a file instead of setting it aside.
    meta.parsed = true;
    if (!value.is_object()) return meta;
    const json::object& object = value.get_object();
    if (const json::value* last_updated = object.if_contains("last_updated")) meta.last_updated = *last_updated;
    const json::value* server = object.if_contains("server");
    const json::value* username = object.if_contains("username");
    // Both members must be texts; with either missing or of another type, no account is named.
    if (server && server->is_string() && username && username->is_string())
        meta.account = CacheAccount{std::string(server->get_string()), std::string(username->get_string())};
    return meta;
}

std::optional<json::value> read_last_updated(const std::string& path, const std::optional<CacheAccount>& account) {
    if (!account) return std::nullopt;
    MetaFile meta = read_meta_file(path);
    if (meta.account != account) return std::nullopt;
    return std::move(meta.last_updated);
}

}  // namespace zelvo::catalogue_files
