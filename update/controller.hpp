#pragma once
// The update controller: one state record per process, created by set-up, behind one lock that
// is held for bookkeeping only. Check and install start only from idle, so at most one runs.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/runtime.hpp"
#include "update/component.hpp"

namespace fq::update {

enum class Phase { idle, checking, downloading, installing };
// package_manager: this copy cannot replace itself, its system's package manager updates it.
enum class Last { none, up_to_date, available, offline, failed, package_manager };

// Who replaces the program: the controller itself, or the system's package manager, in which
// case nothing is checked or downloaded and the status says so.
enum class Installs { self, by_package_manager };

struct Available {
  std::string version;
  std::optional<std::string> notes;
  bool operator==(const Available&) const = default;
};

// What the endpoint shows.
struct Status {
  std::string current;
  Phase phase = Phase::idle;
  Last last = Last::none;
  std::optional<uint64_t> checked_at;  // milliseconds since 1970-01-01 UTC
  std::optional<Available> available;
  uint64_t received = 0;
  std::optional<uint64_t> total;
};

struct State {
  std::string current_version;
  std::shared_ptr<Component> component;
  Installs installs = Installs::self;

  std::mutex mutex;  // guards everything below
  Phase phase = Phase::idle;
  Last last = Last::none;
  std::optional<uint64_t> checked_at;
  std::optional<Available> available;
  uint64_t received = 0;
  std::optional<uint64_t> total;
  std::optional<Release> pending;

  Status status();
};

void init(std::string current_version, std::shared_ptr<Component> component,
          Installs installs = Installs::self);
State& state();
void reset_for_testing();

// Runs a check to its end; does nothing while another activity runs.
net::awaitable<void> check(State& state);

// Starts the install task on `executor` when an update is pending and nothing runs; returns at
// once.
void start_install(State& state, const boost::asio::any_io_executor& executor);

// The status object's JSON text, members in their fixed order.
std::string status_json(const Status& status);

}  // namespace fq::update
