#pragma once

// The two cache files of a catalogue: the data file (the payload as one line of ASCII JSON) and the
// meta file ({"last_updated": seconds}). Their layout is what earlier versions wrote and read.

#include "core/catalogue_payload.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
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

struct DataFileRead {
    bool exists = false;
    CataloguePayload value;  // null when nothing could be read
    std::string error;       // why an existing file gave nothing ("" when the read was stopped)
    // The file as it was read, when its bytes held no JSON document (empty, cut off, not UTF-8).
    std::optional<FileIdentity> unparsable;
};
// Reads and decodes the file a block at a time into an arena of its own. stop, when given, is asked
// between blocks; a stopped read gives nothing.
DataFileRead read_data_file(const std::string& path, const std::function<bool()>& stop = {});

// The data file's bytes: ", " and ": " separators, no line break, every non-ASCII character escaped.
std::string data_file_text(const boost::json::value& payload);
// The same bytes handed to sink a piece at a time (about 1 MB each), never held whole.
void data_file_pieces(const boost::json::value& payload, const std::function<void(std::string_view)>& sink);
// The meta file's bytes for a moment in seconds since the epoch, its fraction kept.
std::string meta_file_text(double last_updated);
// The stored last_updated value; none when the file is missing, unreadable, no JSON object or
// without the key.
std::optional<boost::json::value> read_last_updated(const std::string& path);

// "[Errno 13] Permission denied: '<path>'": how the cache lines name a failed file operation.
std::string os_error_text(int error, const std::string& path);

}  // namespace zelvo::catalogue_files
