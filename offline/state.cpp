/*
 * Rebuilds the attachment cache's tables from disk and publishes them for state(). init prepares
 * the folders, takes complete blobs from the file names, removes partial files and then loads the
 * index. The new State reaches g_state only at the end, so a failed init publishes nothing, and
 * the tables can be filled without the mutex because no other thread sees them yet.
 */
#include "offline/state.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/process_record.hpp"
#include "base/text.hpp"
#include "offline/index_file.hpp"

namespace fq::offline {
namespace {

namespace fs = std::filesystem;
ProcessRecord<State> g_state("offline::init runs in setup");

// 64 is the length of a SHA-256 in hex, so index.json in the same folder does not count as a blob.
bool is_blob_name(std::string_view name) {
  return name.size() == 64 && text::is_lower_hex(name);
}

}  // namespace

void make_private(const fs::path& folder) {
  std::error_code ignored;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
}

namespace {}  // namespace

Result<void> init(const fs::path& cache_dir) {
  std::error_code ignored;
  // A folder of an earlier cache layout; gone at every start, whatever happens.
  fs::remove_all(cache_dir / "files", ignored);

  auto state = std::make_unique<State>();
  state->blobs_dir = cache_dir / "blobs";
  state->index_path = state->blobs_dir / "index.json";

  std::error_code ec;
  fs::create_directories(state->blobs_dir, ec);
  if (ec) return fail("cannot create " + state->blobs_dir.string() + ": " + ec.message());
  make_private(cache_dir);
  make_private(state->blobs_dir);

  fs::directory_iterator it(state->blobs_dir, ec);
  // increment(ec) reports an error instead of throwing; the check after the loop tells it from a
  // normal end.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_blob_name(name)) {
      state->tables.blobs.insert(name);
    } else if (name.size() >= 5 && name.ends_with(".part")) {
      // Downloads and stores cut off by the end of the previous run.
      fs::remove(it->path(), ignored);
    }
  }
  if (ec) return fail("cannot list " + state->blobs_dir.string() + ": " + ec.message());

  // An index that cannot be read or parsed does not fail init: `wanted` and `id_index` stay empty,
  // and the blobs found above stay known.
  if (auto text = files::read_all(state->index_path)) {
    if (auto entries = parse_index(*text)) {
      for (FileRef& ref : *entries) {
        state->tables.id_index[ref.id] = ref.sha256;
        // Copied because the next line moves `ref`, and its sha256 with it. If two entries share a
        // sha256, the later one stays in `wanted`, while each id keeps its mapping.
        std::string key = ref.sha256;
        state->tables.wanted.insert_or_assign(std::move(key), std::move(ref));
      }
    }
  }

  g_state.init(std::move(state));
  return {};
}

State& state() {
  return g_state.get();
}
void reset_for_testing() {
  g_state.reset_for_testing();
}

}  // namespace fq::offline
