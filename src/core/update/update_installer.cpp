#include "core/update/update_installer.h"

#include "core/http_client.h"
#include "core/update/package_signature.h"
#include "utils/app_paths.h"
#include "utils/url.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/unzip.h>

#include <sodium.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace zelvo::version_dialog {
namespace {

constexpr std::size_t PIECE_BYTES = 8192;
constexpr std::size_t SIGNATURE_BODY_LIMIT = 1024;
constexpr auto DOWNLOAD_TIMEOUT = std::chrono::seconds(60);

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

[[noreturn]] void fail_errno(const std::string& what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// A file of ours in the private folder, created or emptied; a link in its place is refused.
class OutFile {
public:
    OutFile(const fs::path& path, mode_t mode) : path_(path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0) fail_errno("cannot create", path);
    }
    ~OutFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    int fd() const { return fd_; }

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                fail_errno("cannot write", path_);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // The mode as given, whatever the process's umask.
    void set_mode(mode_t mode) {
        if (::fchmod(fd_, mode) != 0) fail_errno("cannot set the mode of", path_);
    }
    void close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) fail_errno("cannot write", path_);
    }

private:
    fs::path path_;
    int fd_ = -1;
};

// The downloaded package, read at given places.
class InFile {
public:
    explicit InFile(const fs::path& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) fail_errno("cannot open", path);
    }
    ~InFile() { ::close(fd_); }
    int fd() const { return fd_; }
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    // False when the file ends before count bytes.
    bool read_at(char* into, std::size_t count, std::uint64_t offset) const {
        while (count > 0) {
            const ssize_t got = ::pread(fd_, into, count, static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                fail_errno("cannot read", path_);
            }
            if (got == 0) return false;
            into += got;
            count -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

private:
    fs::path path_;
    int fd_ = -1;
};

void remove_all_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The signature lies beside the package: its path followed by ".sig", the query kept.
std::string signature_url(const std::string& address) {
    const url::SplitUrl parts = url::split(address);
    std::string out;
    if (!parts.scheme.empty()) out += parts.scheme + ":";
    out += "//" + parts.netloc + (parts.path.empty() ? "/" : parts.path) + ".sig";
    if (!parts.query.empty()) out += "?" + parts.query;
    return out;
}

HttpOptions download_options() {
    HttpOptions options;
    options.timeout = DOWNLOAD_TIMEOUT;
    options.throw_on_error_status = true;
    return options;
}

// An answer with an error status is a failed download like the package's own, not a bad signature.
std::string fetch_signature(HttpClient& client, const std::string& address) {
    std::string body;
    client.get_stream(signature_url(address), {}, download_options(), [&](std::string_view piece) {
        if (body.size() + piece.size() > SIGNATURE_BODY_LIMIT) fail(VERIFICATION_FAILED);
        body.append(piece);
    });
    if (body.size() != crypto_sign_BYTES) fail(VERIFICATION_FAILED);
    return body;
}

// The package file, removed when the download ends any other way than verified: a partial or
// unverified package never stays behind.
class PackageFileGuard {
public:
    explicit PackageFileGuard(fs::path path) : path_(std::move(path)) {}
    ~PackageFileGuard() {
        if (kept_) return;
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    PackageFileGuard(const PackageFileGuard&) = delete;
    PackageFileGuard& operator=(const PackageFileGuard&) = delete;

    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

std::string byte_count(std::uint64_t bytes) { return std::to_string(bytes) + " bayt"; }

// The announced length, when it counts the bytes as they are written (no compressed form). curl
// holds a plain answer to it but ignores it beside a chunked body, so the count is checked here.
std::optional<std::uint64_t> announced_length(const HttpResponse& head) {
    const std::string encoding = head.header("content-encoding");
    if (!encoding.empty() && encoding != "identity") return std::nullopt;
    const std::string length = head.header("content-length");
    std::uint64_t announced = 0;
    const char* const last = length.data() + length.size();
    const auto [end, error] = std::from_chars(length.data(), last, announced);
    if (length.empty() || error != std::errc() || end != last) return std::nullopt;
    return announced;
}

[[noreturn]] void fail_too_large(std::uint64_t max_bytes) {
    fail("Güncelleme paketi izin verilen boyutu (" + byte_count(max_bytes) + ") aşıyor.");
}

// Streams the package into its file, the signature check reading each piece back once it is
// written, and fails unless the whole package matches the signature.
void download_verified(HttpClient& client, const std::string& address, const fs::path& package,
                       const std::string& signature, const std::optional<UpdatePublicKey>& key,
                       std::uint64_t max_bytes) {
    PackageFileGuard guard(package);  // outlives the file and the check
    std::optional<OutFile> file;
    std::optional<InFile> written;  // what the check reads back; it outlives the check
    PackageSignature check;
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    // Created only once the answer is known to be good, so that a refused download touches nothing.
    const auto open = [&](const HttpResponse& head) {
        announced = announced_length(head);
        if (announced && *announced > max_bytes) fail_too_large(max_bytes);
        file.emplace(package, 0600);
        written.emplace(package);
    };
    client.get_stream(
        address, {}, download_options(),
        [&](std::string_view piece) {
            // Checked before the piece is written, so that the file never grows past the limit.
            if (piece.size() > announced.value_or(max_bytes) - received) {
                if (announced) fail("Güncelleme paketi bildirilen boyutu (" + byte_count(*announced) + ") aşıyor.");
                fail_too_large(max_bytes);
            }
            received += piece.size();
            while (!piece.empty()) {
                const std::string_view part = piece.substr(0, PIECE_BYTES);
                file->write(part);
                check.update_written(written->fd(), part.size());
                piece.remove_prefix(part.size());
            }
        },
        open);
    file->close();
    if (!key || !check.verify(signature, *key)) fail(VERIFICATION_FAILED);
    guard.keep();
}

// Where an entry goes below the extraction folder, as a relative path; none for an entry that
// names the folder itself. Absolute paths, drives and ".." parts are refused.
std::optional<fs::path> entry_path(const QString& raw_name) {
    QString name = raw_name;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const auto refuse = [&] { fail("Güncelleme paketinde geçersiz dosya yolu: " + raw_name.toStdString()); };
    if (name.startsWith(QLatin1Char('/'))) refuse();
    if (name.size() >= 2 && name[1] == QLatin1Char(':')) refuse();
    fs::path relative;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) refuse();
        // What undoes an update is the updater's alone: a package never writes there.
        if (relative.empty() && part == QLatin1String(UpdateState::FOLDER_NAME)) refuse();
        relative /= part.toStdString();
    }
    if (relative.empty()) return std::nullopt;
    return relative;
}

// The entry's permission bits when the archive was made on a Unix system, else none.
std::optional<mode_t> entry_mode(const QuaZipFileInfo64& info) {
    constexpr quint16 MADE_ON_UNIX = 3;
    if ((info.versionCreated >> 8) != MADE_ON_UNIX) return std::nullopt;
    const mode_t mode = (info.externalAttr >> 16) & 07777;
    if ((mode & 0777) == 0) return std::nullopt;
    return mode & 0777;
}

// The mode a file or folder is unpacked with. The updater's copy carries it over the program folder,
// so whatever the entry says, what it replaces keeps its mode (the program stays executable), and
// what it adds can be read, entered and removed by its owner: the entry's mode with the owner's
// bits added, or the usual 0644 and 0755 for an entry that carries none.
mode_t unpacked_mode(std::optional<mode_t> mode, bool is_folder, const fs::path& replaced) {
    struct stat st {};
    if (::stat(replaced.c_str(), &st) == 0 && (is_folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
        return st.st_mode & 0777;
    if (mode) return *mode | (is_folder ? S_IRWXU : S_IRUSR | S_IWUSR);
    return is_folder ? 0755 : 0644;
}

bool is_link_entry(const QuaZipFileInfo64& info) {
    constexpr quint16 MADE_ON_UNIX = 3;
    return (info.versionCreated >> 8) == MADE_ON_UNIX && S_ISLNK((info.externalAttr >> 16) & S_IFMT);
}

// A file entry of the package, checked and placed before anything is written. Its bytes are read
// straight from the package's file: through QuaZip they pass small buffers and a QIODevice, byte
// by byte for stored entries, which made unpacking several times slower than zlib and the copy
// themselves. Size and checksum are checked as QuaZip checks them.
struct FileEntry {
    std::string name;
    fs::path target;
    mode_t mode;
    bool deflated;  // else stored
    std::uint64_t start;  // where its bytes begin in the package
    std::uint64_t packed_size;
    std::uint64_t size;
    std::uint32_t crc;
};

constexpr quint16 STORED = 0;
constexpr quint16 DEFLATED = 8;
constexpr quint16 ENCRYPTED = 1;

[[noreturn]] void fail_broken(const std::string& name) { fail("Güncelleme paketi bozuk: " + name); }

// The entry the archive stands at, its local header checked and the place of its bytes found.
FileEntry file_entry(QuaZip& zip, const QuaZipFileInfo64& info, fs::path target, mode_t mode) {
    const std::string name = info.name.toStdString();
    if ((info.flags & ENCRYPTED) != 0 || (info.method != STORED && info.method != DEFLATED))
        fail("Güncelleme paketi okunamadı: " + name);
    if (info.method == STORED && info.compressedSize != info.uncompressedSize) fail_broken(name);
    // Opened raw only to have its local header checked.
    QuaZipFile entry(&zip);
    int method = 0;
    int level = 0;
    if (!entry.open(QIODevice::ReadOnly, &method, &level, true)) fail("Güncelleme paketi okunamadı: " + name);
    const std::uint64_t start = unzGetCurrentFileZStreamPos64(zip.getUnzFile());
    entry.close();
    return {name,
            std::move(target),
            mode,
            info.method == DEFLATED,
            start,
            info.compressedSize,
            info.uncompressedSize,
            static_cast<std::uint32_t>(info.crc)};
}

// The same CRC-32 as zlib's, several times faster: it was a third of the unpacking time.
std::uint32_t crc32_of(std::uint32_t crc, const char* bytes, std::size_t count) {
    return libdeflate_crc32(crc, bytes, count);
}

// What one unpacking thread reuses from file to file; with eight threads, it is what unpacking
// holds at most.
struct UnpackBuffers {
    std::vector<char> buffer = std::vector<char>(std::size_t{512} << 10);  // not bound by the download's pieces
    std::vector<char> packed = std::vector<char>(std::size_t{512} << 10);
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater{
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor};
};

void copy_stored(const FileEntry& entry, const InFile& package, OutFile& out, UnpackBuffers& buffers) {
    std::vector<char>& buffer = buffers.buffer;
    std::uint32_t crc = 0;
    for (std::uint64_t done = 0; done < entry.size;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), entry.size - done));
        if (!package.read_at(buffer.data(), count, entry.start + done)) fail_broken(entry.name);
        crc = crc32_of(crc, buffer.data(), count);
        out.write(std::string_view(buffer.data(), count));
        done += count;
    }
    if (crc != entry.crc) fail_broken(entry.name);
}

// A file that fits the buffers is inflated in one piece by libdeflate, two to three times faster
// than zlib; larger ones stream through zlib, so that what is held stays bounded.
bool fits_whole(const FileEntry& entry, const UnpackBuffers& buffers) {
    return buffers.inflater && entry.size <= buffers.buffer.size() && entry.packed_size <= buffers.packed.size();
}

void inflate_whole(const FileEntry& entry, const InFile& package, OutFile& out, UnpackBuffers& buffers) {
    std::vector<char>& packed = buffers.packed;
    const auto packed_size = static_cast<std::size_t>(entry.packed_size);
    if (!package.read_at(packed.data(), packed_size, entry.start)) fail_broken(entry.name);
    std::size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress(buffers.inflater.get(), packed.data(), packed_size, buffers.buffer.data(),
                                      static_cast<std::size_t>(entry.size), &produced);
    if (result != LIBDEFLATE_SUCCESS || produced != entry.size ||
        crc32_of(0, buffers.buffer.data(), produced) != entry.crc)
        fail_broken(entry.name);
    out.write(std::string_view(buffers.buffer.data(), produced));
}

void inflate_streamed(const FileEntry& entry, const InFile& package, OutFile& out, UnpackBuffers& buffers) {
    std::vector<char>& buffer = buffers.buffer;
    std::vector<char>& packed = buffers.packed;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) fail("zlib could not be initialised");
    const std::unique_ptr<z_stream, int (*)(z_streamp)> end_stream(&stream, inflateEnd);
    std::uint32_t crc = 0;
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    for (int status = Z_OK; status != Z_STREAM_END;) {
        if (stream.avail_in == 0) {
            if (read == entry.packed_size) fail_broken(entry.name);
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(packed.size(), entry.packed_size - read));
            if (!package.read_at(packed.data(), count, entry.start + read)) fail_broken(entry.name);
            read += count;
            stream.next_in = reinterpret_cast<Bytef*>(packed.data());
            stream.avail_in = static_cast<uInt>(count);
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) fail_broken(entry.name);
        const std::size_t produced = buffer.size() - stream.avail_out;
        written += produced;
        if (written > entry.size) fail_broken(entry.name);
        crc = crc32_of(crc, buffer.data(), produced);
        out.write(std::string_view(buffer.data(), produced));
    }
    if (written != entry.size || crc != entry.crc) fail_broken(entry.name);
}

void copy_deflated(const FileEntry& entry, const InFile& package, OutFile& out, UnpackBuffers& buffers) {
    if (fits_whole(entry, buffers))
        inflate_whole(entry, package, out, buffers);
    else
        inflate_streamed(entry, package, out, buffers);
}

// Files are unpacked on up to one thread per core, at most eight: on one alone, the checksums, the
// inflating and the copying into the disk cache wait on each other. Nothing else runs meanwhile.
std::size_t unpack_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

// Unpacks the file entries on a few threads, each taking the next entry nobody has taken; the
// first failure stops them all and is rethrown here.
void unpack_files(const fs::path& package, const std::vector<FileEntry>& files) {
    const InFile package_file(package);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    const auto work = [&] {
        try {
            UnpackBuffers buffers;
            for (std::size_t taken = 0; !failed && (taken = next++) < files.size();) {
                const FileEntry& entry = files[taken];
                OutFile out(entry.target, 0600);
                if (entry.deflated)
                    copy_deflated(entry, package_file, out, buffers);
                else
                    copy_stored(entry, package_file, out, buffers);
                out.set_mode(entry.mode);
                out.close();
            }
        } catch (...) {
            const std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < std::min(unpack_threads(), files.size()); ++i) helpers.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);
}

// Unpacks the package into the folder; the program folder gives the modes of what the package replaces.
void extract(const fs::path& package, const fs::path& folder, const fs::path& program_dir) {
    remove_all_quietly(folder);
    if (fs::exists(fs::symlink_status(folder))) fail("cannot delete the folder " + folder.string());
    fs::create_directories(folder);
    const fs::path root = folder.lexically_normal();

    // Every entry is checked before anything is written.
    QuaZip zip(QString::fromStdString(package.string()));
    if (!zip.open(QuaZip::mdUnzip))
        fail("Güncelleme paketi açılamadı (zip error " + std::to_string(zip.getZipError()) + ")");
    // Every folder of the extraction, itself included, named by an entry or only on the way to one,
    // as the copy carries the mode of each; its parents sort before it.
    std::map<fs::path, mode_t> folders{{root, unpacked_mode(std::nullopt, true, program_dir)}};
    std::vector<FileEntry> files;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) fail("Güncelleme paketi okunamadı.");
        if (is_link_entry(info)) fail("Güncelleme paketinde bağlantı girdisi: " + info.name.toStdString());
        const std::optional<fs::path> relative = entry_path(info.name);
        if (!relative) continue;
        fs::path target = (root / *relative).lexically_normal();
        const auto [end, _] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        if (end != root.end()) fail("Güncelleme paketinde geçersiz dosya yolu: " + info.name.toStdString());

        fs::path parent;
        for (auto part = relative->begin(); std::next(part) != relative->end(); ++part) {
            parent /= *part;
            folders.try_emplace(root / parent, unpacked_mode(std::nullopt, true, program_dir / parent));
        }
        const bool is_folder = info.name.endsWith(QLatin1Char('/')) || info.name.endsWith(QLatin1Char('\\'));
        const mode_t mode = unpacked_mode(entry_mode(info), is_folder, program_dir / *relative);
        if (is_folder)
            folders[target] = mode;
        else
            files.push_back(file_entry(zip, info, std::move(target), mode));
    }
    if (zip.getZipError() != UNZ_OK)
        fail("Güncelleme paketi okunamadı (zip error " + std::to_string(zip.getZipError()) + ")");
    zip.close();

    // A name given twice is written once, by its last entry, as unpacking in order would leave it;
    // two threads never write one file.
    std::set<fs::path> seen;
    std::vector<FileEntry> unique_files;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (seen.insert(it->target).second) unique_files.push_back(std::move(*it));
    }
    std::reverse(unique_files.begin(), unique_files.end());

    for (const auto& [path, _] : folders) fs::create_directories(path);
    // The largest first, so that no thread is left with a large file when the others are done.
    std::stable_sort(unique_files.begin(), unique_files.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.packed_size > b.packed_size; });
    unpack_files(package, unique_files);
    // Folder modes are set last: a folder without write permission could not be filled.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        fs::permissions(it->first, static_cast<fs::perms>(it->second), fs::perm_options::replace);
}

// The folder beside the program that holds the update's lock and what undoes it, made by the first
// update; a link or a file in its place is refused.
void make_state_dir(const fs::path& dir) {
    const auto refuse = [&](int error) { fail(STATE_FOLDER_FAILED + dir.string() + ": " + std::strerror(error)); };
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) refuse(errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) refuse(errno);
    if (!S_ISDIR(st.st_mode)) refuse(ENOTDIR);
}

void write_script(const fs::path& path) {
    OutFile out(path, 0700);
    out.write(updater_script_text());
    out.set_mode(0700);
    out.close();
}

}  // namespace

void mark_handed_over(const UpdatePlaces& places) {
    const fs::path mark = places.state().handed_over_mark();
    OutFile file(mark, 0600);
    if (::fsync(file.fd()) != 0) fail_errno("cannot flush", mark);
    file.close();
    const int folder = ::open(places.state().dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail_errno("cannot open", places.state().dir());
    const int flushed = ::fsync(folder);
    const int error = errno;
    ::close(folder);
    errno = error;
    if (flushed != 0) fail_errno("cannot flush", places.state().dir());
}

void unmark_handed_over(const UpdatePlaces& places) {
    std::error_code ignored;
    fs::remove(places.state().handed_over_mark(), ignored);
}

UpdatePlaces UpdatePlaces::of_this_process() {
    UpdatePlaces places;
    places.temp_dir = private_temp_dir().value_or(fs::path());
    places.program = QCoreApplication::applicationFilePath().toStdString();
    places.program_dir = QCoreApplication::applicationDirPath().toStdString();
    std::error_code ec;
    places.work_dir = fs::current_path(ec);
    places.pid = QCoreApplication::applicationPid();
    return places;
}

QStringList updater_arguments(const UpdatePlaces& places, const QString& script, const UpdaterBounds& bounds) {
    const auto text = [](const fs::path& path) { return QString::fromStdString(path.string()); };
    return {script,
            QStringLiteral("update"),
            QString::number(places.pid),
            text(places.extract_dir()),
            text(places.program_dir),
            text(places.package()),
            text(places.confirm_dir()),
            text(places.work_dir),
            text(places.program),
            text(places.log_file()),
            text(places.state().dir()),
            QString::number(bounds.confirm_seconds),
            QString::number(bounds.wait_seconds),
            QString::number(bounds.wait_note_seconds)};
}

UpdateWorker::UpdateWorker(QString url, UpdatePlaces places, std::optional<UpdatePublicKey> public_key)
    : url_(std::move(url)), places_(std::move(places)), public_key_(public_key) {}

UpdateWorker::UpdateWorker(QString url)
    : UpdateWorker(std::move(url), UpdatePlaces::of_this_process(), update_public_key()) {}

UpdateWorker::~UpdateWorker() { wait(); }

std::unique_ptr<UpdateLock> UpdateWorker::take_lock() {
    const std::lock_guard guard(lock_mutex_);
    return std::move(lock_);
}

void UpdateWorker::run() {
    try {
        // Nothing is downloaded for a folder we could not copy into.
        if (places_.program_dir.empty() || ::access(places_.program_dir.c_str(), W_OK) != 0)
            fail("Program klasörüne yazılamıyor: " + places_.program_dir.string());
        if (places_.temp_dir.empty()) fail("Geçici klasör kullanılamıyor.");
        make_state_dir(places_.state().dir());
        // Taken before the first change: another update's files are never touched.
        std::unique_ptr<UpdateLock> lock = UpdateLock::try_take(places_.lock_file());
        if (!lock) fail(ANOTHER_UPDATE_RUNNING);
        Q_EMIT progress(QStringLiteral("İndiriliyor..."));

        // What an earlier attempt left goes first. What undoes an earlier update stays: the updater
        // undoes that update before it saves anything of its own, or keeps it when its new program
        // said that it started before its undo began, so the start confirmations stay too while a
        // record stands.
        std::error_code ignored;
        fs::remove(places_.package(), ignored);
        fs::remove(places_.script(), ignored);
        remove_all_quietly(places_.extract_dir());
        if (!fs::exists(fs::symlink_status(places_.state().record(), ignored)))
            remove_all_quietly(places_.confirm_dir());

        if (sodium_init() < 0) fail("libsodium could not be initialised");
        const std::string address = url_.toStdString();
        HttpClient client;
        const std::string signature = fetch_signature(client, address);
        download_verified(client, address, places_.package(), signature, public_key_, max_package_bytes_);
        Q_EMIT progress(QStringLiteral("Dosyalar hazırlanıyor..."));
        extract(places_.package(), places_.extract_dir(), places_.program_dir);
        write_script(places_.script());
        {
            const std::lock_guard guard(lock_mutex_);
            lock_ = std::move(lock);
        }
        Q_EMIT finished(true, QString::fromStdString(places_.script().string()));
    } catch (const std::exception& error) {
        Q_EMIT finished(false, QString::fromUtf8(error.what()));
    }
}

}  // namespace zelvo::version_dialog
