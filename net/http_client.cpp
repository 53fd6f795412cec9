#include "net/http_client.hpp"

#include <curl/curl.h>
#include <string.h>  // explicit_bzero

#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/text.hpp"
#include "net/body_stream.hpp"

namespace fq::net {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kOsFamily =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "macos";
#else
    "linux";
#endif

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (const unsigned char c : s)
    if (!is_token_char(c)) return false;
  return true;
}

// A value with a line break or NUL would let one header smuggle others into the request.
bool is_safe_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Redirects curl follows on its own: their heads never reach the caller.
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// curl's proxy detection reads only the lower-case http_proxy for plain HTTP (a guard for CGI
// programs, where HTTP_PROXY may come from a request header); a desktop program has no such
// risk, so the upper-case spelling is honoured too.
std::optional<std::string> upper_case_http_proxy() {
  if (const char* lower = std::getenv("http_proxy"); lower != nullptr && *lower != '\0')
    return std::nullopt;
  if (const char* upper = std::getenv("HTTP_PROXY"); upper != nullptr && *upper != '\0')
    return std::string(upper);
  return std::nullopt;
}

// The status of the answer the easy handle is on (0 before a status line arrived).
int response_status(CURL* easy) {
  long status = 0;
  if (easy != nullptr) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

// A body read while it arrives: the transfer thread fills, the reader empties. Past this much
// unread, the transfer is paused, so a slow reader holds the service back instead of filling
// memory.
constexpr size_t kPipeLimit = size_t{1} << 20;

struct PipeState {
  std::mutex mutex;  // guards everything but `easy`
  std::string filling;
  bool paused = false;     // the transfer refused a chunk and waits to be resumed
  bool abandoned = false;  // the reader is gone
  bool done = false;       // the transfer ended
  std::optional<ClientFailure> failure;
  std::move_only_function<void()> waiter;  // the reader's, waiting for bytes or the end
  CURL* easy = nullptr;                    // transfer thread only; null unless in flight
};

// A request body on its way from its source to curl: a task reads the source while curl takes
// what is there. Past this much not yet taken, the task waits, so a slow service holds the
// sender back instead of filling memory.
constexpr size_t kUploadAhead = size_t{1} << 20;
constexpr long kUploadBuffer = 256L << 10;

struct UploadPipe {
  std::mutex mutex;  // guards everything but `easy`
  std::string bytes;
  size_t taken = 0;                        // of `bytes`, already handed to curl
  bool ended = false;                      // the source gave its last byte
  bool failed = false;                     // the source broke off
  bool paused = false;                     // curl found nothing to send and waits to be resumed
  bool finished = false;                   // the transfer ended: nothing more is wanted
  std::move_only_function<void()> waiter;  // the reading task's, waiting for room
  CURL* easy = nullptr;                    // transfer thread only; null unless in flight

  size_t unsent() const { return bytes.size() - taken; }
};

// One transfer from enqueueing to its completion. Owned by the client's transfer thread while in
// flight; `finish` hands the outcome back to the waiting task's executor.
struct Transfer {
  ClientRequest request;
  bool follow = true;  // curl follows redirects itself
  std::optional<ClientSink> sink;
  std::shared_ptr<PipeState> pipe;
  std::shared_ptr<UploadPipe> upload;
  std::optional<std::uint64_t> upload_length;
  // For a piped transfer: resumes the opener at the head (CURLE_OK), or with the failure that
  // came before one.
  std::move_only_function<void(Transfer*, CURLcode)> on_open;
  curl_slist* header_list = nullptr;
  CURL* easy = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  Headers headers;
  bool head_complete = false;
  bool sink_refused = false;
  std::string body;
  std::string redirect_url;  // where a redirect that was not followed points

  std::move_only_function<void(Transfer*, CURLcode)> finish;

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    for (curl_slist* item = header_list; item != nullptr; item = item->next)
      explicit_bzero(item->data, std::strlen(item->data));
    curl_slist_free_all(header_list);
    // The request may have carried the session token, the trust value or a password.
    for (auto& h : request.headers) wipe(h.value);
    wipe(request.body);
  }

  ClientFailure failure(CURLcode code) const {
    std::string message = curl_easy_strerror(code);
    if (error[0] != '\0') message += std::string(": ") + error;
    const bool began = head_complete || sink_refused;
    return ClientFailure{began ? ClientFailure::Kind::body : ClientFailure::Kind::send,
                         std::move(message)};
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {  // a new answer begins: a redirect or 1xx came before it
    t.headers.clear();
    t.head_complete = false;
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.empty()) {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
      t.headers.push_back(
          {std::string(line.substr(0, colon)), std::string(text::trim(line.substr(colon + 1)))});
    return length;
  }
  const int status = response_status(t.easy);
  if (status < 200) return length;
  if (t.follow && is_followed_redirect(status) && find_header(t.headers, "location")) return length;
  t.head_complete = true;
  if (t.pipe) {
    if (t.on_open) std::exchange(t.on_open, nullptr)(&t, CURLE_OK);
    return length;
  }
  if (!t.sink) {
    // One allocation for the whole body where its length is announced (within reason).
    constexpr curl_off_t kReserveLimit = 64 << 20;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && length <= kReserveLimit) t.body.reserve(static_cast<size_t>(length));
  }
  if (t.sink && t.sink->on_head && !t.sink->on_head(static_cast<int>(status), t.headers)) {
    t.sink_refused = true;
    return 0;
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t.pipe) {
    PipeState& p = *t.pipe;
    std::move_only_function<void()> waiter;
    {
      std::lock_guard lock(p.mutex);
      if (p.abandoned) return 0;
      if (p.filling.size() >= kPipeLimit) {
        p.paused = true;
        return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again once resumed
      }
      p.filling.append(data, length);
      waiter = std::move(p.waiter);
    }
    if (waiter) waiter();
    return length;
  }
  if (t.sink) {
    if (t.sink->on_data && !t.sink->on_data(std::string_view(data, length))) {
      t.sink_refused = true;
      return 0;
    }
    return length;
  }
  t.body.append(data, length);
  return length;
}

size_t on_read(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  UploadPipe& p = *t.upload;
  std::move_only_function<void()> waiter;
  size_t length = 0;
  {
    std::lock_guard lock(p.mutex);
    if (p.failed) return CURL_READFUNC_ABORT;
    length = std::min(size * count, p.unsent());
    if (length == 0) {
      if (p.ended) return 0;
      p.paused = true;
      return CURL_READFUNC_PAUSE;
    }
    std::memcpy(data, p.bytes.data() + p.taken, length);
    p.taken += length;
    if (p.taken == p.bytes.size()) {
      p.bytes.clear();
      p.taken = 0;
    }
    if (p.unsent() < kUploadAhead) waiter = std::move(p.waiter);
  }
  if (waiter) waiter();
  return length;
}

// The origin ("scheme://host:port") of an absolute URL, as curl reads it.
std::optional<std::string> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string origin;
  for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* value = nullptr;
    if (curl_url_get(u.get(), part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
    origin += text::ascii_lower(value);
    origin += part == CURLUPART_SCHEME ? "://" : part == CURLUPART_HOST ? ":" : "";
    curl_free(value);
  }
  return origin;
}

// `location` read against `base`, as curl resolves a redirect.
std::optional<std::string> resolve(const std::string& base, std::string_view location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, std::string(location).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* value = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &value, 0) != CURLUE_OK) return std::nullopt;
  std::string out = value;
  curl_free(value);
  return out;
}

class CurlClient;

// The reader's end of a piped body.
class PipeReader final : public BodyStream {
 public:
  PipeReader(std::shared_ptr<PipeState> state, std::weak_ptr<CurlClient> client,
             std::optional<std::uint64_t> length)
      : state_(std::move(state)), client_(std::move(client)), length_(length) {}
  ~PipeReader() override;

  std::optional<std::uint64_t> length() const override { return length_; }
  awaitable<Result<std::string_view>> next() override;

 private:
  awaitable<void> arrival();

  std::shared_ptr<PipeState> state_;
  std::weak_ptr<CurlClient> client_;
  std::optional<std::uint64_t> length_;
  std::string reading_;  // the piece handed out last; swapped with the filling buffer
};

class CurlClient final : public HttpClient, public std::enable_shared_from_this<CurlClient> {
 public:
  explicit CurlClient(ClientSettings settings)
      : settings_(std::move(settings)), http_proxy_(upper_case_http_proxy()) {}

  ~CurlClient() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    for (auto& t : incoming_) t->finish(t.get(), CURLE_ABORTED_BY_CALLBACK);
    for (auto& [easy, t] : active_) {
      curl_multi_remove_handle(multi_, easy);
      t->finish(t.get(), CURLE_ABORTED_BY_CALLBACK);
    }
    active_.clear();
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  Result<void> start() {
    multi_ = curl_multi_init();
    if (multi_ == nullptr) return fail("cannot create the HTTP client");
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    thread_ = std::thread([this] { run(); });
    return {};
  }

  awaitable<ClientResult<ClientResponse>> send(ClientRequest request) override {
    if (request.upload) co_return co_await send_streaming(std::move(request));
    if (request.origin_headers.empty()) co_return co_await send_once(std::move(request), true);
    co_return co_await send_following(std::move(request));
  }

  awaitable<ClientResult<int>> stream(ClientRequest request, ClientSink sink) override {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->sink = std::move(sink);
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                            void(ClientResult<int>)>(
        [this](auto handler, std::unique_ptr<Transfer> t) {
          auto work = tracked(handler);
          t->finish = [handler = std::move(handler), work = std::move(work)](
                          Transfer* transfer, CURLcode code) mutable {
            Transfer& t = *transfer;
            ClientResult<int> result;
            if (code == CURLE_OK) {
              result = response_status(t.easy);
            } else {
              result = std::unexpected(t.failure(code));
            }
            deliver(work, std::move(handler), std::move(result));
          };
          enqueue(std::move(t));
        },
        asio::use_awaitable, std::move(transfer));
  }

  awaitable<ClientResult<OpenResponse>> open(ClientRequest request) override {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->pipe = std::make_shared<PipeState>();
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                            void(ClientResult<OpenResponse>)>(
        [this](auto handler, std::unique_ptr<Transfer> t) {
          auto work = tracked(handler);
          t->on_open = [handler = std::move(handler), work = std::move(work),
                        client = weak_from_this()](Transfer* transfer, CURLcode code) mutable {
            Transfer& t = *transfer;
            ClientResult<OpenResponse> result;
            if (code == CURLE_OK) {
              curl_off_t length = -1;
              curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
              result =
                  OpenResponse{response_status(t.easy), t.headers,
                               std::make_shared<PipeReader>(
                                   t.pipe, client,
                                   length >= 0 ? std::optional(static_cast<std::uint64_t>(length))
                                               : std::nullopt)};
            } else {
              result = std::unexpected(t.failure(code));
            }
            deliver(work, std::move(handler), std::move(result));
          };
          t->finish = [](Transfer* t, CURLcode code) {
            if (t->on_open) std::exchange(t->on_open, nullptr)(t, code);
            PipeState& p = *t->pipe;
            std::move_only_function<void()> waiter;
            {
              std::lock_guard lock(p.mutex);
              p.done = true;
              p.easy = nullptr;
              if (code != CURLE_OK) p.failure = t->failure(code);
              waiter = std::move(p.waiter);
            }
            if (waiter) waiter();
          };
          enqueue(std::move(t));
        },
        asio::use_awaitable, std::move(transfer));
  }

  // From any thread: the source of `upload` gave more bytes, its end, or broke off.
  void resume(std::shared_ptr<UploadPipe> upload) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      upload_resumes_.push_back(std::move(upload));
    }
    curl_multi_wakeup(multi_);
  }

  // From any thread: the reader of `pipe` emptied it, or left.
  void resume(std::shared_ptr<PipeState> pipe) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      resumes_.push_back(std::move(pipe));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  template <class Handler>
  static auto tracked(const Handler& handler) {
    return asio::prefer(asio::get_associated_executor(handler),
                        asio::execution::outstanding_work.tracked);
  }

  // Resumes the waiting coroutine with the result on its own executor, never on curl's thread.
  template <class Work, class Handler, class Result>
  static void deliver(Work& work, Handler handler, Result result) {
    asio::post(work, [handler = std::move(handler), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
  }

  // The answer of a transfer that kept its body, or its failure.
  static ClientResult<ClientResponse> whole_answer(Transfer& t, CURLcode code) {
    if (code != CURLE_OK) return std::unexpected(t.failure(code));
    return ClientResponse{response_status(t.easy), std::move(t.headers), std::move(t.body)};
  }

  awaitable<ClientResult<ClientResponse>> send_once(ClientRequest request, bool follow) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->follow = follow;
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                            void(ClientResult<ClientResponse>)>(
        [this](auto handler, std::unique_ptr<Transfer> t) {
          auto work = tracked(handler);
          t->finish = [handler = std::move(handler), work = std::move(work)](
                          Transfer* transfer, CURLcode code) mutable {
            Transfer& t = *transfer;
            auto result = whole_answer(t, code);
            deliver(work, std::move(handler), std::move(result));
          };
          enqueue(std::move(t));
        },
        asio::use_awaitable, std::move(transfer));
  }

  // The transfer and the task that feeds it the source's bytes run side by side; both have ended
  // when this returns, so the source is never read after its owner has its answer.
  awaitable<ClientResult<ClientResponse>> send_streaming(ClientRequest request) {
    using namespace asio::experimental::awaitable_operators;
    auto source = std::move(request.upload);
    auto pipe = std::make_shared<UploadPipe>();
    // Bound to the origin of the URL, which a request that follows no redirect never leaves.
    for (auto& h : request.origin_headers) request.headers.push_back(std::move(h));
    request.origin_headers.clear();
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->follow = false;
    transfer->upload = pipe;
    const auto length = source->length();
    auto sent =
        asio::async_initiate<const asio::use_awaitable_t<>&, void(ClientResult<ClientResponse>)>(
            [this, length](auto handler, std::unique_ptr<Transfer> t) {
              auto work = tracked(handler);
              t->finish = [handler = std::move(handler), work = std::move(work)](
                              Transfer* transfer, CURLcode code) mutable {
                Transfer& t = *transfer;
                auto result = whole_answer(t, code);
                UploadPipe& p = *t.upload;
                std::move_only_function<void()> waiter;
                {
                  std::lock_guard lock(p.mutex);
                  p.finished = true;
                  p.easy = nullptr;
                  waiter = std::move(p.waiter);
                }
                if (waiter) waiter();
                deliver(work, std::move(handler), std::move(result));
              };
              t->upload_length = length;
              enqueue(std::move(t));
            },
            asio::use_awaitable, std::move(transfer));
    co_return co_await (feed(pipe, *source) && std::move(sent));
  }

  // Reads the source into the pipe until its end, a failure, or the end of the transfer.
  awaitable<void> feed(std::shared_ptr<UploadPipe> pipe, BodyStream& source) {
    for (;;) {
      co_await room(*pipe);
      {
        std::lock_guard lock(pipe->mutex);
        if (pipe->finished) co_return;
      }
      auto piece = co_await source.next();
      bool resume = false;
      {
        std::lock_guard lock(pipe->mutex);
        if (pipe->finished) co_return;
        if (!piece) {
          pipe->failed = true;
        } else if (piece->empty()) {
          pipe->ended = true;
        } else {
          if (pipe->taken > 0) {
            pipe->bytes.erase(0, pipe->taken);
            pipe->taken = 0;
          }
          pipe->bytes.append(*piece);
        }
        resume = std::exchange(pipe->paused, false);
      }
      if (resume) this->resume(pipe);
      if (!piece || piece->empty()) co_return;
    }
  }

  static awaitable<void> room(UploadPipe& pipe) {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&pipe](auto handler) {
          auto work = tracked(handler);
          std::unique_lock lock(pipe.mutex);
          if (pipe.unsent() < kUploadAhead || pipe.finished) {
            lock.unlock();
            asio::post(work, std::move(handler));
            return;
          }
          pipe.waiter = [handler = std::move(handler), work = std::move(work)]() mutable {
            asio::post(work, std::move(handler));
          };
        },
        asio::use_awaitable);
  }

  // curl sends every header of its own across a redirect to another origin (all but
  // authorization), so a request with headers bound to its origin follows its redirects here and
  // leaves those headers, and authorization, behind wherever the origin changes.
  awaitable<ClientResult<ClientResponse>> send_following(ClientRequest request) {
    const auto home = origin_of(request.url);
    Headers bound = std::move(request.origin_headers);
    request.origin_headers.clear();
    // The copies made here may hold the session token, the trust value or a password.
    struct Wipe {
      ClientRequest& request;
      Headers& bound;
      ~Wipe() {
        for (auto& h : bound) wipe(h.value);
        for (auto& h : request.headers) wipe(h.value);
        wipe(request.body);
      }
    } wiped{request, bound};
    std::erase_if(request.headers, [&](Header& h) {
      if (!text::iequals(h.name, "authorization")) return false;
      bound.push_back(std::move(h));
      return true;
    });
    for (long hops = 0;; ++hops) {
      ClientRequest attempt = request;
      if (home && origin_of(request.url) == home)
        attempt.headers.insert(attempt.headers.end(), bound.begin(), bound.end());
      auto answer = co_await send_once(std::move(attempt), false);
      if (!answer || !is_followed_redirect(answer->status)) co_return answer;
      const auto location = find_header(answer->headers, "location");
      if (!location) co_return answer;
      if (hops >= settings_.max_redirects)
        co_return std::unexpected(
            ClientFailure{ClientFailure::Kind::send, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)});
      auto target = resolve(request.url, *location);
      if (!target ||
          !(text::istarts_with(*target, "http://") || text::istarts_with(*target, "https://")))
        co_return std::unexpected(ClientFailure{ClientFailure::Kind::send,
                                                curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)});
      // As curl does: 303 asks for the new place with GET, and so do 301 and 302 after a POST.
      const bool to_get =
          (answer->status == 303 && request.method != "HEAD") ||
          ((answer->status == 301 || answer->status == 302) && request.method == "POST");
      if (to_get) {
        request.method = "GET";
        request.body.clear();
      }
      request.url = std::move(*target);
    }
  }

  void enqueue(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        incoming_.push_back(std::move(t));
        t = nullptr;
      }
    }
    if (t) {
      t->finish(t.get(), CURLE_ABORTED_BY_CALLBACK);
      return;
    }
    curl_multi_wakeup(multi_);
  }
  // Sets the transfer up on a new easy handle; a request curl cannot send fails here.
  CURLcode prepare(Transfer& t) {
    const ClientRequest& r = t.request;
    if (!is_token(r.method)) return CURLE_BAD_FUNCTION_ARGUMENT;
    t.easy = curl_easy_init();
    if (t.easy == nullptr) return CURLE_OUT_OF_MEMORY;
    CURL* e = t.easy;

    bool has_accept = false, has_type = false;
    for (const auto& h : r.headers) {
      if (!is_token(h.name) || !is_safe_value(h.value)) return CURLE_BAD_FUNCTION_ARGUMENT;
      has_accept = has_accept || text::iequals(h.name, "accept");
      has_type = has_type || text::iequals(h.name, "content-type");
      // "name;" is curl's spelling of a header with an empty value ("name:" would remove it).
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      curl_slist* next = curl_slist_append(t.header_list, line.c_str());
      explicit_bzero(const_cast<char*>(line.data()), line.size());
      if (next == nullptr) return CURLE_OUT_OF_MEMORY;
      t.header_list = next;
    }
    // Left to curl, a body would go out as a form and large ones would wait for a 100 reply.
    std::vector<const char*> defaults{"Expect:"};
    if (!has_accept) defaults.push_back("accept: */*");
    if (!has_type) defaults.push_back("Content-Type:");
    for (const char* line : defaults) {
      curl_slist* next = curl_slist_append(t.header_list, line);
      if (next == nullptr) return CURLE_OUT_OF_MEMORY;
      t.header_list = next;
    }

    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.follow ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, settings_.max_redirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<int64_t>(1, r.timeout.count())));
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    if (http_proxy_ && text::istarts_with(r.url, "http:"))
      curl_easy_setopt(e, CURLOPT_PROXY, http_proxy_->c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    if (r.receive_buffer > 0) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, r.receive_buffer);

    const bool has_body = !r.body.empty();
    if (t.upload) {
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);
      if (t.upload_length)
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*t.upload_length));
      if (r.method != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (r.method == "HEAD" && !has_body) {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET" && !has_body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      // An empty POST, PUT or PATCH still says "Content-Length: 0", which some servers require.
      if (has_body || r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      }
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK) return CURLE_URL_MALFORMAT;
    return CURLE_OK;
  }

  void run() {
    std::vector<std::unique_ptr<Transfer>> arrived;
    std::vector<std::shared_ptr<PipeState>> resumes;
    std::vector<std::shared_ptr<UploadPipe>> upload_resumes;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        arrived.swap(incoming_);
        resumes.swap(resumes_);
        upload_resumes.swap(upload_resumes_);
      }
      for (auto& t : arrived) {
        if (const CURLcode code = prepare(*t); code != CURLE_OK) {
          t->finish(t.get(), code);
          continue;
        }
        if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
          t->finish(t.get(), CURLE_FAILED_INIT);
          continue;
        }
        if (t->pipe) t->pipe->easy = t->easy;
        if (t->upload) t->upload->easy = t->easy;
        active_.emplace(t->easy, std::move(t));
      }
      arrived.clear();
      for (const auto& pipe : resumes) resume_pipe(*pipe);
      resumes.clear();
      for (const auto& upload : upload_resumes) resume_upload(*upload);
      upload_resumes.clear();

      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        const auto it = active_.find(message->easy_handle);
        if (it == active_.end()) continue;
        const CURLcode code = message->data.result;
        std::unique_ptr<Transfer> t = std::move(it->second);
        active_.erase(it);
        curl_multi_remove_handle(multi_, t->easy);
        t->finish(t.get(), code);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  // The source of a paused upload gave more: curl asks for it again (or learns it broke off).
  void resume_upload(UploadPipe& upload) {
    if (upload.easy != nullptr) curl_easy_pause(upload.easy, CURLPAUSE_CONT);
  }

  // A reader took the bytes of a paused transfer, or went away: resume it, or end it at once.
  void resume_pipe(PipeState& pipe) {
    CURL* easy = pipe.easy;
    if (easy == nullptr) return;  // ended already
    bool abandoned = false;
    {
      std::lock_guard lock(pipe.mutex);
      abandoned = pipe.abandoned;
    }
    if (!abandoned) {
      curl_easy_pause(easy, CURLPAUSE_CONT);  // may deliver the held bytes right here
      return;
    }
    const auto it = active_.find(easy);
    if (it == active_.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    t->finish(t.get(), CURLE_ABORTED_BY_CALLBACK);
  }

  const ClientSettings settings_;
  const std::optional<std::string> http_proxy_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;  // guards incoming_, resumes_, upload_resumes_ and stopping_
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::vector<std::shared_ptr<PipeState>> resumes_;
  std::vector<std::shared_ptr<UploadPipe>> upload_resumes_;
  bool stopping_ = false;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;  // transfer thread only
};

PipeReader::~PipeReader() {
  {
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
    state_->waiter = nullptr;
    if (state_->done) return;
  }
  if (auto client = client_.lock()) client->resume(state_);
}

awaitable<void> PipeReader::arrival() {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this](auto handler) {
        auto work = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
        std::unique_lock lock(state_->mutex);
        if (!state_->filling.empty() || state_->done) {
          lock.unlock();
          asio::post(work, std::move(handler));
          return;
        }
        state_->waiter = [handler = std::move(handler), work = std::move(work)]() mutable {
          asio::post(work, std::move(handler));
        };
      },
      asio::use_awaitable);
}

awaitable<Result<std::string_view>> PipeReader::next() {
  co_await arrival();
  bool resume = false;
  std::optional<ClientFailure> failure;
  {
    std::lock_guard lock(state_->mutex);
    reading_.clear();
    std::swap(reading_, state_->filling);
    resume = std::exchange(state_->paused, false);
    if (reading_.empty()) failure = state_->failure;
  }
  if (resume)
    if (auto client = client_.lock()) client->resume(state_);
  if (failure) co_return fail("the answer broke off: " + failure->message);
  co_return std::string_view(reading_);
}

}  // namespace

namespace {

class Buffered final : public BodyStream {
 public:
  explicit Buffered(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<std::uint64_t> length() const override { return bytes_.size(); }
  awaitable<Result<std::string_view>> next() override {
    co_return std::exchange(left_, std::string_view{});
  }

 private:
  std::string bytes_;
  std::string_view left_ = bytes_;
};

}  // namespace

awaitable<ClientResult<OpenResponse>> HttpClient::open(ClientRequest request) {
  auto answer = co_await send(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return OpenResponse{answer->status, std::move(answer->headers),
                         std::make_shared<Buffered>(std::move(answer->body))};
}

std::string user_agent(std::string_view version) {
  return "Slatebook/" + std::string(version) + " (" + std::string(kOsFamily) + ")";
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(ClientSettings settings) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail("cannot start libcurl");
  if (settings.user_agent.empty()) settings.user_agent = user_agent(FQ_BUILD_VERSION);
  auto client = std::make_shared<CurlClient>(std::move(settings));
  FQ_TRY(client->start());
  return client;
}

}  // namespace fq::net
