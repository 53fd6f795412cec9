#pragma once
// SHA-256 in lower-case hex, fed in pieces so a download is hashed as it streams.

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace fq::offline {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the state is spent afterwards.
  std::string hex_digest();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace fq::offline
