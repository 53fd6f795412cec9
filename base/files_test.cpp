/*
 * Exercises the file helpers against the real file system: two replacements of one file in a
 * directory named after the process id, then calls that must fail without throwing.
 */
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace fq::files {
namespace {

namespace fs = std::filesystem;

TEST(Files, ReplaceAtomicallyLeavesOnlyTheNewFileWithItsMode) {
  const fs::path dir = fs::temp_directory_path() / ("fq-files-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path target = dir / "secret";
  ASSERT_TRUE(replace_atomically(target, "first", ".tmp", 0600));
  // The target already exists now, so this call covers the overwrite, not just the first creation.
  ASSERT_TRUE(replace_atomically(target, "second", ".tmp", 0600));
  EXPECT_EQ(read_all(target).value(), "second");
  EXPECT_FALSE(fs::exists(dir / "secret.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove_all(dir);
}

TEST(Files, FailuresAreValues) {
  EXPECT_FALSE(read_all("/nonexistent/fq/file"));
  EXPECT_FALSE(replace_atomically("/nonexistent/fq/file", "x"));
}

}  // namespace
}  // namespace fq::files
