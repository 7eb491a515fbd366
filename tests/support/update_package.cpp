/*
 * Builds update archives in memory, entry by entry, and makes the keys and signatures that go with
 * them. Names, attributes and the system of origin are stored as the entry gives them, so a test
 * can also build archives that an ordinary tool would not make. Any failure throws, so no
 * half-written archive is returned.
 */
#include "support/update_package.h"

#include "core/update/package_signature.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <sodium.h>

#include <QBuffer>
#include <QByteArray>

#include <stdexcept>
#include <sys/stat.h>

namespace zelvo::test {

std::string make_zip(const std::vector<PackageEntry>& entries, int compression_level) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        zip.setUtf8Enabled(true);
        if (!zip.open(QuaZip::mdCreate)) throw std::runtime_error("cannot create the test archive");
        for (const PackageEntry& entry : entries) {
            QuaZipNewInfo info(QString::fromStdString(entry.name));
            // A plain file of mode 0644 gives 0100644 octal, 0x81A4, and so the attributes
            // 0x81A40000. Attributes given by the entry replace all of this, type included.
            const unsigned type = entry.kind == PackageEntry::Kind::folder ? S_IFDIR
                                  : entry.kind == PackageEntry::Kind::link ? S_IFLNK
                                                                           : S_IFREG;
            // On Unix the upper half of the external attributes holds the type and mode.
            info.externalAttr = entry.attributes.value_or(static_cast<quint32>((type | (entry.mode & 07777)) << 16));
            zip.setOsCode(entry.made_on);  // taken by the entry opened next
            QuaZipFile out(&zip);
            // Folders and links are stored uncompressed. A file's own level wins, even 0; with -1
            // it takes the archive's, so by default 6. Level 0 also selects method 0, stored, in
            // place of 8, deflate.
            const int level = entry.kind != PackageEntry::Kind::file ? 0
                              : entry.compression_level >= 0 ? entry.compression_level
                                                             : compression_level;
            if (!out.open(QIODevice::WriteOnly, info, nullptr, 0, level ? 8 : 0, level))
                throw std::runtime_error("cannot add " + entry.name);
            out.write(entry.content.data(), static_cast<qint64>(entry.content.size()));
            out.close();
            if (out.getZipError() != 0) throw std::runtime_error("cannot write " + entry.name);
        }
        // Closing writes the central directory, so its errors can only be seen afterwards.
        zip.close();
        if (zip.getZipError() != 0) throw std::runtime_error("cannot finish the test archive");
    }
    return bytes.toStdString();
}

SigningKey SigningKey::generate() {
    // A repeated call gives 1, which is no failure; only a negative value is.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    SigningKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    return key;
}

std::string SigningKey::public_hex() const {
    // Two digits for each of the 32 bytes and the closing zero: 65.
    char hex[65];
    sodium_bin2hex(hex, sizeof(hex), public_key.data(), public_key.size());
    return hex;
}

std::string SigningKey::sign(const std::string& bytes) const {
    PackageSignature signature;
    signature.update(bytes);
    return signature.sign(secret_key);
}

}  // namespace zelvo::test
