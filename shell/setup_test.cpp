/*
 * Runs the whole set-up hook against a fake platform and temporary folders, then reads the
 * process-wide records, the files and the fake's window list it leaves behind. The fixture's tests
 * lay out files and inputs first, because setup reads them during the call. Its TearDown clears
 * the records, so that the next test can run set-up again in the same process. The last two tests
 * do without the fixture, since they check how the program ends.
 */
#include "shell/setup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "offline/state.hpp"
#include "platform/fake/fake_app.hpp"
#include "proxy/session_store.hpp"
#include "proxy/state.hpp"
#include "update/controller.hpp"

namespace fq::shell {
namespace {

namespace fs = std::filesystem;

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs side by side apart; the removal below clears what an
    // earlier process with the same id left.
    root_ = fs::temp_directory_path() /
            ("fq-setup-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    app_.folders_.data = root_ / "data" / "app.fernquill.desktop";
    app_.folders_.cache = root_ / "cache" / "app.fernquill.desktop";
    // An empty environment, so variables set on the developer's machine cannot change a result.
    inputs_.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    // Runs the vault's work inside the call instead of on a thread of its own, so a test can read
    // the token as soon as setup returns.
    inputs_.launch_vault = [](std::move_only_function<void()> work) { work(); };
  }
  void TearDown() override {
    offline::reset_for_testing();
    session::reset_for_testing();
    proxy::reset_for_testing();
    update::reset_for_testing();
    fs::remove_all(root_);
  }
  void touch(const fs::path& p, std::string_view text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  fs::path root_;
  platform::fake::FakeApp app_;
  // Declared after app_ and so destroyed before it: set-up spawns the update schedule here, and
  // the updater's exit callback refers to app_.
  net::Runtime runtime_{1, 1};
  SetupInputs inputs_;
};

TEST_F(Setup, CreatesFoldersRecordsAndTheMainWindow) {
  inputs_.env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "NOTES_SERVER") return "http://127.0.0.1:8787/";
    if (std::string_view(name) == "NOTES_DEBUG_PORT") return "9222";
    return std::nullopt;
  };
  app_.deep_links_.at_start = {"fernquill://auth/callback?error=denied"};
  ASSERT_TRUE(setup(app_, runtime_, inputs_));

  EXPECT_TRUE(fs::is_directory(app_.folders_.data));
  EXPECT_TRUE(fs::is_directory(app_.folders_.cache / "blobs"));
  // The trailing slash given in NOTES_SERVER is gone from the stored address.
  EXPECT_EQ(proxy::state().service_base_url, "http://127.0.0.1:8787");
  EXPECT_EQ(update::state().current_version, "0.1.12");
  EXPECT_EQ(session::session_file(), app_.folders_.data / "session");

  ASSERT_EQ(app_.windows_.created.size(), 1u);
  const auto& window = app_.windows_.created[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.start_url, "fernquill://localhost/");
  EXPECT_EQ(window.title, "Fernquill");
  EXPECT_EQ(std::tie(window.width, window.height, window.min_width, window.min_height),
            std::make_tuple(1280, 820, 880, 560));
  EXPECT_EQ(window.debug_port, "9222");
  // The start-up deep link ran after the window existed; later ones arrive through the handler.
  EXPECT_EQ(app_.windows_.calls.front(), "navigate fernquill://localhost/login?error=denied");
  ASSERT_TRUE(app_.deep_links_.handler);
}

TEST_F(Setup, BlobsListingKeepsBlobsDeletesPartsLeavesTheRest) {
  const fs::path blobs = app_.folders_.cache / "blobs";
  const std::string lower(64, 'a'), upper(64, 'A');
  for (const auto& name :
       {lower, upper, std::string("x.part"), std::string(".part"),
        std::string(64, 'b') + ".keep.part", std::string("note.txt"), std::string("part")})
    touch(blobs / name);
  touch(app_.folders_.cache / "files" / "old" / "f.bin");
  ASSERT_TRUE(setup(app_, runtime_, inputs_));

  // Of the two 64-letter names only the lower-case one is listed as a blob; the upper-case file
  // stays on disk but out of the table.
  EXPECT_EQ(offline::state().tables.blobs, (std::unordered_set<std::string>{lower}));
  EXPECT_TRUE(fs::exists(blobs / upper));
  EXPECT_FALSE(fs::exists(blobs / "x.part"));
  // The suffix counts with its dot: a file named just ".part" is deleted, while "part" stays.
  EXPECT_FALSE(fs::exists(blobs / ".part"));
  EXPECT_FALSE(fs::exists(blobs / (std::string(64, 'b') + ".keep.part")));
  EXPECT_TRUE(fs::exists(blobs / "note.txt"));
  EXPECT_TRUE(fs::exists(blobs / "part"));
  EXPECT_FALSE(fs::exists(app_.folders_.cache / "files"));
}

TEST_F(Setup, IndexAndStoredSessionAreLoaded) {
  const std::string id = "0b7c1d2e-3f40-4a5b-8c6d-7e8f9a0b1c2d", sha(64, 'c');
  // No blob file is written for this hash, yet its index entry must still fill id_index and
  // wanted.
  touch(app_.folders_.cache / "blobs" / "index.json",
        R"([{"id":")" + id + R"(","sha256":")" + sha + R"(","mime":"image/png","size":5}])");
  // The blanks and the newline around the token must be trimmed on loading.
  touch(app_.folders_.data / "session", "  tok-123\n");
  ASSERT_TRUE(setup(app_, runtime_, inputs_));
  EXPECT_EQ(offline::state().tables.id_index.at(id), sha);
  EXPECT_EQ(offline::state().tables.wanted.at(sha).size, 5u);
  EXPECT_EQ(proxy::state().token.get(), "tok-123");
}

// A damaged index counts as an empty one, and without a session file the token slot reads as
// empty; neither makes setup fail.
TEST_F(Setup, UnreadableIndexAndMissingSessionAreAbsorbed) {
  touch(app_.folders_.cache / "blobs" / "index.json", "{not json");
  ASSERT_TRUE(setup(app_, runtime_, inputs_));
  EXPECT_TRUE(offline::state().tables.wanted.empty());
  EXPECT_EQ(proxy::state().token.get(), std::nullopt);
}

TEST_F(Setup, FatalStepsEndSetupWithTheirError) {
  {
    // This fails at set-up's first step, before any record is initialised, so setup can be called
    // a second time below without a reset between.
    app_.folders_.fail_data = true;
    const auto r = setup(app_, runtime_, inputs_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "no application data folder");
    app_.folders_.fail_data = false;
  }
  {
    // The cache folder is a file: the blobs directory cannot be created.
    touch(app_.folders_.cache, "in the way");
    const auto r = setup(app_, runtime_, inputs_);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("blobs"), std::string::npos);
    EXPECT_TRUE(app_.windows_.created.empty());
  }
}

// The window is created after all the records are initialised, so set-up fails here with them in
// place and TearDown has to clear them.
TEST_F(Setup, WindowRefusedIsFatal) {
  app_.windows_.fail_create = true;
  const auto r = setup(app_, runtime_, inputs_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "window creation refused");
}

// The statement runs in a child process, so std::exit ends only that one. The anchors in the
// pattern make the whole of stderr match, newline included.
TEST(SetupStop, PrintsTheFixedTextThenTheError) {
  EXPECT_EXIT(stop_after_failed_setup(Error{"disk full"}), ::testing::ExitedWithCode(1),
              "^Failed to setup app: error encountered during setup hook: disk full\n$");
}

// Needs records that nobody has initialised. A test that left one behind would make the accessor
// return normally and this test fail.
TEST(SetupStop, RecordsUsedBeforeSetupStopTheProgram) {
  EXPECT_DEATH(offline::state(), "offline::init runs in setup");
  EXPECT_DEATH(session::session_file(), "session::load runs in setup");
  EXPECT_DEATH(proxy::state(), "proxy::init runs in setup");
  EXPECT_DEATH(update::state(), "update::init runs in setup");
}

}  // namespace
}  // namespace fq::shell
