/*
 * Drives updates through one process-wide record: a check stores the release it finds as pending,
 * and an install downloads, verifies and hands over that release. The phase is the gate between
 * them, since each starts only from idle and claims the phase under the mutex, so they never
 * overlap. The mutex is released before each co_await, so status() can copy the record while a
 * download runs. init has to come before state().
 */
#include "update/controller.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/process_record.hpp"

namespace fq::update {
namespace {

// The text is what the program stops with when the record is used before init.
ProcessRecord<State> g_state("update::init runs in setup");

uint64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// These strings go into the status JSON as they are, so changing one changes what its readers
// receive.
const char* name_of(Phase phase) {
  switch (phase) {
    case Phase::idle:
      return "idle";
    case Phase::checking:
      return "checking";
    case Phase::downloading:
      return "downloading";
    case Phase::installing:
      return "installing";
  }
  return "idle";
}

const char* name_of(Last last) {
  switch (last) {
    case Last::none:
      return "none";
    case Last::up_to_date:
      return "upToDate";
    case Last::available:
      return "available";
    case Last::offline:
      return "offline";
    case Last::failed:
      return "failed";
    case Last::package_manager:
      return "packageManager";
  }
  return "none";
}

// Expects the phase to be downloading already, as start_install sets it. The release is taken by
// value because the coroutine outlives its caller, while the state is a reference and must outlive
// the task. A failure returns the phase to idle and leaves the pending release, so the install can
// be tried again.
net::awaitable<void> install_task(State& s, Release release) {
  // Takes the mutex itself, so it must be called without the lock held.
  auto fail_with = [&s](const Failure& failure) {
    log::warn("update", "install failed: {}", failure.message);
    std::lock_guard lock(s.mutex);
    s.phase = Phase::idle;
    s.last = failure.from_client ? Last::offline : Last::failed;
  };

  auto bytes =
      co_await s.component->download(release, [&s](uint64_t chunk, std::optional<uint64_t> total) {
        std::lock_guard lock(s.mutex);
        // Adds up from the 0 that start_install sets; the total is simply replaced with each
        // chunk's announcement.
        s.received += chunk;
        s.total = total;
      });
  if (!bytes) co_return fail_with(bytes.error());
  {
    std::lock_guard lock(s.mutex);
    s.phase = Phase::installing;
  }
  // A signature that does not verify never reaches the installer.
  if (auto verified = co_await s.component->verify(*bytes, release); !verified)
    co_return fail_with(Failure{false, verified.error().message});
  // After success the phase stays at installing, which keeps new checks and installs out while the
  // program is being ended.
  if (auto installed = co_await s.component->install(std::move(*bytes)); !installed)
    co_return fail_with(Failure{false, installed.error().message});
}

}  // namespace

// Copies everything under one lock, so a reader never gets the phase of one step with the counters
// of another.
Status State::status() {
  std::lock_guard lock(mutex);
  return Status{current_version, phase, last, checked_at, available, received, total};
}

void init(std::string current_version, std::shared_ptr<Component> component, Installs installs) {
  auto state = std::make_unique<State>();
  state->current_version = std::move(current_version);
  state->component = std::move(component);
  state->installs = installs;
  // Lasts for the whole run, because check returns early for this kind of installation.
  if (installs == Installs::by_package_manager) state->last = Last::package_manager;
  g_state.init(std::move(state));
}

State& state() {
  return g_state.get();
}

void reset_for_testing() {
  g_state.reset_for_testing();
}

net::awaitable<void> check(State& s) {
  {
    std::lock_guard lock(s.mutex);
    // A release found here could not be installed: the package manager brings it.
    if (s.phase != Phase::idle || s.installs == Installs::by_package_manager) co_return;
    s.phase = Phase::checking;
  }
  // Reads the version without the lock: init sets it before the record is published, and nothing
  // here changes it later.
  auto result = co_await s.component->check(s.current_version);

  std::lock_guard lock(s.mutex);
  s.phase = Phase::idle;
  if (result) {
    // Only a check that got an answer moves this time; a failed one leaves the earlier value.
    s.checked_at = now_ms();
    if (*result) {
      s.last = Last::available;
      // Copied before the next line moves the release away. Both are set and cleared together, so
      // what is on offer is what would be installed.
      s.available = Available{(*result)->version, (*result)->notes};
      s.pending = std::move(*result);
    } else {
      s.last = Last::up_to_date;
      s.available.reset();
      s.pending.reset();
    }
  } else if (!result.error().from_client) {
    // The pending release is kept here too, so start_install can still use it.
    s.last = Last::failed;
  } else if (!s.pending) {
    // Without a connection an update found earlier stays on offer.
    s.last = Last::offline;
  }
}

void start_install(State& s, const boost::asio::any_io_executor& executor) {
  std::optional<Release> release;
  {
    std::lock_guard lock(s.mutex);
    if (s.phase != Phase::idle || !s.pending) return;
    // A copy, so that the release is still pending if the install fails.
    release = s.pending;
    // Claimed before the task is posted: a second request arriving in between finds the phase
    // taken and returns.
    s.phase = Phase::downloading;
    s.received = 0;
    s.total.reset();
  }
  // Posted, so that the request is answered before the task takes its first step.
  boost::asio::post(executor, [&s, executor, release = std::move(*release)]() mutable {
    boost::asio::co_spawn(executor, install_task(s, std::move(release)), [](std::exception_ptr e) {
      // Throws an exception from the task again, so that it leaves through the executor's run loop
      // instead of being lost.
      if (e) std::rethrow_exception(e);
    });
  });
}

// Absent values are written as null rather than left out, so the same top-level members are there
// in every phase.
std::string status_json(const Status& status) {
  nlohmann::ordered_json json;
  json["current"] = status.current;
  json["phase"] = name_of(status.phase);
  json["last"] = name_of(status.last);
  json["checkedAt"] = status.checked_at ? nlohmann::ordered_json(*status.checked_at) : nullptr;
  if (status.available) {
    nlohmann::ordered_json available;
    available["version"] = status.available->version;
    available["notes"] =
        status.available->notes ? nlohmann::ordered_json(*status.available->notes) : nullptr;
    json["available"] = std::move(available);
  } else {
    json["available"] = nullptr;
  }
  json["received"] = status.received;
  json["total"] = status.total ? nlohmann::ordered_json(*status.total) : nullptr;
  // Invalid UTF-8, for instance in release notes, is replaced; with the library's default handler
  // dump would throw.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace fq::update
