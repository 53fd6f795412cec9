#pragma once
// The stored session as the page may know of it, without the token: whether the vault has
// answered, and the two ways on from a keyring the user did not unlock.

#include <optional>
#include <string>

#include "net/message.hpp"
#include "net/runtime.hpp"

namespace fq::session {

// "/_shell/session". Any method but POST: {"state": "ready" | "waiting" | "locked"}.
// POST {"action": "unlock"}: asks the keyring once more and answers when it has ("ready" or
// "locked"). POST {"action": "skip"}: goes on signed out; the stored session stays in the vault.
// Another body: 400.
net::awaitable<net::Answer> endpoint(std::string method, std::string body);

// Run before a request is forwarded: waits while the vault is being read, then gives the shell's
// own answer (423, "keyring_locked") when the session sits behind a locked keyring, else nothing.
net::awaitable<std::optional<net::Answer>> hold_for_session(const net::Request& request);

}  // namespace fq::session
