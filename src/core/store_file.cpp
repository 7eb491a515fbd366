#include "core/store_file.h"

#include "utils/json_parse.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace zelvo::store_file {
namespace {

QString qpath(const std::string& path) { return QFile::decodeName(path.c_str()); }

// Qt's text for a failed write is often only "Unknown error": the system's reason comes first.
std::string reason_of(const QSaveFile& file, int error) {
    return error != 0 ? std::strerror(error) : file.errorString().toStdString();
}

// Every byte given is in the file on disk. QSaveFile buffers, and commit() renames even when the
// flush it makes last could not write what was buffered (a full disk, a quota), which would put a
// short file in place of a whole one: so the flush is made and checked here, then the file synced.
std::optional<std::string> settle(QSaveFile& file) {
    errno = 0;
    if (!file.flush()) return reason_of(file, errno);
    // A file system that cannot sync (EINVAL) has still taken every byte.
    if (::fsync(file.handle()) != 0 && errno != EINVAL) return std::strerror(errno);
    return std::nullopt;
}

bool name_taken(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::string store_key(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : resolved).string();
}

ReadResult read_json(const std::string& path) {
    ReadResult result;
    QFile file(qpath(path));
    if (!file.exists()) return result;
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString().toStdString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString().toStdString();
        return result;
    }
    try {
        // The exact-float reader: a stored value must be written back with the same text.
        result.value = json_parse::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                         {}, json_parse::NonFinite::read);
    } catch (const json_parse::ParseError& e) {
        result.error = e.what();
    }
    return result;
}

std::optional<std::string> write_atomically(const std::string& path, std::string_view bytes) {
    return write_atomically(path, [bytes](const Sink& sink) { sink(bytes); });
}

std::optional<std::string> write_atomically(const std::string& path, const std::function<void(const Sink&)>& produce,
                                            const std::function<void()>& before_commit) {
    // Stops the production once a piece could not be written.
    struct WriteFailed {
        int error;
    };
    QSaveFile file(qpath(path));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
    try {
        produce([&file](std::string_view piece) {
            errno = 0;
            if (file.write(piece.data(), static_cast<qint64>(piece.size())) != static_cast<qint64>(piece.size()))
                throw WriteFailed{errno};
        });
        if (auto error = settle(file)) {
            file.cancelWriting();
            return error;
        }
        if (before_commit) before_commit();
    } catch (const WriteFailed& failed) {
        std::string error = reason_of(file, failed.error);
        file.cancelWriting();
        return error;
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit()) return file.errorString().toStdString();
    return std::nullopt;
}

std::optional<std::string> set_aside(const std::string& path) {
    if (!name_taken(path)) return std::nullopt;
    // One copy per file, the newest: each can be as large as a catalogue, and a file that stays
    // unreadable would otherwise leave another one at every start.
    std::error_code ec;
    fs::rename(path, path + ".corrupt", ec);
    if (ec) return "cannot move " + path + " aside: " + ec.message();
    // The numbered copies that earlier versions kept.
    for (int n = 1;; ++n) {
        const fs::path older = path + ".corrupt." + std::to_string(n);
        if (!fs::is_regular_file(fs::symlink_status(older, ec)) || !fs::remove(older, ec)) break;
    }
    return std::nullopt;
}

}  // namespace zelvo::store_file
