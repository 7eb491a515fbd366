#pragma once

#include <boost/json/object.hpp>

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::test {

// The built demo provider (<build>/bin/demo_provider) as a child process with a request log, its
// output and its address file in `folder`.
class DemoProviderProcess {
public:
    // Starts it and waits for its address; base_url() is empty when it did not come up.
    explicit DemoProviderProcess(const std::filesystem::path& folder, const QStringList& extra_arguments = {});
    ~DemoProviderProcess();
    DemoProviderProcess(const DemoProviderProcess&) = delete;
    DemoProviderProcess& operator=(const DemoProviderProcess&) = delete;

    const std::string& base_url() const { return base_url_; }
    // Every request logged so far, in order.
    std::vector<boost::json::object> requests() const;
    // Those of them to exactly this path.
    std::vector<boost::json::object> requests_to(const std::string& path) const;
    // SIGTERM, then the exit code (-1 when it did not end normally).
    int stop();
    QProcess& process() { return process_; }

private:
    std::filesystem::path folder_;
    QProcess process_;
    std::string base_url_;
};

// The header of a logged request ("" when absent).
std::string header_of(const boost::json::object& request, const std::string& name);
// The first query value of a logged request ("" when absent); `present` tells absent from empty.
std::string query_of(const boost::json::object& request, const std::string& name, bool* present = nullptr);

}  // namespace zelvo::test
