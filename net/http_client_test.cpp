/*
 * Drives the HTTP client against fake servers and checks both sides: the result the caller gets
 * and the request the server recorded. A handler set on the upstream decides its replies, a
 * coroutine of the client is started on the runtime, and the test thread blocks on its future. The
 * tests cover redirects, failures, streaming in both directions, headers bound to an origin, the
 * proxy variable and concurrent use. Many of them read the last recorded request, so the answer
 * must be awaited before the record is looked at.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "net/body_stream.hpp"
#include "net/testing/fake_upstream.hpp"

namespace fq::net {
namespace {

using namespace std::chrono_literals;
using testing::FakeUpstream;
using testing::Received;
using testing::Reply;

// Members are destroyed in reverse order: this reference to the client goes first, then the
// upstream, and the runtime that resumes the coroutines last. Keep the declaration order for that
// reason.
class Client : public ::testing::Test {
 protected:
  // Starts the coroutine on the runtime and blocks the calling thread until it ends; an exception
  // thrown inside comes out of get(). Call it from the test thread only: on the single runtime
  // thread it would wait for work that only that thread could do.
  template <class T>
  T run(awaitable<T> task) {
    return boost::asio::co_spawn(runtime_.executor(), std::move(task), boost::asio::use_future)
        .get();
  }
  ClientResult<ClientResponse> send(ClientRequest request) {
    return run(client_->send(std::move(request)));
  }
  // The path is appended to the upstream's address as it stands, so it needs its leading slash.
  // Method and time limit keep their defaults, GET and 60 seconds, unless the test changes them.
  ClientRequest get(std::string path) {
    ClientRequest r;
    r.url = upstream_.url() + path;
    return r;
  }

  Runtime runtime_{1, 1};
  FakeUpstream upstream_;
  // The made-up version lets a test tell a user agent passed in the settings from the default one
  // of the build.
  std::shared_ptr<HttpClient> client_ =
      HttpClient::create({.user_agent = user_agent("9.8.7"), .connect_timeout = 2s}).value();
};

// Keeps order and duplicates, so a comparison with a list also catches a header that was added,
// repeated or moved.
std::vector<std::string> names(const Headers& headers) {
  std::vector<std::string> out;
  for (const auto& h : headers) out.push_back(h.name);
  return out;
}

// The expected text names linux, so this and the user agent check in the next test hold only for a
// build on that system.
TEST(UserAgent, NamesProductVersionAndSystem) {
  EXPECT_EQ(user_agent("0.1.12"), "Slatebook/0.1.12 (linux)");
}

TEST_F(Client, SendsTheRequestAsGivenWithItsOwnDefaults) {
  upstream_.set_handler([](const Received&) {
    return testing::answer(201, {{"Set-Cookie", "a=1"}, {"X-Two", "1"}, {"X-Two", "2"}}, "made");
  });
  // The query holds an escaped slash, which must reach the service still escaped: decoding or
  // encoding it again would change the target.
  ClientRequest r = get("/api/notes?since=5&x=%2F");
  r.method = "POST";
  r.headers = {{"x-mfa-trust", "t"}};
  r.body = std::string(2 * 1024 * 1024, 'b');  // large enough that curl would ask for a 100
  const auto answer = send(r);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, "made");
  // The lookup ignores case and gives the first of several equal names: X-Two was sent as 1 and
  // then 2, so 1 is expected.
  EXPECT_EQ(find_header(answer->headers, "x-two"), "1");
  // Three headers come from the handler and the fourth is the content-length that the upstream
  // adds.
  EXPECT_EQ(answer->headers.size(), 4u);  // all of them, duplicates and content-length included

  const auto got = upstream_.received().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/api/notes?since=5&x=%2F");
  EXPECT_EQ(got.body.size(), r.body.size());
  EXPECT_EQ(find_header(got.headers, "user-agent"), "Slatebook/9.8.7 (linux)");
  EXPECT_EQ(find_header(got.headers, "accept"), "*/*");
  EXPECT_EQ(find_header(got.headers, "x-mfa-trust"), "t");
  // No form type of curl's own, no 100-continue wait, no cookie engine, no compression asked.
  for (const char* absent : {"content-type", "expect", "cookie", "accept-encoding"})
    EXPECT_FALSE(find_header(got.headers, absent)) << absent;
}

// An empty body gives a content-length of 0 for POST and PUT-like uploads must state theirs, while
// GET, HEAD, DELETE and PROPFIND without a body carry no such header. DELETE appears twice to show
// that the body decides there, not the method alone.
TEST_F(Client, MethodsAndBodies) {
  const struct {
    const char* method;
    const char* body;
    const char* content_length;  // nullptr: no header
  } cases[] = {
      {"GET", "", nullptr}, {"HEAD", "", nullptr},     {"DELETE", "", nullptr},
      {"POST", "", "0"},    {"PUT", "abc", "3"},       {"PATCH", "ab", "2"},
      {"DELETE", "x", "1"}, {"PROPFIND", "", nullptr},
  };
  for (const auto& c : cases) {
    ClientRequest r = get("/m");
    r.method = c.method;
    r.body = c.body;
    r.headers = {{"accept", "application/json"}, {"content-type", "text/plain"}};
    ASSERT_TRUE(send(r)) << c.method;
    const auto got = upstream_.received().back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.body, c.body) << c.method;
    // Presence is compared first, so a missing or an unwanted header is reported by itself; the
    // value is read only when both sides have one.
    const auto length = find_header(got.headers, "content-length");
    EXPECT_EQ(length.has_value(), c.content_length != nullptr) << c.method;
    if (length && c.content_length) {
      EXPECT_EQ(*length, c.content_length) << c.method;
    }
    EXPECT_EQ(find_header(got.headers, "accept"), "application/json");
    // The caller's accept must replace the client's default, not travel next to it.
    EXPECT_EQ(std::ranges::count(names(got.headers), std::string("accept")), 1);
  }
}

TEST_F(Client, FollowsRedirectsUpToTenAndShowsOnlyTheLastAnswer) {
  upstream_.set_handler([](const Received& r) {
    // The number after the last slash counts the redirects still to come: /hop/10 leads to /hop/9
    // and so on to /hop/0, which answers 200. That is ten redirects and eleven requests.
    const int hop = std::stoi(r.target.substr(r.target.rfind('/') + 1));
    if (r.target.starts_with("/hop/") && hop > 0)
      return testing::answer(
          302, {{"Location", "/hop/" + std::to_string(hop - 1)}, {"Set-Cookie", "s"}}, "moved");
    return testing::answer(200, {{"etag", "\"e\""}}, "arrived");
  });
  const auto ten = send(get("/hop/10"));
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");
  // The exact list shows that the location and set-cookie headers of the redirects did not leak
  // into the final answer.
  EXPECT_EQ(names(ten->headers), (std::vector<std::string>{"etag", "content-length"}));
  EXPECT_FALSE(find_header(upstream_.received().back().headers, "cookie"));

  // One redirect more than the default limit of ten. Although the service did answer each hop, no
  // final answer was obtained, so this counts as a send failure.
  const auto eleven = send(get("/hop/11"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind, ClientFailure::Kind::send);
}

TEST_F(Client, ReusesItsConnection) {
  // The requests run one after another, so the connection is idle again when the next one starts
  // and can be taken up; requests running at once could need more than one.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send(get("/again")));
  EXPECT_EQ(upstream_.connections(), 1u);
}

TEST_F(Client, FailuresTellWhetherAnAnswerHadBegun) {
  // A port that was just free: nothing listens there.
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port; its number is read before the acceptor is closed.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  const std::string refused = "http://127.0.0.1:" + std::to_string(probe.local_endpoint().port());
  probe.close();

  // Promises 100 bytes and delivers 10, so the client knows the body is incomplete whether the
  // connection closes or merely falls silent.
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n0123456789";
  const struct {
    const char* name;
    std::string url;
    Headers headers;
    Reply reply;
    ClientFailure::Kind kind;
  } cases[] = {
      {"refused", refused + "/x", {}, {}, ClientFailure::Kind::send},
      {"no scheme", "/api/notes", {}, {}, ClientFailure::Kind::send},
      {"other scheme", "file:///etc/passwd", {}, {}, ClientFailure::Kind::send},
      {"line break in a header", "", {{"x-a", "1\r\nx-b: 2"}}, {}, ClientFailure::Kind::send},
      {"bad header name", "", {{"x a", "1"}}, {}, ClientFailure::Kind::send},
      {"stalls before the status", "", {}, {.stall = true}, ClientFailure::Kind::send},
      {"body broken off", "", {}, {.bytes = head, .close = true}, ClientFailure::Kind::body},
      {"stalls in the body", "", {}, {.bytes = head, .stall = true}, ClientFailure::Kind::body},
  };
  for (const auto& c : cases) {
    upstream_.set_handler([&](const Received&) { return c.reply; });
    ClientRequest r = get("/x");
    // Cases with an empty url go to the upstream; the others replace the address and never reach
    // it.
    if (!c.url.empty()) r.url = c.url;
    r.headers = c.headers;
    // Ends the two stalling cases. The bound of 5 seconds below is far looser, so a slow machine
    // passes while a client that ignores the limit for long does not.
    r.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const auto answer = send(r);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().kind, c.kind) << c.name << ": " << answer.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
  }
}

// Takes its arguments by value because it is spawned and outlives the statement that starts it:
// the coroutine frame then owns the request and shares the client and the flag. The flag is set
// whatever the outcome of the send.
awaitable<void> send_then_flag(std::shared_ptr<HttpClient> client, ClientRequest request,
                               std::shared_ptr<std::atomic<bool>> done) {
  co_await client->send(std::move(request));
  *done = true;
}

TEST_F(Client, AStalledTransferHoldsUpNoOther) {
  upstream_.set_handler([](const Received& r) {
    if (r.target == "/stall") return Reply{.stall = true};
    return testing::answer(200, {}, "quick");
  });
  auto stalled_done = std::make_shared<std::atomic<bool>>(false);
  ClientRequest stall = get("/stall");
  // Must be clearly longer than the five quick requests take together, since the flag is expected
  // to be still unset after them.
  stall.timeout = 3s;
  runtime_.spawn(send_then_flag(client_, stall, stalled_done));
  // The runtime has one thread: the quick request can only finish if nothing waits on it.
  for (int i = 0; i < 5; ++i) {
    const auto answer = send(get("/quick"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "quick");
  }
  EXPECT_FALSE(*stalled_done);
  // The held transfer ends with its time limit before the runtime that awaits it goes away.
  while (!*stalled_done) std::this_thread::sleep_for(10ms);
}

TEST_F(Client, StreamsHeadThenChunks) {
  const std::string big(300000, 'z');
  upstream_.set_handler([&](const Received& r) {
    if (r.target == "/moved") return testing::answer(301, {{"location", "/big"}});
    return testing::answer(200, {{"content-type", "application/pdf"}}, big);
  });
  int heads = 0;
  std::string got;
  // The callbacks run on the transfer thread but write plain locals of the test. This works
  // because they have all returned before run() does, and the test thread reads the locals only
  // afterwards. A single head with status 200 also shows that the 301 is not reported to the sink.
  ClientSink sink{[&](int status, const Headers& h) {
                    ++heads;
                    EXPECT_EQ(status, 200);
                    EXPECT_EQ(find_header(h, "content-type"), "application/pdf");
                    return true;
                  },
                  [&](std::string_view chunk) {
                    EXPECT_EQ(heads, 1);
                    got += chunk;
                    return true;
                  }};
  const auto status = run(client_->stream(get("/moved"), sink));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 200);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(got, big);

  // Refusing stops the transfer as a body failure: the answer had begun.
  const auto refused_head =
      run(client_->stream(get("/big"), {[](int, const Headers&) { return false; }, {}}));
  // The second callback was left empty here: a refused head ends the transfer before any chunk
  // could be handed to it.
  ASSERT_FALSE(refused_head);
  EXPECT_EQ(refused_head.error().kind, ClientFailure::Kind::body);
  const auto refused_data =
      run(client_->stream(get("/big"), {[](int, const Headers&) { return true; },
                                        [](std::string_view) { return false; }}));
  ASSERT_FALSE(refused_data);
  EXPECT_EQ(refused_data.error().kind, ClientFailure::Kind::body);
}

TEST_F(Client, OpensAnAnswerAndReadsItsBodyAsItComes) {
  // Three MiB is more than the client lets pile up unread, so the transfer has to pause and resume
  // while this body is read.
  const std::string big(3 << 20, 'q');
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n0123456789";
  upstream_.set_handler([&](const Received& r) {
    if (r.target == "/moved") return testing::answer(302, {{"location", "/big"}});
    if (r.target == "/broken") return Reply{.bytes = head, .close = true};
    if (r.target == "/stall") return Reply{.stall = true};
    return testing::answer(200, {{"content-type", "video/mp4"}}, big);
  });
  auto opened = run(client_->open(get("/moved")));
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->status, 200);
  EXPECT_EQ(find_header(opened->headers, "content-type"), "video/mp4");
  EXPECT_EQ(opened->body->length(), big.size());
  std::string got;
  size_t largest = 0;
  // An empty piece marks the end of the body. Each piece is copied into the result before the next
  // is asked for, since a stream may reuse the buffer behind its view.
  for (;;) {
    auto piece = run(opened->body->next());
    ASSERT_TRUE(piece) << piece.error().message;
    if (piece->empty()) break;
    largest = std::max(largest, piece->size());
    got += *piece;
  }
  EXPECT_TRUE(got == big);
  EXPECT_LE(largest, size_t{2} << 20);  // the reader never holds the whole body at once

  // A body that breaks off is a failure of the stream, never a short body.
  auto broken = run(client_->open(get("/broken")));
  // Opening succeeds because the head arrived whole; the missing 90 bytes show only when the body
  // is read.
  ASSERT_TRUE(broken);
  Result<std::string> rest = run(read_whole(*broken->body));
  ASSERT_FALSE(rest);

  // No answer at all: the open itself fails, as a send would.
  ClientRequest stall = get("/stall");
  stall.timeout = 300ms;
  const auto stalled = run(client_->open(stall));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, ClientFailure::Kind::send);
}

// A reader that stops reading holds the service back instead of filling memory; one that goes
// away ends the transfer, and the client goes on serving others.
TEST_F(Client, AnUnreadBodyWaitsAndALeftOneEnds) {
  const std::string big(32 << 20, 'w');
  upstream_.set_handler([&](const Received& r) {
    if (r.target == "/quick") return testing::answer(200, {}, "quick");
    return testing::answer(200, {}, big);
  });
  auto opened = run(client_->open(get("/big")));
  ASSERT_TRUE(opened);
  // Reading one piece proves that the body is flowing before the reader falls silent.
  ASSERT_EQ(run(opened->body->next())->size() > 0, true);
  std::this_thread::sleep_for(200ms);  // the transfer fills its pipe and pauses
  EXPECT_TRUE(run(client_->send(get("/quick"))));
  // Drops the reference while most of the 32 MiB is still unread, which ends the transfer. The
  // requests after it show that the client survived this.
  opened->body.reset();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send(get("/quick"))->body, "quick");
}

// A request body made piece by piece as the client asks for it, counting what it gave.
class MadeBody final : public BodyStream {
 public:
  // The break is tested before a piece is made, so it falls on the first piece boundary at or
  // after break_at. The default is never reached and means no break.
  MadeBody(size_t size, bool announced, size_t break_at = SIZE_MAX)
      : size_(size), announced_(announced), break_at_(break_at) {}
  std::optional<std::uint64_t> length() const override {
    return announced_ ? std::optional<std::uint64_t>(size_) : std::nullopt;
  }
  // Gives at most 64 KiB at a time; 100000 bytes come as 65536, then 34464, then an empty view
  // that marks the end. The view points into piece_ and holds only until the next call.
  awaitable<Result<std::string_view>> next() override {
    if (given_ >= break_at_) co_return fail("the sender went away");
    const size_t n = std::min<size_t>(64 << 10, size_ - given_);
    piece_.resize(n);
    // The letter depends on the position in the whole body. As 65536 is no multiple of 26, the
    // second piece starts with 'q' rather than 'a', so a lost, repeated or swapped piece changes
    // the result.
    for (size_t i = 0; i < n; ++i) piece_[i] = static_cast<char>('a' + (given_ + i) % 26);
    given_ += n;
    co_return std::string_view(piece_);
  }
  // Computes the same pattern from the size alone, so it can be called after the stream has been
  // used up.
  std::string whole() const {
    std::string out(size_, '\0');
    for (size_t i = 0; i < size_; ++i) out[i] = static_cast<char>('a' + i % 26);
    return out;
  }
  // Counts bytes handed out, not bytes that reached the service. Atomic because the stream is read
  // on another thread than the test that looks at the count.
  std::atomic<size_t> given_ = 0;

 private:
  size_t size_;
  bool announced_;
  size_t break_at_;
  std::string piece_;
};

TEST_F(Client, SendsAStreamedBodyWithOrWithoutItsLength) {
  upstream_.set_handler([](const Received&) { return testing::answer(201, {}, "kept"); });
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with length" : "chunked");
    // Makes 80 full pieces and a last one of 123 bytes, so a short final piece is covered too.
    const size_t size = (5 << 20) + 123;
    // Made anew for each round, as a stream can be read only once. The test keeps its own
    // reference to compare the content after the request has been moved away.
    auto body = std::make_shared<MadeBody>(size, announced);
    ClientRequest r = get("/files/upload/1?t=x");
    r.method = announced ? "PUT" : "POST";
    r.headers = {{"content-type", "application/pdf"}};
    r.upload = body;
    const auto answer = send(std::move(r));
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, "kept");
    const auto got = upstream_.received().back();
    EXPECT_EQ(got.method, announced ? "PUT" : "POST");
    // The body's end must be told in exactly one way: by a content-length when the size is
    // announced, otherwise by chunked transfer encoding.
    EXPECT_EQ(find_header(got.headers, "content-length").has_value(), announced);
    EXPECT_EQ(find_header(got.headers, "transfer-encoding").has_value(), !announced);
    EXPECT_FALSE(find_header(got.headers, "expect"));
    EXPECT_TRUE(got.body == body->whole());
  }
}

// A sender that breaks off never gives the service a body it could take for whole, and a
// redirect is not followed, since the body cannot be sent again.
TEST_F(Client, AStreamedBodyThatBreaksOffFailsAndIsNotResent) {
  upstream_.set_handler([](const Received& r) {
    if (r.target == "/moved") return testing::answer(307, {{"location", "/elsewhere"}});
    return testing::answer(200, {}, "ok");
  });
  ClientRequest broken = get("/files/upload/1");
  broken.method = "PUT";
  // Announces 4 MiB but fails after 1 MiB, that is after 16 pieces, so the service is left with
  // less than the length it was promised.
  broken.upload = std::make_shared<MadeBody>(4 << 20, true, 1 << 20);
  EXPECT_FALSE(send(std::move(broken)));

  ClientRequest moved = get("/moved");
  moved.method = "PUT";
  moved.upload = std::make_shared<MadeBody>(100000, true);
  const auto answer = send(std::move(moved));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 307);
  for (const auto& r : upstream_.received()) EXPECT_NE(r.target, "/elsewhere");
}

// A service that takes nothing holds the sender back: the body is read only as far as the
// client's small buffer and the sockets' allow, never whole.
TEST_F(Client, AStreamedBodyIsReadOnlyAsFastAsTheServiceTakesIt) {
  // A bare acceptor stands in for the fake upstream because this peer must accept the connection
  // and then leave the body unread. Its calls block, so the io_context never has to run.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::thread server([&] {
    auto socket = acceptor.accept();
    std::this_thread::sleep_for(1500ms);  // reads nothing meanwhile
    socket.close();
  });
  const size_t size = 256 << 20;
  auto body = std::make_shared<MadeBody>(size, true);
  ClientRequest r;
  r.method = "PUT";
  r.url = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/files/x";
  r.upload = body;
  // The peer closes without answering, which ends the send. The check must not return early: the
  // server thread uses locals by reference, and destroying it before the join would end the
  // process.
  EXPECT_FALSE(send(std::move(r)));
  server.join();
  // The bound leaves generous room for socket buffers, whose size depends on the system, yet is
  // less than a fifth of the 256 MiB body.
  EXPECT_LT(body->given_.load(), size_t{48} << 20);
}

TEST_F(Client, HeadersBoundToTheOriginStayThere) {
  // A second server running at the same time listens at another address, which makes it a
  // different origin although the scheme is the same.
  FakeUpstream elsewhere([](const Received&) { return testing::answer(200, {}, "there"); });
  upstream_.set_handler([&](const Received& r) {
    if (r.target == "/away") return testing::answer(307, {{"location", elsewhere.url() + "/in"}});
    if (r.target == "/see-other") return testing::answer(303, {{"location", "/here"}});
    if (r.target == "/loop") return testing::answer(302, {{"location", "/loop"}});
    return testing::answer(200, {}, "here");
  });
  const auto request = [&](const std::string& path) {
    ClientRequest r = get(path);
    r.method = "POST";
    r.body = R"({"password":"p"})";
    r.headers = {{"authorization", "Bearer tok"}, {"content-type", "application/json"}};
    r.origin_headers = {{"x-mfa-trust", "trust"}};
    return r;
  };

  const auto away = send(request("/away"));
  ASSERT_TRUE(away) << away.error().message;
  EXPECT_EQ(away->body, "there");
  // The followed request went to the other server, so the last one recorded here is still the
  // first hop, which must carry both headers.
  const auto first = upstream_.received().back();
  EXPECT_EQ(find_header(first.headers, "x-mfa-trust"), "trust");
  EXPECT_EQ(find_header(first.headers, "authorization"), "Bearer tok");
  const auto there = elsewhere.received().at(0);
  EXPECT_EQ(there.method, "POST");  // 307 keeps the method and the body
  EXPECT_EQ(there.body, R"({"password":"p"})");
  EXPECT_FALSE(find_header(there.headers, "x-mfa-trust"));
  EXPECT_FALSE(find_header(there.headers, "authorization"));

  const auto here = send(request("/see-other"));
  ASSERT_TRUE(here);
  EXPECT_EQ(here->body, "here");
  // A 303 turns the POST into a GET without a body. The target is on the same origin, so the bound
  // header goes along.
  const auto same = upstream_.received().back();
  EXPECT_EQ(same.method, "GET");
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(find_header(same.headers, "x-mfa-trust"), "trust");

  // The redirect points to itself, so only the redirect limit ends it.
  const auto loop = send(request("/loop"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().kind, ClientFailure::Kind::send);
}

TEST(ClientProxy, HonoursTheUpperCaseProxyVariable) {
  FakeUpstream proxy;
  Runtime runtime{1, 1};
  ::unsetenv("http_proxy");
  ::setenv("HTTP_PROXY", proxy.url().c_str(), 1);
  ::setenv("NO_PROXY", "", 1);
  // The variable is set just before this call and removed right after it, so the client must take
  // the proxy setting when it is created, not when it sends.
  auto client = HttpClient::create().value();
  ::unsetenv("HTTP_PROXY");
  ClientRequest r;
  // Names under .invalid never resolve, so an answer can only have come through the proxy.
  r.url = "http://service.invalid/api/notes";
  const auto answer =
      boost::asio::co_spawn(runtime.executor(), client->send(r), boost::asio::use_future).get();
  ASSERT_TRUE(answer) << answer.error().message;
  // A proxy gets the full address as the request target, where a service would see only the path.
  EXPECT_EQ(proxy.received().at(0).target, "http://service.invalid/api/notes");
}

// Requests started from several runtime threads at once, some of them held by the upstream past
// their time limit: each gets its own answer or its own time-out, never another's. The
// thread-sanitizer build runs this to check the hand-over between the runtime and the client.
TEST(ClientThreads, TransfersFromManyThreadsEachGetTheirOwnAnswer) {
  Runtime runtime(4, 1);
  FakeUpstream upstream([](const Received& r) {
    if (r.target.ends_with("/held")) return Reply{.stall = true};
    // Echoes the target, so an answer handed to the wrong request shows in its body.
    return testing::answer(200, {}, r.target);
  });
  auto client = HttpClient::create({.connect_timeout = 2s}).value();
  std::vector<std::future<ClientResult<ClientResponse>>> answers;
  for (int i = 0; i < 64; ++i) {
    ClientRequest request;
    // Holds 0, 9, 18 and so on up to 63: 8 of the 64 requests, mixed among 56 that are answered.
    const bool held = i % 9 == 0;
    request.url = upstream.url() + "/" + std::to_string(i) + (held ? "/held" : "");
    request.timeout = held ? 300ms : 20s;
    // Starts the transfer and keeps its future without waiting, so that the requests overlap; the
    // results are collected only after the last one has been started.
    answers.push_back(boost::asio::co_spawn(runtime.executor(), client->send(std::move(request)),
                                            boost::asio::use_future));
  }
  for (int i = 0; i < 64; ++i) {
    const auto answer = answers[i].get();
    if (i % 9 == 0) {
      EXPECT_FALSE(answer) << i;
    } else {
      ASSERT_TRUE(answer) << i << ": " << answer.error().message;
      EXPECT_EQ(answer->body, "/" + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace fq::net
