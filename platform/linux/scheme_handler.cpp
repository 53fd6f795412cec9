/*
 * Answers the page's requests to the custom scheme by handing them to a request handler on the
 * runtime and returning its answer through WebKit. register_scheme gives WebKit a Bridge holding
 * the handler and the runtime source. on_request gathers the request on the UI thread and spawns
 * serve, or answers 404 at once for a foreign host. serve reads the body off that thread, awaits
 * the handler and posts the answer back, where finish builds the WebKit response. Pending travels
 * along, so that WebKit's objects return to the UI thread.
 */
#include "platform/linux/scheme_handler.hpp"

#include <libsoup/soup.h>

#include <memory>

#include "base/error.hpp"
#include "base/log.hpp"
#include "origin/route.hpp"
#include "platform/linux/body_input_stream.hpp"
#include "platform/linux/gobject.hpp"
#include "platform/linux/request_body_stream.hpp"
#include "platform/linux/request_uri.hpp"
#include "platform/linux/ui_thread.hpp"

namespace fq::platform::gtk {
namespace {

// Owned by the web context's scheme registration and shared by its requests. serve keeps a
// reference to it across its waits, so it must outlive the running tasks.
struct Bridge {
  RequestHandler handler;
  RuntimeSource runtime;
};

// WebKit's objects are only touched, and released, on the UI thread; the task carries them.
struct Pending {
  Ref<WebKitURISchemeRequest> request;
  Ref<GInputStream> body;
};

// Any method other than these two, DELETE included, has WebKit asked for a body stream.
bool may_have_body(std::string_view method) {
  return method != "GET" && method != "HEAD";
}

// The answer's bytes as WebKit reads them, and their length (-1 when not known beforehand).
std::pair<Ref<GInputStream>, gint64> body_stream(net::Body body, RuntimeSource runtime) {
  if (body.streamed()) {
    const auto length = body.stream()->length();
    return {Ref<GInputStream>::adopt(body_input_stream_new(body.stream(), runtime())),
            length ? gint64(*length) : -1};
  }
  // The body moves to the heap so its bytes last as long as WebKit reads them. The view is taken
  // after the move, because it must point into the copy that is kept.
  auto* held = new net::Body(std::move(body));
  const std::string_view bytes = held->view();
  GBytes* data = g_bytes_new_with_free_func(
      bytes.data(), bytes.size(), [](gpointer p) { delete static_cast<net::Body*>(p); }, held);
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(data));
  // The memory stream holds its own reference, so this drops only the local one; the held body is
  // deleted when the last reference goes.
  g_bytes_unref(data);
  return {std::move(stream), gint64(bytes.size())};
}

void finish(WebKitURISchemeRequest* request, net::Answer answer, RuntimeSource runtime) {
  auto [stream, length] = body_stream(std::move(answer.body), runtime);
  auto response =
      Ref<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), guint(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const net::Header& h : answer.headers)
    soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
  // Setting the header list replaces every header, the content type too, so it is in both.
  if (const auto type = net::find_header(answer.headers, "content-type"))
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(*type).c_str());
  // The response takes ownership of the header list, so it is not released here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Moving pending into the closure carries the task's reference to the UI thread, where the request
// and its body stream are then released.
void finish_on_ui(std::shared_ptr<Pending> pending, net::Answer answer, RuntimeSource runtime) {
  run_on_ui([pending = std::move(pending), answer = std::move(answer), runtime]() mutable {
    finish(pending->request.get(), std::move(answer), runtime);
  });
}

net::awaitable<void> serve(Bridge& bridge, std::shared_ptr<Pending> pending, net::Request request) {
  std::shared_ptr<RequestBodyStream> streamed;
  if (pending->body) {
    // The stream may block on WebKit's side: read it on the blocking pool, off the UI thread.
    // What is larger than a held body goes on to the service as it is read, if it goes there.
    auto job = [stream = pending->body.get()] {
      // The extra byte tells a body of exactly the held size, which is kept whole, from a longer
      // one, without knowing the length beforehand.
      return read_up_to(stream, net::kHeldRequestBody + 1);
    };
    auto body = co_await net::run_blocking(bridge.runtime().blocking(), std::move(job));
    if (body && body->size() > net::kHeldRequestBody) {
      // Only the proxy route can take a body in pieces. The bytes already read become the stream's
      // first piece, so nothing is lost.
      if (origin::route_of(request.path()) == origin::Route::proxy) {
        streamed = std::make_shared<RequestBodyStream>(pending->body.get(), std::move(*body),
                                                       bridge.runtime().blocking());
        request.streamed_body = streamed;
      } else {
        // Other routes need the whole body in memory. The stream continues where the first read
        // stopped, so the rest is simply appended.
        auto rest = [stream = pending->body.get()] { return read_up_to(stream, SIZE_MAX); };
        auto more = co_await net::run_blocking(bridge.runtime().blocking(), std::move(rest));
        if (more)
          body->append(*more);
        else
          body = std::unexpected(std::move(more.error()));
      }
    }
    // A failure in either read ends here with a 400, and the handler never sees a partial body.
    if (!body) {
      log::warn("scheme", "{}", body.error().message);
      finish_on_ui(std::move(pending), net::Answer{.status = 400}, bridge.runtime);
      co_return;
    }
    if (!streamed) request.body = std::move(*body);
  }
  net::Answer answer = co_await bridge.handler(std::move(request));
  // Posting the answer lets go of the input stream that the body object points to without owning
  // it. Detaching first makes a later next() fail instead of reading from it.
  if (streamed) streamed->detach();
  finish_on_ui(std::move(pending), std::move(answer), bridge.runtime);
}

void on_request(WebKitURISchemeRequest* raw, gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  // The answer comes after this callback has returned, so Pending has to hold the request until
  // then.
  auto pending =
      std::make_shared<Pending>(Pending{.request = Ref<WebKitURISchemeRequest>::share(raw)});
  net::Request request;
  const char* method = webkit_uri_scheme_request_get_http_method(raw);
  request.method = method != nullptr ? method : "GET";
  const auto form = local_origin_form(webkit_uri_scheme_request_get_uri(raw));
  if (!form) {
    // This callback already runs on the UI thread, so the 404 can be finished directly.
    finish(raw, net::Answer{.status = 404}, bridge.runtime);
    return;
  }
  request.uri = *form;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw))
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<net::Headers*>(out)->push_back(net::Header{name, value});
        },
        &request.headers);
  // The stream is fetched here, on the UI thread, and only read elsewhere. serve skips the reading
  // when there is none.
  if (may_have_body(request.method))
    pending->body = Ref<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(raw));
  bridge.runtime().spawn(serve(bridge, std::move(pending), std::move(request)));
}

}  // namespace

void register_scheme(WebKitWebContext* context, RequestHandler handler, RuntimeSource runtime) {
  auto* bridge = new Bridge{std::move(handler), runtime};
  // The copy into a string supplies the terminating null that a string_view does not promise.
  // WebKit deletes the bridge through the last argument.
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_request, bridge,
                                         [](gpointer p) { delete static_cast<Bridge*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());
}

}  // namespace fq::platform::gtk
