#include "offline/downloads.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <vector>

#include "offline/blob_writer.hpp"
#include "offline/part_file.hpp"
#include "offline/state.hpp"

namespace fq::offline {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  enum class Kind { success, permanent, transient, dropped };
  Kind kind;
  std::string reason;  // permanent failures only
};

const Outcome kTransient{Outcome::Kind::transient, {}};
const Outcome kDropped{Outcome::Kind::dropped, {}};

Outcome by_status(int status) {
  switch (status) {
    case 403:
    case 404:
    case 410:
      return {Outcome::Kind::permanent, "HTTP " + std::to_string(status)};
    case 409:
      return {Outcome::Kind::permanent, "not ready"};
    default:
      return kTransient;
  }
}

void spawn(const Downloads& d, net::awaitable<void> task) {
  boost::asio::co_spawn(d.executor, std::move(task), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
}

// What the body callbacks collect while the client streams.
struct Transfer {
  int status = 0;
  std::optional<BlobWriter> writer;  // hashes and writes the body off the transfer thread
  bool file_failed = false;
  bool dropped = false;
};

net::awaitable<Outcome> fetch(const Downloads& d, const FileRef& ref, std::uint64_t generation) {
  net::ClientRequest request;
  request.url = d.service_base_url + "/api/attachments/" + ref.id + "/raw";
  request.timeout = d.timeout;
  request.receive_buffer = 512L << 10;  // fewer, larger reads and chunks for large files
  if (auto token = d.token ? d.token() : std::nullopt)
    request.headers.push_back({"Authorization", "Bearer " + *token});

  const fs::path part_path = state().blobs_dir / (ref.sha256 + ".part");
  auto t = std::make_shared<Transfer>();
  net::ClientSink sink;
  sink.on_head = [t, part_path, generation](int status, const net::Headers&) {
    t->status = status;
    if (status != 200) return false;  // the status alone decides; the body is not wanted
    // Created under the lock, after the generation check: once a wipe has passed, the name may
    // belong to a download of the next session, which this one must not unlink or write into.
    std::optional<Result<PartFile>> file;
    {
      State& s = state();
      std::lock_guard lock(s.mutex);
      if (s.tables.generation != generation) {
        t->dropped = true;
        return false;
      }
      file.emplace(PartFile::create(part_path, PartFile::IfExists::replace));
    }
    if (!*file) {
      t->file_failed = true;
      return false;
    }
    t->writer.emplace(std::move(**file));
    return true;
  };
  sink.on_data = [t](std::string_view chunk) {
    if (!t->writer) return false;
    if (!t->writer->append(chunk)) {
      t->file_failed = true;
      return false;
    }
    return true;
  };

  const auto sent = co_await d.client->stream(std::move(request), std::move(sink));
  if (t->dropped) co_return kDropped;
  if (t->status == 0) co_return kTransient;
  if (t->status != 200) co_return by_status(t->status);

  if (!t->writer) co_return kTransient;  // the ".part" file could not be created
  BlobWriter& writer = *t->writer;
  PartFile& file = writer.file();
  const bool body_complete = sent && !t->file_failed;
  const fs::path blob = state().blobs_dir / ref.sha256;
  Outcome outcome = kTransient;
  co_await net::run_blocking(*d.blocking, [&] {
    if (!body_complete) {
      writer.abandon();
      file.remove();
      return;
    }
    const Result<std::string> sha = writer.close();
    if (sha && *sha != ref.sha256) {
      file.remove();
      outcome = {Outcome::Kind::permanent, "hash"};
      return;
    }
    if (!sha || !file.finish()) {
      file.remove();
      return;
    }
    // Checked and renamed under one lock: once a wipe has passed, the ".part" name may already
    // hold a download of the next session, which must not be renamed half-written.
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.tables.generation != generation) {
      file.remove();
      outcome = kDropped;
    } else if (file.rename_to(blob)) {
      outcome = {Outcome::Kind::success, {}};
    } else {
      file.remove();
    }
  });
  co_return outcome;
}

net::awaitable<void> pause_then_pump(std::shared_ptr<const Downloads> d, std::uint64_t generation) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d->pause);
  co_await timer.async_wait(boost::asio::use_awaitable);
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A wipe ended this pause already; a later one may be running for the new session.
    if (s.tables.generation != generation) co_return;
    s.tables.waiting = false;
  }
  pump(d);
}

void record(const std::shared_ptr<const Downloads>& d, const std::string& sha,
            std::uint64_t generation, const Outcome& outcome) {
  if (outcome.kind == Outcome::Kind::dropped) return;
  bool start_pause = false;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Tables& t = s.tables;
    if (t.generation != generation) return;
    t.in_flight.erase(sha);
    switch (outcome.kind) {
      case Outcome::Kind::success:
        t.blobs.insert(sha);
        break;
      case Outcome::Kind::permanent:
        t.failures[sha] = outcome.reason;
        break;
      case Outcome::Kind::transient:
        start_pause = !t.waiting;
        t.waiting = true;
        break;
      case Outcome::Kind::dropped:
        break;
    }
  }
  if (start_pause) spawn(*d, pause_then_pump(d, generation));
  pump(d);
}

net::awaitable<void> download(std::shared_ptr<const Downloads> d, FileRef ref,
                              std::uint64_t generation) {
  const Outcome outcome = co_await fetch(*d, ref, generation);
  record(d, ref.sha256, generation, outcome);
}

}  // namespace

void pump(const std::shared_ptr<const Downloads>& d) {
  std::vector<FileRef> starts;
  std::uint64_t generation = 0;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Tables& t = s.tables;
    if (t.waiting) return;
    generation = t.generation;
    std::size_t budget =
        d->max_running > t.in_flight.size() ? d->max_running - t.in_flight.size() : 0;
    for (auto it = t.wanted.begin(); budget > 0 && it != t.wanted.end(); ++it) {
      const std::string& sha = it->first;
      if (t.blobs.contains(sha) || t.in_flight.contains(sha) || t.failures.contains(sha)) continue;
      t.in_flight.insert(sha);
      starts.push_back(it->second);
      --budget;
    }
  }
  for (FileRef& ref : starts) spawn(*d, download(d, std::move(ref), generation));
}

}  // namespace fq::offline
