#include "offline/blob_writer.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "base/files.hpp"

namespace fq::offline {
namespace {

namespace fs = std::filesystem;

class BlobWriting : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fq-blob-writer-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  PartFile part(const std::string& name) {
    auto file = PartFile::create(dir_ / name, PartFile::IfExists::fail);
    EXPECT_TRUE(file);
    return std::move(*file);
  }

  fs::path dir_;
};

// Many blocks and a partial last one, in uneven chunks: the writer falls behind and the producer
// waits for it, and the flusher flushes meanwhile, yet every byte arrives once and in order.
TEST_F(BlobWriting, WritesAndHashesABodyLargerThanItsBlocks) {
  std::string body(BlobWriter::kFlushStep + 3 * BlobWriter::kBlock + 12345, '\0');
  std::mt19937_64 rng(3);
  for (char& c : body) c = static_cast<char>(rng());
  BlobWriter writer(part("x.part"));
  for (size_t at = 0, step = 1; at < body.size(); at += step, step = step * 7 % 700001 + 1)
    ASSERT_TRUE(writer.append(std::string_view(body).substr(at, step)));
  const auto sha = writer.close();
  ASSERT_TRUE(sha);
  EXPECT_EQ(*sha, sha256_hex(body));
  ASSERT_TRUE(writer.file().finish());
  const auto on_disk = files::read_all(dir_ / "x.part");
  ASSERT_TRUE(on_disk);
  EXPECT_TRUE(*on_disk == body);
}

TEST_F(BlobWriting, AnEmptyBodyIsAnEmptyFile) {
  BlobWriter writer(part("x.part"));
  EXPECT_EQ(*writer.close(), sha256_hex(""));
  EXPECT_EQ(fs::file_size(dir_ / "x.part"), 0u);
}

TEST_F(BlobWriting, AbandoningStopsWithoutWaitingForTheRest) {
  BlobWriter writer(part("x.part"));
  ASSERT_TRUE(writer.append(std::string(3 * BlobWriter::kBlock, 'x')));
  writer.abandon();
  EXPECT_LE(fs::file_size(dir_ / "x.part"), 3 * BlobWriter::kBlock);

  BlobWriter unfinished(part("y.part"));
  EXPECT_TRUE(unfinished.append("left behind"));  // its destructor abandons it
}

// A write that fails stops the producer (the transfer) and fails the blob.
TEST_F(BlobWriting, AFailedWriteStopsTheProducer) {
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = 2 * BlobWriter::kBlock;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // write fails with EFBIG instead
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  {
    BlobWriter writer(part("x.part"));
    const std::string block(BlobWriter::kBlock, 'x');
    bool refused = false;
    for (int i = 0; i < 64 && !refused; ++i) refused = !writer.append(block);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(writer.close());
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
}

}  // namespace
}  // namespace fq::offline
