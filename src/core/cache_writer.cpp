#include "core/cache_writer.h"

#include "core/store_file.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>

namespace zelvo {
namespace {

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Thrown out of the data file's text when the owner asked the thread to stop.
struct Stopped {};

// Makes way for a data file of `account`: a meta file that holds no JSON is set aside, one that names
// another account or none is removed, and so is one that cannot be read, which might name one once it
// can. Gives the bytes of a removed file, to be put back should the data file stay as it was.
std::optional<std::string> clear_meta_of_others(const std::string& meta_path,
                                                const catalogue_files::CacheAccount& account) {
    catalogue_files::MetaFile meta = catalogue_files::read_meta_file(meta_path);
    if (meta.bytes && !meta.parsed) {
        store_file::set_aside(meta_path);
        return std::nullopt;
    }
    if (meta.bytes && meta.account == account) return std::nullopt;
    // A folder in its place names nobody and fails the meta file's write.
    if (::unlink(meta_path.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
        throw std::runtime_error(catalogue_files::os_error_text(errno, meta_path));
    return std::move(meta.bytes);
}

}  // namespace

CacheWriter::CacheWriter(QString data_type, QString data_path, QString meta_path, catalogue_files::CacheAccount account,
                         CataloguePayload data, BeforePiece before_piece, QObject* parent)
    : QThread(parent),
      data_type_(std::move(data_type)),
      data_path_(std::move(data_path)),
      meta_path_(std::move(meta_path)),
      account_(std::move(account)),
      data_(std::move(data)),
      before_piece_(std::move(before_piece)) {}

void CacheWriter::run() {
    const std::string meta_path = native(meta_path_);
    std::optional<std::string> error;
    try {
        // Taken just before the data file is replaced and held until the meta file names its account.
        std::unique_lock<std::mutex> pair;
        std::optional<std::string> displaced;
        error = store_file::write_atomically(
            native(data_path_),
            [this](const store_file::Sink& sink) {
                catalogue_files::data_file_pieces(*data_, [&](std::string_view piece) {
                    if (before_piece_) before_piece_(data_type_);
                    if (isInterruptionRequested()) throw Stopped{};
                    sink(piece);
                });
            },
            [&] {
                pair = catalogue_files::lock_pair(meta_path);
                displaced = clear_meta_of_others(meta_path, account_);
            });
        if (!error) {
            const double now =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            error = store_file::write_atomically(meta_path, catalogue_files::meta_file_text(now, account_));
        } else if (displaced) {
            // The data file is still the other account's, and so is this meta file again.
            store_file::write_atomically(meta_path, *displaced);
        }
    } catch (const Stopped&) {
        return;
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    Q_EMIT finished(data_type_, !error, data_, error ? QString::fromLocal8Bit(error->c_str()) : QString());
}

}  // namespace zelvo
