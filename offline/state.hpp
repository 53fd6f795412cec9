#pragma once
// The offline state: the attachment cache's tables, behind one lock, created once by set-up.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/error.hpp"
#include "offline/file_ref.hpp"

namespace fq::offline {

struct Tables {
  std::unordered_map<std::string, FileRef> wanted;        // sha256 -> entry
  std::unordered_map<std::string, std::string> id_index;  // attachment id -> sha256
  std::unordered_set<std::string> blobs;                  // complete on disk
  std::unordered_set<std::string> in_flight;              // being downloaded now
  std::unordered_map<std::string, std::string> failures;  // sha256 -> reason
  std::uint64_t generation = 0;                           // raised by every wipe
  bool waiting = false;                                   // paused after a transient failure
  bool operator==(const Tables&) const = default;
};

struct State {
  std::filesystem::path blobs_dir;
  std::filesystem::path index_path;
  std::mutex mutex;  // guards `tables`; bookkeeping only
  Tables tables;
};

// Prepares the blobs directory under `cache_dir` and loads what the last run left. Fails only
// when the blobs directory cannot be created or listed.
Result<void> init(const std::filesystem::path& cache_dir);

State& state();
void reset_for_testing();

// The cache holds the user's files: its folders are the user's alone (0700).
void make_private(const std::filesystem::path& folder);

}  // namespace fq::offline
