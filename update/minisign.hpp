#pragma once
// minisign signatures: the legacy Ed25519 form ("Ed") over the bytes themselves and the
// prehashed form ("ED") over their BLAKE2b-512 digest, both with the signed trusted comment.

#include <string_view>

#include "base/error.hpp"

namespace fq::update {

// `signature_b64` and `pubkey_b64` are the texts of a signature file and of a public-key file,
// each Base64-encoded, as the release manifest and the configuration carry them.
Result<void> verify_minisign(std::string_view bytes, std::string_view signature_b64,
                             std::string_view pubkey_b64);

}  // namespace fq::update
