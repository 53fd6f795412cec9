/*
 * Dispatches each request on its path and awaits the chosen owner's answer. The shell endpoints
 * take the method and body, the proxy takes the whole request after a session check, and what
 * remains is served from the embedded files. The shared proxy state supplies the page policy here
 * and the connection details for offline downloads.
 */
#include "origin/router.hpp"

#include "notify/endpoint.hpp"
#include "offline/endpoint.hpp"
#include "origin/route.hpp"
#include "origin/static_files.hpp"
#include "proxy/forward.hpp"
#include "proxy/session_endpoint.hpp"
#include "proxy/state.hpp"
#include "update/endpoint.hpp"

namespace fq::origin {
namespace {

// The attachment downloads of the running shell: the proxy's client, base URL and session token.
std::shared_ptr<const offline::Downloads> service_downloads() {
  auto d = std::make_shared<offline::Downloads>();
  const proxy::State& p = proxy::state();
  d->client = p.client;
  d->service_base_url = p.service_base_url;
  // Reads the token at each call, so a long download run picks up a changed token; the client and
  // base URL are fixed when this object is made.
  d->token = [] { return proxy::state().token.get(); };
  d->executor = net::runtime().executor();
  d->blocking = &net::runtime().blocking();
  return d;
}

}  // namespace

net::awaitable<net::Answer> handle(platform::App& app, net::Request request) {
  switch (route_of(request.path())) {
    case Route::update:
      co_return co_await update::endpoint(app, request.method, std::move(request.body));
    case Route::notify:
      co_return co_await notify::endpoint(app, request.method, std::move(request.body));
    case Route::offline:
      // POST submits a list; all other methods get the status.
      if (request.method == "POST")
        co_return co_await offline::list_call(std::move(request.body), service_downloads());
      co_return co_await offline::status_call();
    case Route::session:
      co_return co_await session::endpoint(std::move(request.method), std::move(request.body));
    case Route::proxy: {
      // Nothing is forwarded before the vault has said whose session this is.
      auto held = co_await session::hold_for_session(request);
      // An answer from the session check ends the request here, and nothing is forwarded.
      if (held) co_return std::move(*held);
      co_return co_await proxy::forward(std::move(request));
    }
    case Route::files:
      break;
  }
  // The method is not looked at, so a POST to a file path gets the same answer as a GET.
  co_return serve(embedded_assets(), proxy::state().content_security_policy, request.path());
}

}  // namespace fq::origin
