#pragma once
// The update component over the shared HTTP client, minisign and the platform installer.

#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <memory>

#include "net/http_client.hpp"
#include "update/component.hpp"
#include "update/settings.hpp"

namespace fq::platform {
class Installer;
}

namespace fq::update {

inline constexpr std::string_view kBadManifestAnswer =
    "Could not fetch a valid release JSON from the remote";

class Updater final : public Component {
 public:
  // `exit` runs the application's exit clean-up and ends the program once the installer took
  // over; `blocking` runs the hashing, unpacking and file work off the network threads.
  Updater(std::shared_ptr<net::HttpClient> client, Settings settings,
          platform::Installer& installer, std::function<void()> exit,
          boost::asio::thread_pool& blocking);

  net::awaitable<Outcome<std::optional<Release>>> check(std::string current_version) override;
  net::awaitable<Outcome<std::string>> download(Release release, Progress progress) override;
  net::awaitable<Result<void>> verify(const std::string& bytes, Release release) override;
  net::awaitable<Result<void>> install(std::string bytes) override;

 private:
  net::awaitable<Outcome<std::optional<Release>>> check_at(std::string endpoint,
                                                           std::string current_version);

  std::shared_ptr<net::HttpClient> client_;
  Settings settings_;
  platform::Installer& installer_;
  std::function<void()> exit_;
  boost::asio::thread_pool& blocking_;
};

// A Content-Length counts only when it is a plain decimal number.
std::optional<uint64_t> plain_length(std::optional<std::string_view> header);

}  // namespace fq::update
