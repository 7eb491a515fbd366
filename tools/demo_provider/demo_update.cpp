/*
 * Packs the program into a signed zip at construction and serves it from memory through the
 * handlers that script registers. A non-null package_ marks that there is an update to offer, and
 * fetched_ switches the version answer back once the package is requested.
 */
#include "demo_update.h"

#include "core/store_file.h"
#include "support/update_package.h"
#include "utils/constants.h"

#include <boost/json/serialize.hpp>


#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zelvo::demo {
namespace json = boost::json;
using test::Reply;
using test::Request;

namespace {

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An error text from the write becomes an exception, which leaves the constructor and stops the
// start.
void write_key_file(const std::string& path, const std::string& hex) {
    if (auto error = store_file::write_atomically(path, hex + "\n"))
        throw std::runtime_error("cannot write " + path + ": " + *error);
}

}  // namespace

// Each start makes a new key pair, so a key file from an earlier run does not match this package.
// The file is written before the program is read and therefore exists even when no update is
// offered.
DemoUpdate::DemoUpdate(const std::string& program, const std::string& key_file) {
    const test::SigningKey key = test::SigningKey::generate();
    if (!key_file.empty()) write_key_file(key_file, key.public_hex());
    std::string program_bytes = read_bytes(program);
    if (program_bytes.empty()) return;
    const std::string marker = std::string("Installed by the demo update to ") + VERSION + ".\n";
    auto package = std::make_shared<const std::string>(test::make_zip(
        {{"zelvo_player", std::move(program_bytes), 0755}, {MARKER_NAME, marker, 0644}}, 1));
    // The signature covers the finished zip bytes and must be made before package is moved away
    // below.
    signature_ = std::make_shared<const std::string>(key.sign(*package));
    package_ = std::move(package);
}

void DemoUpdate::script(test::FakeHttpServer& server) {
    const std::string base = server.base_url();
    server.on("/api/device/version", [this, base](const Request&) {
        const bool offer = offered() && !fetched_.load();
        return Reply::json(json::serialize(json::object{
            {"version", offer ? VERSION : APP_VERSION},
            {"update_url", offer ? base + PACKAGE_PATH : std::string()},
        }));
    });
    // The version path above answers in either case; the download paths exist only with a package.
    if (!offered()) return;
    server.on(PACKAGE_PATH, [this](const Request&) {
        // Set before the reply is sent, so a download that breaks off counts as fetched too.
        fetched_.store(true);
        Reply reply = Reply::shared(package_);
        reply.content_type = "application/zip";
        return reply;
    });
    server.on(std::string(PACKAGE_PATH) + ".sig", [this](const Request&) {
        Reply reply = Reply::shared(signature_);
        reply.content_type = "application/octet-stream";
        return reply;
    });
}

}  // namespace zelvo::demo
