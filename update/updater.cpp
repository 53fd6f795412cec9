/*
 * Carries an update from manifest to installer in four steps: check finds a newer release,
 * download fetches its bytes, verify tests their signature, and install unpacks them and hands
 * them over. The steps do not call one another, so the caller must run verify before install,
 * which does no signature check itself. Network work is awaited on the HTTP client, while
 * signature and file work runs on the `blocking_` pool.
 */
#include "update/updater.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/log.hpp"
#include "platform/installer.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"

namespace fq::update {
namespace {

// An installer of a few hundred megabytes must not trip the client's default limit.
constexpr std::chrono::milliseconds kDownloadTimeout = std::chrono::hours(1);

constexpr PackageKind kInstallable =
#if defined(_WIN32)
    PackageKind::executable;  // the port adds msi next to it
#else
    PackageKind::appimage;
#endif

bool success(int status) {
  return status >= 200 && status <= 299;
}

// The flag set to true marks failures reported by the HTTP client itself; other_failure sets it to
// false for a bad status, a bad manifest and the like.
std::unexpected<Failure> client_failure(const net::ClientFailure& f) {
  return std::unexpected(Failure{true, f.message});
}
std::unexpected<Failure> other_failure(std::string message) {
  return std::unexpected(Failure{false, std::move(message)});
}

// A private folder for the installer, removed with everything in it when dropped.
class TempFolder {
 public:
  static Result<TempFolder> create() {
    std::error_code ec;
    auto pattern = (std::filesystem::temp_directory_path(ec) / "fernquill-update-XXXXXX").string();
    if (ec) return fail("no temporary folder: " + ec.message());
    // mkdtemp overwrites the six X characters in place, which is why `pattern` cannot be const,
    // and creates the folder for its owner alone.
    if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot create a temporary folder");
    return TempFolder(pattern);
  }
  // Empties the source's path, so that only the new owner removes the folder.
  TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace

// Accepts digits only, and only if they fill the whole header: "1024" gives 1024, while "1024,
// 1024", "-1" and a number beyond 64 bits give nothing.
std::optional<uint64_t> plain_length(std::optional<std::string_view> header) {
  if (!header || header->empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), value);
  if (ec != std::errc() || end != header->data() + header->size()) return std::nullopt;
  return value;
}

Updater::Updater(std::shared_ptr<net::HttpClient> client, Settings settings,
                 platform::Installer& installer, std::function<void()> exit,
                 boost::asio::thread_pool& blocking)
    : client_(std::move(client)),
      settings_(std::move(settings)),
      installer_(installer),
      exit_(std::move(exit)),
      blocking_(blocking) {}

net::awaitable<Outcome<std::optional<Release>>> Updater::check(std::string current_version) {
  // This value is returned only if the endpoint list is empty; otherwise the loop overwrites it.
  Outcome<std::optional<Release>> result = other_failure("no update endpoint is configured");
  // The next endpoint is a fallback for this one, whatever went wrong with it.
  for (const auto& endpoint : settings_.endpoints) {
    result = co_await check_at(endpoint, current_version);
    // Finding no newer release is also a success and ends the search, so later endpoints are asked
    // only after a failure. If all of them fail, the last failure is returned.
    if (result) break;
    log::warn("update", "check at {} failed: {}", endpoint, result.error().message);
  }
  co_return result;
}

net::awaitable<Outcome<std::optional<Release>>> Updater::check_at(std::string endpoint,
                                                                  std::string current_version) {
  net::ClientRequest request;
  request.url = std::move(endpoint);
  request.headers = {{"Accept", "application/json"}};
  auto response = co_await client_->send(std::move(request));
  if (!response) co_return client_failure(response.error());
  if (!success(response->status)) co_return other_failure(std::string(kBadManifestAnswer));
  // 204 passes the success test but has no body to parse; it means that there is no update.
  if (response->status == 204) co_return std::optional<Release>();

  auto release = parse_manifest(response->body, settings_.platform_keys);
  if (!release) co_return other_failure(release.error().message);
  const auto newer = is_newer(*release, current_version);
  if (!newer) co_return other_failure(newer.error().message);
  if (!*newer) co_return std::optional<Release>();
  co_return std::optional<Release>(std::move(*release));
}

net::awaitable<Outcome<std::string>> Updater::download(Release release, Progress progress) {
  net::ClientRequest request;
  request.url = release.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.timeout = kDownloadTimeout;

  std::string bytes;
  std::optional<int> refused;
  std::optional<uint64_t> total;
  net::ClientSink sink;
  // The callbacks hold references to locals of this coroutine, which stay alive because it is
  // suspended until the stream ends.
  sink.on_head = [&](int status, const net::Headers& headers) {
    if (!success(status)) {
      refused = status;
      return false;
    }
    total = plain_length(net::find_header(headers, "content-length"));
    return true;
  };
  sink.on_data = [&](std::string_view chunk) {
    bytes.append(chunk);
    // Reports the size of this chunk, not a running sum; `total` is empty if the length header was
    // missing or unreadable.
    progress(chunk.size(), total);
    return true;
  };
  const auto status = co_await client_->stream(std::move(request), std::move(sink));
  // Covers a client that returns a bad status without on_head having turned it down. `refused` is
  // looked at before the stream's own error: on a 404, on_head stops the transfer, and the caller
  // gets the 404 instead of the resulting client failure.
  if (!refused && status && !success(*status)) refused = *status;
  // A refusal stops the transfer on purpose; it is the site's answer, not a broken connection.
  if (refused)
    co_return other_failure("Download request failed with status: " + std::to_string(*refused));
  if (!status) co_return client_failure(status.error());
  co_return bytes;
}

// `bytes` is taken by reference and read on another thread, so the caller must keep it alive and
// unchanged until the result is there. `release` is a copy held by the coroutine.
net::awaitable<Result<void>> Updater::verify(const std::string& bytes, Release release) {
  co_return co_await net::run_blocking(
      blocking_, [&]() { return verify_minisign(bytes, release.signature, settings_.pubkey); });
}

net::awaitable<Result<void>> Updater::install(std::string bytes) {
  auto handed_over = co_await net::run_blocking(blocking_, [&]() -> Result<void> {
    const auto package = FQ_TRY(unpack(std::move(bytes)));
    // unpack also succeeds for bytes of unknown kind, so this is where those are turned away,
    // along with installers for another system.
    if (package.kind != kInstallable) return fail("the release holds no installer for this system");
    // The folder is removed when this lambda returns, so the file at `path` exists only until
    // installer_.install is done.
    const auto folder = FQ_TRY(TempFolder::create());
    const auto path = folder.path() / ("update" + std::string(file_suffix(package.kind)));
    // Mode 0700 makes the file executable, which an AppImage needs to start, and keeps other users
    // out.
    FQ_TRY(files::replace_atomically(path, package.bytes, ".part", 0700));
    return installer_.install(path);
  });
  if (!handed_over) co_return handed_over;
  // Reached only after a successful handover; on any failure the program keeps running.
  exit_();
  co_return Result<void>();
}

}  // namespace fq::update
