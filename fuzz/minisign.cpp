// minisign signatures and public keys of updates. Input: the signature file's text in Base64 on
// the first line, the public-key file's text in Base64 on the second, the installer after them.
// The seeds hold a release signed (both forms) by a key made for them, whose secret half was
// thrown away: nothing but the exact signed bytes, under that key, with a signed trusted
// comment, may ever verify.

#include <sodium.h>

#include <array>
#include <string>

#include "fuzz/fields.hpp"
#include "update/minisign.hpp"

namespace {

// The public key line of the seed key and what it signed.
constexpr std::string_view kSeedKeyLine =
    "RWTvb4jwreJ949pIRKQ+4jSbMsLl+KubP2TjeX9j6ZBAhcgrdz5UpOgX";
constexpr char kInstallerBytes[] =
    "\x7f"
    "ELF\x02\x01\x01\x00"
    "AI\x02payload of release 0.1.13";
const std::string kSignedInstaller(kInstallerBytes, sizeof kInstallerBytes - 1);
constexpr std::array<std::string_view, 2> kSignedComments{
    "timestamp:1760000000\tfile:Fernquill-0.1.13-x86_64.AppImage\thashed",
    "timestamp:1760000000\tfile:Fernquill-0.1.13-x86_64.AppImage"};

std::string decode(std::string_view b64) {
  std::string out(b64.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(),
                        b64.size(), "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(length);
  return out;
}

// Line `n` of a text, without its line break.
std::string_view line(std::string_view text, size_t n) {
  for (; n > 0; --n) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 1);
  }
  std::string_view l = text.substr(0, text.find('\n'));
  if (l.ends_with('\r')) l.remove_suffix(1);
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  const auto [signature, pubkey, installer] = fuzz::fields<3>(fuzz::as_text(data, size));
  if (!update::verify_minisign(installer, signature, pubkey)) return 0;

  // Only the key id (which picks the key, and is not signed) may differ from the seed's key.
  const std::string key = decode(line(decode(pubkey), 1)), seed_key = decode(kSeedKeyLine);
  FQ_FUZZ_CHECK(key.size() == seed_key.size() && key.substr(10) == seed_key.substr(10));
  FQ_FUZZ_CHECK(installer == kSignedInstaller);
  const std::string signature_text = decode(signature);
  const std::string_view comment = line(signature_text, 2);
  FQ_FUZZ_CHECK(comment.starts_with("trusted comment: "));
  FQ_FUZZ_CHECK(comment.substr(17) == kSignedComments[0] ||
                comment.substr(17) == kSignedComments[1]);
  return 0;
}
