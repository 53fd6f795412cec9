/*
 * Checks verify_minisign against signatures that SigningKey makes during the run. The fixture
 * shares two key pairs among its tests, one as the expected signer and one as a stranger. Most
 * failing cases start from a good signature, which `edited` decodes, alters and encodes again, so
 * that the rest of the input stays valid. The failure table runs for the legacy and the prehashed
 * form alike.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "update/testing.hpp"

namespace fq::update {
namespace {

using testing::base64;
using testing::SigningKey;

// Decoded data is never longer than its Base64 text, so a buffer of the input's size is enough and
// is cut down afterwards. Newlines are ignored, which lets a line be passed with its ending.
std::string unbase64(std::string_view b64) {
  std::string raw(b64.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), b64.data(),
                    b64.size(), "\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  raw.resize(length);
  return raw;
}

class Minisign : public ::testing::Test {
 protected:
  // Making a key pair starts the minisign tool, so both pairs are made once for the suite instead
  // of once per test.
  static void SetUpTestSuite() {
    key_ = new SigningKey();
    other_key_ = new SigningKey();
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
  }
  static std::string other_key_id() {
    // The file text is a comment line and then a Base64 line. The latter decodes to two algorithm
    // bytes, eight key id bytes and the key, hence the offset of 2.
    const auto text = unbase64(other_key_->pubkey());
    return unbase64(text.substr(text.find('\n') + 1)).substr(2, 8);
  }
  static SigningKey* key_;
  static SigningKey* other_key_;
};
SigningKey* Minisign::key_ = nullptr;
SigningKey* Minisign::other_key_ = nullptr;

// The explicit length of 11 keeps the NUL inside the header, where a plain C string would end.
const std::string kInstaller = std::string(
                                   "\x7f"
                                   "ELF\x02\x01\x01\0AI\x02",
                                   11) +
                               "payload";

TEST_F(Minisign, BothSignatureKindsVerify) {
  for (bool legacy : {false, true}) {
    const auto signature = key_->sign(kInstaller, legacy, "timestamp:1\tfile:app.AppImage");
    const auto r = verify_minisign(kInstaller, signature, key_->pubkey());
    EXPECT_TRUE(r) << (legacy ? "legacy: " : "prehashed: ") << r.error().message;
  }
}

// Decodes a signature file, lets `edit` change its lines, encodes it again.
std::string edited(const std::string& signature_b64,
                   const std::function<void(std::vector<std::string>&)>& edit) {
  const std::string text = unbase64(signature_b64);
  // A signature file gives lines[0] the untrusted comment, lines[1] the signature, lines[2] the
  // trusted comment and lines[3] the signature that covers it.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  edit(lines);
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return base64(out);
}

TEST_F(Minisign, AnythingThatDoesNotMatchFails) {
  for (bool legacy : {false, true}) {
    const auto good = key_->sign(kInstaller, legacy);
    struct Case {
      const char* name;
      std::string bytes, signature, pubkey;
    };
    // The unknown algorithm case decodes to 2 + 72 = 74 bytes, the size of a real signature line,
    // so its length alone does not give it away.
    const Case cases[] = {
        {"one byte changed", kInstaller.substr(0, kInstaller.size() - 1) + "X", good,
         key_->pubkey()},
        {"bytes appended", kInstaller + "\n", good, key_->pubkey()},
        {"another key", kInstaller, good, other_key_->pubkey()},
        {"signed by another key", kInstaller, other_key_->sign(kInstaller, legacy), key_->pubkey()},
        {"trusted comment swapped", kInstaller,
         edited(good, [](auto& lines) { lines[2] = "trusted comment: version 9.9.9"; }),
         key_->pubkey()},
        {"key id changed to another key's", kInstaller,
         edited(good,
                [](auto& lines) {
                  auto raw = unbase64(lines[1]);
                  // With the id replaced, the signature names the key it is checked against, so
                  // comparing ids is not enough to reject it.
                  raw.replace(2, 8, other_key_id());
                  lines[1] = base64(raw);
                }),
         other_key_->pubkey()},
        {"not Base64", kInstaller, "!!", key_->pubkey()},
        {"truncated file", kInstaller, edited(good, [](auto& lines) { lines.resize(2); }),
         key_->pubkey()},
        {"unknown algorithm", kInstaller,
         edited(good, [](auto& lines) { lines[1] = base64("Xx" + std::string(72, 'a')); }),
         key_->pubkey()},
        {"public key not Base64", kInstaller, good, "%%%"},
        {"public key without its comment line", kInstaller, good,
         base64("RWQxckrCW0qFSs8yrq1PsgwgRr2/L4M4b1c4lwvqGMWcn3/Tsf3hMpx9\n")},
    };
    for (const auto& c : cases)
      EXPECT_FALSE(verify_minisign(c.bytes, c.signature, c.pubkey))
          << c.name << (legacy ? " (legacy)" : " (prehashed)");
  }
}

TEST_F(Minisign, TheAlgorithmMarkIsPartOfWhatIsChecked) {
  // A prehashed signature relabelled as legacy (or back) verifies neither way.
  const auto good = key_->sign(kInstaller, false);
  const auto relabelled = edited(good, [](auto& lines) {
    auto raw = unbase64(lines[1]);
    // Turns the mark "ED" into "Ed" and leaves the key id and signature bytes as they were.
    raw[1] = 'd';
    lines[1] = base64(raw);
  });
  EXPECT_FALSE(verify_minisign(kInstaller, relabelled, key_->pubkey()));
}

}  // namespace
}  // namespace fq::update
