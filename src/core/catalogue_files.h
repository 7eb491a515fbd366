#pragma once

// The two cache files of a catalogue: the data file (the payload as one line of ASCII JSON) and the
// meta file ({"last_updated": seconds, "server": ..., "username": ...}). The data file's layout and the
// meta file's "last_updated" are what earlier versions wrote and read.

#include "core/catalogue_payload.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::catalogue_files {

// Tells one version of a file from the next: every atomic write makes a new file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const std::string& path);

// The account a catalogue was downloaded for: the server address without the user information an
// address may carry ("user:pw@"), and the user name, never a password. Every account, the provider
// client's and one read from a meta file, is held in that form, so a meta file written with the user
// information still names the same account. Two accounts are the same only when both texts are equal.
struct CacheAccount {
    CacheAccount(std::string_view server_address, std::string user_name);
    std::string server;
    std::string username;
    bool operator==(const CacheAccount&) const = default;
};

// Held while a catalogue's two files are read or replaced as a pair, so that no reader ever pairs one
// account's data file with another account's meta file. One lock per meta file for the whole process.
std::unique_lock<std::mutex> lock_pair(const std::string& meta_path);

struct DataFileRead {
    bool exists = false;
    CataloguePayload value;  // null when nothing could be read
    std::string error;       // why an existing file gave nothing ("" when the read was stopped)
    // The file as it was read, when its bytes held no JSON document (empty, cut off, not UTF-8).
    std::optional<FileIdentity> unparsable;
};
// Reads and decodes the data file a block at a time into an arena of its own, when the meta file
// names `account`. Another account's cache, one that names no account (an older cache, a missing or
// unreadable meta file) and a missing account read as no file. stop, when given, is asked between
// blocks; a stopped read gives nothing.
DataFileRead read_data_file(const std::string& data_path, const std::string& meta_path,
                            const std::optional<CacheAccount>& account, const std::function<bool()>& stop = {});

// The data file's bytes: ", " and ": " separators, no line break, every non-ASCII character escaped.
std::string data_file_text(const boost::json::value& payload);
// The same bytes handed to sink a piece at a time (about 1 MB each), never held whole.
void data_file_pieces(const boost::json::value& payload, const std::function<void(std::string_view)>& sink);
// The meta file's bytes for a moment in seconds since the epoch, its fraction kept, and the account
// the data file was written for.
std::string meta_file_text(double last_updated, const CacheAccount& account);

struct MetaFile {
    std::optional<std::string> bytes;  // none when the file is missing or cannot be read
    bool parsed = false;               // the bytes hold a JSON document
    std::optional<boost::json::value> last_updated;
    std::optional<CacheAccount> account;  // none when no account is named
};
MetaFile read_meta_file(const std::string& path);
// The stored last_updated value when the meta file names `account`; none otherwise, and when the file
// is missing, unreadable, no JSON object or without the key.
std::optional<boost::json::value> read_last_updated(const std::string& path, const std::optional<CacheAccount>& account);

// "[Errno 13] Permission denied: '<path>'": how the cache lines name a failed file operation.
std::string os_error_text(int error, const std::string& path);

}  // namespace zelvo::catalogue_files
