#include "core/cache_writer.h"

#include "core/catalogue_files.h"
#include "core/store_file.h"

#include <QFile>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace zelvo {
namespace {

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Thrown out of the data file's text when the owner asked the thread to stop.
struct Stopped {};

}  // namespace

CacheWriter::CacheWriter(QString data_type, QString data_path, QString meta_path, CataloguePayload data,
                         BeforePiece before_piece, QObject* parent)
    : QThread(parent),
      data_type_(std::move(data_type)),
      data_path_(std::move(data_path)),
      meta_path_(std::move(meta_path)),
      data_(std::move(data)),
      before_piece_(std::move(before_piece)) {}

void CacheWriter::run() {
    std::optional<std::string> error;
    try {
        error = store_file::write_atomically(native(data_path_), [this](const store_file::Sink& sink) {
            catalogue_files::data_file_pieces(*data_, [&](std::string_view piece) {
                if (before_piece_) before_piece_(data_type_);
                if (isInterruptionRequested()) throw Stopped{};
                sink(piece);
            });
        });
        if (!error) {
            const double now =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            error = store_file::write_atomically(native(meta_path_), catalogue_files::meta_file_text(now));
        }
    } catch (const Stopped&) {
        return;
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    Q_EMIT finished(data_type_, !error, data_, error ? QString::fromLocal8Bit(error->c_str()) : QString());
}

}  // namespace zelvo
