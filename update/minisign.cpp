/*
 * Verifies an installer against a minisign signature and public key, both given as Base64 of the
 * whole minisign text file. Each file is decoded once, split into lines, and its data lines are
 * decoded again. verify_minisign then compares key ids, checks the signature over the installer,
 * and last the one over the trusted comment; success is returned only after both match.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fq::update {
namespace {

constexpr size_t kKeyIdSize = 8;
constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix, because what follows it must be exactly the signed
// comment text.
constexpr std::string_view kTrusted = "trusted comment: ";

Result<std::string> base64_decode(std::string_view text) {
  // Four characters give at most three bytes, and the extra 3 cover a partial group: 5 characters
  // get room for 6 bytes.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Line breaks are skipped. Since `end` is passed, decoding can succeed and stop early at a
  // foreign character, so `end` must also have reached the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("not valid Base64");
  out.resize(length);
  return out;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

struct PublicKey {
  std::array<unsigned char, kKeyIdSize> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

Result<PublicKey> read_public_key(std::string_view pubkey_b64) {
  auto text = base64_decode(pubkey_b64);
  if (!text) return fail("the update public key is not Base64");
  const auto lines = lines_of(*text);
  // The key line follows the untrusted comment.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return fail("the update public key is not a minisign public key");
  const auto raw = base64_decode(lines[1]);
  // The layout is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The exact size is
  // checked first because the copies below rely on it.
  if (!raw || raw->size() != 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES || !raw->starts_with("Ed"))
    return fail("the update public key is not a minisign Ed25519 key");
  PublicKey pk;
  std::copy_n(raw->data() + 2, kKeyIdSize, pk.key_id.begin());
  std::copy_n(raw->data() + 2 + kKeyIdSize, pk.key.size(), pk.key.begin());
  return pk;
}

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<void> verify_minisign(std::string_view bytes, std::string_view signature_b64,
                             std::string_view pubkey_b64) {
  // A repeated call returns 1, which is no failure, so each verification may call this.
  if (sodium_init() < 0) return fail("libsodium cannot start");
  const auto pk = FQ_TRY(read_public_key(pubkey_b64));

  const auto text = base64_decode(signature_b64);
  if (!text) return fail("the signature is not Base64");
  const auto lines = lines_of(*text);
  // The four lines are the untrusted comment, the signature, the trusted comment and the signature
  // over that comment.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("the signature is not a minisign signature file");
  const auto sig = base64_decode(lines[1]);
  // 2 + 8 + 64 = 74 bytes, which makes the fixed slices below valid.
  if (!sig || sig->size() != 2 + kKeyIdSize + crypto_sign_BYTES)
    return fail("the signature line is malformed");
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return fail("the trusted comment signature is malformed");

  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  const std::string_view key_id = std::string_view(*sig).substr(2, kKeyIdSize);
  const std::string_view signature = std::string_view(*sig).substr(2 + kKeyIdSize);
  // The cast matters where char is signed: byte 0x80 would be -128 on one side and 128 on the
  // other.
  if (!std::equal(key_id.begin(), key_id.end(), pk.key_id.begin(), pk.key_id.end(),
                  [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
    return fail("the signature was made with another key");

  int verified = -1;
  // "ED" signs the 64-byte BLAKE2b hash of the installer, "Ed" the installer's bytes themselves.
  // The public key is marked "Ed" in both cases.
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), bytes_of(bytes), bytes.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(bytes_of(signature), digest.data(), digest.size(),
                                           pk.key.data());
  } else if (algorithm == "Ed") {
    verified = crypto_sign_verify_detached(bytes_of(signature), bytes_of(bytes), bytes.size(),
                                           pk.key.data());
  } else {
    return fail("the signature algorithm is unknown");
  }
  if (verified != 0) return fail("the signature does not match the installer");

  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::string signed_comment(signature);
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix:
  // "trusted comment: v1" adds just "v1", giving 66 bytes.
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(bytes_of(*global), bytes_of(signed_comment),
                                  signed_comment.size(), pk.key.data()) != 0)
    return fail("the trusted comment signature does not match");
  return {};
}

}  // namespace fq::update
