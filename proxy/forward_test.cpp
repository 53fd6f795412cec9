/*
 * Runs the request forwarding against a fake upstream and checks both ends: what the page gets
 * back and what the service received. The Forward fixture starts the proxy state with the fake
 * server's URL and short time limits, sends a request through proxy::forward and waits for the
 * answer, and last() then shows the request as it arrived. The token, the trust value and the
 * vault entries are state shared by the requests of one test, so the order of calls inside a test
 * matters. The ForwardRules tests need none of this, since they call the pure functions of the
 * request directly.
 */
#include "proxy/forward.hpp"

#include <gmock/gmock.h>

#include <boost/asio/ip/tcp.hpp>

#include "net/body_stream.hpp"
#include "net/testing/fake_upstream.hpp"
#include "offline/cache.hpp"
#include "offline/sha256.hpp"
#include "proxy/session_store.hpp"
#include "proxy/testing.hpp"

namespace fq::proxy {
namespace {

using namespace std::chrono_literals;
using net::testing::FakeUpstream;
using net::testing::Received;
using net::testing::Reply;

// Spelled out here and not taken from the code under test, so a change of the offline text there
// fails the comparisons below.
constexpr std::string_view kEnglish =
    R"({"error":"offline","message":"No connection to the server"})";
// The Cyrillic text is written as UTF-8 bytes, so the comparison does not depend on how a compiler
// reads this source file.
constexpr std::string_view kRussian =
    "{\"error\":\"offline\",\"message\":\"\xD0\x9D\xD0\xB5\xD1\x82 \xD1\x81\xD0\xB2\xD1\x8F\xD0\xB7"
    "\xD0\xB8 \xD1\x81 \xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBE\xD0\xBC\"}";

// 24 bytes long, so the three pieces of the streamed upload below make 72.
constexpr std::string_view kPiece = "%PDF-1.7 streamed piece\n";

// Gives a URL on which nothing listens. Port 0 lets the system pick a free port, the number is
// read while the acceptor is open, and the acceptor closes on return, so a later connection is
// refused.
std::string refused_url() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return "http://127.0.0.1:" + std::to_string(probe.local_endpoint().port());
}

// The session fixture is a base, so the proxy state and the vault it provides are set up before
// upstream_ and outlive it.
class Forward : public ::testing::Test, protected testing::SessionFixture {
 protected:
  // 300 ms for both limits keeps the stalling cases short. Tests that move much data or run many
  // requests at once must raise the limits themselves.
  void SetUp() override { start(upstream_.url(), {.standard = 300ms, .long_transfer = 300ms}); }

  // Hides proxy::forward inside the fixture, hence the qualified call in its body. It returns once
  // the answer is there, but a streamed body in that answer is still unread.
  net::Answer forward(std::string method, std::string uri, net::Headers headers = {},
                      std::string body = {}) {
    return run(proxy::forward(
        net::Request{std::move(method), std::move(uri), std::move(headers), std::move(body)}));
  }
  // Needs at least one received request, since back() on an empty list is undefined. A request the
  // proxy refused leaves the previous one as the last, so the refusal tests look at received() as
  // a whole instead.
  Received last() const { return upstream_.received().back(); }

  // Answers 200 when a test sets no handler; several tests below rely on that.
  FakeUpstream upstream_;
};

// Only the start of the value counts, after spaces and tabs: "en,ru" is not Russian although it
// lists it. The comparison is case-sensitive, and one byte outside visible ASCII spoils the whole
// value, even after a matching "ru".
TEST(ForwardRules, OfflineLanguage) {
  const struct {
    std::optional<std::string_view> value;
    bool russian;
  } cases[] = {
      {"ru-RU,ru;q=0.9", true},
      {"  ru", true},
      {"\t ru", true},
      {"ru", true},
      {"RU", false},
      {"en,ru", false},
      {"r", false},
      {std::nullopt, false},
      {"ru\x80", false},
      {"\x01ru", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wants_russian(c.value), c.russian) << c.value.value_or("(none)");
  // Checks the literals above rather than the proxy. Both share 32 bytes of JSON around the
  // message: 27 ASCII letters and spaces give 59, while 17 two-byte letters and 3 spaces give 69.
  EXPECT_EQ(kEnglish.size(), 59u);
  EXPECT_EQ(kRussian.size(), 69u);
}

// Both functions decide by the exact shape of the path, so the near misses here differ from a
// match by as little as one character.
TEST(ForwardRules, AttachmentIdAndTimeLimit) {
  // Upper case on purpose: the result must be lower case, so that one file has one id however the
  // page writes it.
  const std::string id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  EXPECT_EQ(attachment_id("GET", "/api/attachments/" + id + "/raw"),
            "0f8fad5b-d9cb-469f-a165-70867728950e");
  // 35 characters instead of 36. The whole path must be 17 + 36 + 4 = 57 long, so this one fails
  // on length before its characters are looked at.
  EXPECT_EQ(attachment_id("GET", "/api/attachments/" + id.substr(1) + "/raw"), std::nullopt);
  // The length is right here, but "g" is neither a hex digit nor a dash.
  EXPECT_EQ(attachment_id("GET", "/api/attachments/g" + id.substr(1) + "/raw"), std::nullopt);
  EXPECT_EQ(attachment_id("POST", "/api/attachments/" + id + "/raw"), std::nullopt);
  EXPECT_EQ(attachment_id("GET", "/api/attachments/" + id + "/rax"), std::nullopt);

  // Two different values, so the result tells which limit was chosen.
  const Limits limits{.standard = 1s, .long_transfer = 5s};
  // The upload path must match exactly, while "/files/" is a prefix that includes its slash. That
  // is why the upload path with a trailing slash and the bare "/files" fall back to the standard
  // limit. The first pair fixes the element type for the braced ones after it.
  for (const auto& [path, limit] : {std::pair{"/api/sync/upload", 5s},
                                    {"/files/a.zip", 5s},
                                    {"/api/sync/upload/", 1s},
                                    {"/api/notes", 1s},
                                    {"/files", 1s}})
    EXPECT_EQ(time_limit(path, limits), limit) << path;
}

TEST_F(Forward, CopiesOnlyTheListedHeadersEachWay) {
  // The headers are sent in another order than the proxy's list and with capitals, and
  // Cache-Control comes twice. The answer must follow the order and spelling of the list and take
  // the first value, "private".
  upstream_.set_handler([](const Received&) {
    return net::testing::answer(200,
                                {{"Last-Modified", "Mon, 14 Dec 2026 05:00:00 GMT"},
                                 {"ETag", "\"v1\""},
                                 {"Cache-Control", "private"},
                                 {"Cache-Control", "max-age=9"},
                                 {"Set-Cookie", "s=1"},
                                 {"Content-Encoding", "identity"},
                                 {"WWW-Authenticate", "Bearer"},
                                 {"Vary", "accept"},
                                 {"Accept-Ranges", "bytes"},
                                 {"Content-Range", "bytes 0-1/2"},
                                 {"Content-Disposition", "inline"},
                                 {"Content-Type", "text/html"},
                                 {"X-Other", "1"}},
                                "<p>");
  });
  // This token must take the place of the Basic authorization that the page sends along.
  session::set_session("tok");
  const auto answer = forward("PUT", "/api/notes/1",
                              {{"Cookie", "c=1"},
                               {"Authorization", "Basic eA=="},
                               {"Origin", "fernquill://x"},
                               {"Referer", "fernquill://x/"},
                               {"X-Mfa-Trust", "page"},
                               {"User-Agent", "page"},
                               {"If-Modified-Since", "a"},
                               {"If-None-Match", "\"e\""},
                               {"Range", "bytes=0-"},
                               {"Accept-Language", "ru"},
                               {"Accept", "text/html"},
                               {"Accept", "*/*"},
                               {"Content-Type", "application/json"}},
                              "{}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "<p>");
  // Comparing the whole list also proves the absence of the cookie, the encoding, the challenge
  // and the other unlisted headers.
  EXPECT_EQ(answer.headers, (net::Headers{{"content-type", "text/html"},
                                          {"content-disposition", "inline"},
                                          {"content-range", "bytes 0-1/2"},
                                          {"accept-ranges", "bytes"},
                                          {"cache-control", "private"},
                                          {"etag", "\"v1\""},
                                          {"last-modified", "Mon, 14 Dec 2026 05:00:00 GMT"}}));

  const auto got = last();
  EXPECT_EQ(got.method, "PUT");
  EXPECT_EQ(got.body, "{}");
  net::Headers sent;
  // Host varies with the port of the fake server and Content-Length belongs to the body; without
  // them the rest can be compared as one list.
  for (const auto& h : got.headers)
    if (h.name != "Host" && h.name != "Content-Length") sent.push_back(h);
  // The User-Agent is the client's own, not the page's value "page". The authorization comes last
  // because it is added after the listed headers have been copied.
  EXPECT_EQ(sent, (net::Headers{{"User-Agent", "Slatebook/0.1.12 (linux)"},
                                {"content-type", "application/json"},
                                {"accept", "text/html"},
                                {"accept-language", "ru"},
                                {"range", "bytes=0-"},
                                {"if-none-match", "\"e\""},
                                {"if-modified-since", "a"},
                                {"authorization", "Bearer tok"}}));
}

// A body too large to hold goes on as it is read, with the session like any other request;
// the header copy rules are the same.
TEST_F(Forward, AStreamedUploadGoesOnWithTheSession) {
  // A body of known length that is handed out in three pieces.
  class Pieces final : public net::BodyStream {
   public:
    // A known length lets the request carry a content-length, which is checked below.
    std::optional<std::uint64_t> length() const override { return 3 * kPiece.size(); }
    // The first three calls give a piece, and the fourth gives an empty view, which ends the body.
    // The views stay valid after the call because kPiece has static storage.
    net::awaitable<Result<std::string_view>> next() override {
      co_return given_++ < 3 ? kPiece : std::string_view{};
    }

   private:
    int given_ = 0;
  };
  upstream_.set_handler([](const Received&) { return net::testing::answer(200, {}, "{}"); });
  session::set_session("tok");
  // Built by hand because the fixture's helper takes only a whole string as the body.
  net::Request request{
      "PUT", "/files/upload/7?t=x", {{"Content-Type", "application/pdf"}, {"Cookie", "c=1"}}};
  request.streamed_body = std::make_shared<Pieces>();
  const auto answer = run(proxy::forward(std::move(request)));
  EXPECT_EQ(answer.status, 200);
  const auto got = last();
  EXPECT_EQ(got.target, "/files/upload/7?t=x");
  EXPECT_EQ(got.body, std::string(kPiece) + std::string(kPiece) + std::string(kPiece));
  // 3 * 24 = 72, taken from length() before the pieces are read.
  EXPECT_EQ(net::find_header(got.headers, "content-length"), std::to_string(3 * kPiece.size()));
  EXPECT_EQ(net::find_header(got.headers, "authorization"), "Bearer tok");
  EXPECT_EQ(net::find_header(got.headers, "content-type"), "application/pdf");
  EXPECT_FALSE(net::find_header(got.headers, "cookie"));
}

// The proxy joins path and query again by hand, so the odd shapes matter: an empty query must keep
// its "?", a second "?" belongs to the query, and the escaped slash in "x=%2F" is allowed because
// only the path is checked for such escapes.
TEST_F(Forward, KeepsPathAndQueryAsSent) {
  for (const char* uri : {"/api/notes?since=5", "/api/notes?", "/auth/session",
                          "/p/a%2Bb%20c?x=%2F&y", "/invite/x?a=b?c", "/files/f.bin"}) {
    forward("GET", uri);
    EXPECT_EQ(last().target, uri);
  }
  // A base URL with a path keeps it; the forwarded path follows.
  proxy::state().service_base_url = upstream_.url() + "/base";
  forward("GET", "/api/notes?x=1");
  EXPECT_EQ(last().target, "/base/api/notes?x=1");
}

// The paths are compared without their query but otherwise exactly, including case and a trailing
// slash. A stored value is trimmed first, and one of blanks alone sends no header. The page's own
// "from-page" must not arrive in any row.
TEST_F(Forward, SendsTheTrustValueOnlyToTheTwoSignInPaths) {
  const struct {
    const char* stored;
    const char* path;
    std::optional<std::string_view> header;
  } cases[] = {
      {" tr \n", "/auth/sign-in", "tr"},     {"tr", "/auth/oauth-exchange?x=1", "tr"},
      {"tr", "/auth/sign-up", std::nullopt}, {"tr", "/auth/sign-in/", std::nullopt},
      {"tr", "/auth/Sign-in", std::nullopt}, {" \t ", "/auth/sign-in", std::nullopt},
  };
  for (const auto& c : cases) {
    session::save_mfa_trust(c.stored);
    forward("POST", c.path, {{"x-mfa-trust", "from-page"}}, "{}");
    EXPECT_EQ(net::find_header(last().headers, "x-mfa-trust"), c.header) << c.path;
  }
  vault_.fail_read = true;  // unreadable: left out, the request still goes
  vault_.entries.clear();
  forward("POST", "/auth/sign-in");
  EXPECT_EQ(net::find_header(last().headers, "x-mfa-trust"), std::nullopt);
}

TEST_F(Forward, ASignInAnswerSignsTheShellInAndReachesThePageWithoutSecrets) {
  // Only the sign-in succeeds; everything else gets a 401, which later shows that such an answer
  // leaves the session alone.
  upstream_.set_handler([](const Received& r) {
    if (r.target == "/auth/sign-in")
      return net::testing::answer(
          200, {{"content-type", "application/json"}},
          R"({"user":{"id":"u1","name":"Ann"},"token":"tok-123","trust":"trust-9"})");
    return net::testing::answer(401, {{"content-type", "application/json"}},
                                R"({"error":"unauthorized"})");
  });
  // The comma runs the request first and drops its answer, then looks at what the upstream
  // received. Nobody is signed in yet, so no authorization may be sent.
  EXPECT_EQ(net::find_header((forward("GET", "/api/notes"), last().headers), "authorization"),
            std::nullopt);

  const auto answer = forward("POST", "/auth/sign-in", {}, R"({"email":"a@b","password":"p"})");
  EXPECT_EQ(answer.status, 200);
  // The token and the trust value are cut out of the body before the page sees it, and the rest
  // stays as it was.
  EXPECT_EQ(answer.body, R"({"user":{"id":"u1","name":"Ann"}})");
  EXPECT_EQ(answer.headers, (net::Headers{{"content-type", "application/json"}}));
  // The captured values must be in the vault by the time the answer is returned, since forward
  // waits for the capture to finish.
  EXPECT_EQ(vault_.entries.at(std::string(testing::kSessionTarget)), "tok-123");
  EXPECT_EQ(vault_.entries.at(std::string(testing::kTrustTarget)), "trust-9");

  // Any status passes through; the session is not ended by a 401.
  const auto next = forward("GET", "/api/notes");
  EXPECT_EQ(next.status, 401);
  EXPECT_EQ(next.body, R"({"error":"unauthorized"})");
  EXPECT_EQ(net::find_header(last().headers, "authorization"), "Bearer tok-123");
  EXPECT_EQ(session::current_token(), "tok-123");
}

// The session ends when the service answers, whatever the status, or when the request could not be
// sent. If an answer began but never completed, forward gets a failure of another kind and leaves
// the session in place, although the page sees the same 503.
TEST_F(Forward, SignOutEndsTheSessionUnlessItsAnswerBrokeOff) {
  // Announces 50 bytes but carries 5, so the answer can never be complete.
  const std::string broken = "HTTP/1.1 200 OK\r\ncontent-length: 50\r\n\r\n{\"ok\"";
  const struct {
    const char* name;
    bool reachable;
    Reply reply;
    int status;
    bool signed_out;
  } cases[] = {
      {"service error", true, net::testing::answer(500, {}, "oops"), 500, true},
      {"unreachable", false, {}, 503, true},
      {"answer broken off", true, {.bytes = broken, .close = true}, 503, false},
      {"answer stalls in the body", true, {.bytes = broken, .stall = true}, 503, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    upstream_.set_handler([&](const Received&) { return c.reply; });
    // The query on the sign-out below must not matter, because the path is compared without it.
    proxy::state().service_base_url = c.reachable ? upstream_.url() : refused_url();
    // Set again for each row, since an earlier row may have ended the session.
    session::set_session("tok");
    const auto answer = forward("POST", "/auth/sign-out?all=1");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.status == 503 ? kEnglish : "oops");
    EXPECT_EQ(session::current_token(),
              c.signed_out ? std::nullopt : std::optional<std::string>("tok"));
    // The stored token must agree with the one in memory, otherwise a sign-out would last only
    // until the next start.
    EXPECT_EQ(vault_.entries.contains(testing::kSessionTarget), !c.signed_out);
  }
}

TEST_F(Forward, AnswersOfflineOnlyWhenNoCompleteAnswerArrived) {
  // The status line and headers are complete, but only 2 of the 10 announced bytes follow. A 200
  // that has already arrived must still turn into the offline answer.
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n12";
  // In the first four rows the fake server is never reached, so their reply stays empty. The last
  // three reach it and fail before the status, or within the body by time limit or by a closed
  // connection. The ".invalid" domain is reserved and does not resolve.
  const struct {
    const char* name;
    std::string base_url;
    Reply reply;
  } cases[] = {
      {"refused", refused_url(), {}},
      {"unusable base URL", "", {}},
      {"not HTTP", "ftp://127.0.0.1", {}},
      {"unknown host", "http://service.invalid", {}},
      {"time limit before the status", upstream_.url(), {.stall = true}},
      {"time limit in the body", upstream_.url(), {.bytes = head, .stall = true}},
      {"body broken off", upstream_.url(), {.bytes = head, .close = true}},
  };
  for (const auto& c : cases) {
    for (const bool russian : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (russian ? " (ru)" : ""));
      upstream_.set_handler([&](const Received&) { return c.reply; });
      proxy::state().service_base_url = c.base_url;
      const auto answer =
          forward("GET", "/api/notes", {{"accept-language", russian ? "ru" : "en"}});
      EXPECT_EQ(answer.status, 503);
      EXPECT_EQ(answer.headers,
                (net::Headers{{"content-type", "application/json; charset=utf-8"}}));
      EXPECT_EQ(answer.body, russian ? kRussian : kEnglish);
    }
  }
}

// The client follows the redirect itself, so the page sees neither the 301 nor its location and
// cookie, and the final 404 passes through unchanged.
TEST_F(Forward, FollowsRedirectsAndReturnsTheFinalAnswer) {
  upstream_.set_handler([](const Received& r) {
    if (r.target == "/p/old")
      return net::testing::answer(301, {{"location", "/p/new"}, {"set-cookie", "x=1"}});
    return net::testing::answer(404, {{"content-type", "text/html"}}, "<h1>gone</h1>");
  });
  const auto answer = forward("GET", "/p/old");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, "<h1>gone</h1>");
  EXPECT_EQ(answer.headers, (net::Headers{{"content-type", "text/html"}}));
  EXPECT_EQ(last().target, "/p/new");
}

// An empty token is still a token: the header is sent, unlike when nobody is signed in. "Bearer "
// plus nothing arrives without its trailing space.
TEST_F(Forward, AnEmptyTokenIsSentAsItIs) {
  session::set_session("");
  forward("GET", "/api/notes");
  EXPECT_EQ(net::find_header(last().headers, "authorization"), "Bearer");
}

// The service normalises the path it receives: any shape that would read as a captured or
// unlisted path there is refused here, before anything is sent, so the proxy never answers the
// page with a path's answer it did not check.
TEST_F(Forward, PathsThatReadAsOtherPathsAreRefused) {
  // Answers every path with a token, so a request that slipped through could also change the
  // session and not just show up in received().
  upstream_.set_handler([](const Received&) {
    return net::testing::answer(200, {{"content-type", "application/json"}},
                                R"({"token":"leaked-token","user":{}})");
  });
  session::set_session("tok");
  // The rows cover plain and escaped dot segments, escaped slashes and backslashes, raw
  // backslashes, an escaped NUL, and "%73", which is a plain "s". The second column only labels a
  // failure.
  const struct {
    const char* path;
    const char* aims_at;  // what a normalising service would answer
  } cases[] = {
      {"/auth/./sign-in", "capture"},
      {"/api/../auth/sign-in", "capture"},
      {"/auth/x/../sign-in", "capture"},
      {"/auth/%2e/sign-in", "capture"},
      {"/auth/x/%2E%2e/sign-in", "capture"},
      {"/auth/x/.%2E/sign-in", "capture"},
      {"/auth%2fsign-in", "capture"},
      {"/api/..%2Fauth/sign-up", "capture"},
      {"/api\\..\\auth/oauth-exchange", "capture"},
      {"/api/%5C../auth/sign-in", "capture"},
      {"/auth/%73ign-in", "capture"},
      {"/auth/sign-in%00", "capture"},
      {"/api/../admin/users", "allow-list"},
      {"/p/%2e%2e/internal", "allow-list"},
      {"/files/..", "allow-list"},
      {"/auth/./sign-out", "sign-out"},
      {"/auth/sign-out/.", "sign-out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " (" + c.aims_at + ")");
    const auto answer = forward("POST", c.path, {}, "{}");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, R"({"error":"bad path"})");
    // Holds across all rows because nothing was sent before this loop in the test.
    EXPECT_TRUE(upstream_.received().empty());
    EXPECT_EQ(session::current_token(), "tok");
  }

  // Plain paths, escapes of reserved characters included, go through; the capture still works.
  for (const char* path : {"/p/a%2Bb", "/api/notes/a%20b%3F", "/api/notes/..."}) {
    forward("GET", path);
    EXPECT_EQ(last().target, path);
  }
  // The counterpart to the refusals: the plain sign-in path does reach the service, and its token
  // is captured and replaces "tok".
  const auto signed_in = forward("POST", "/auth/sign-in", {}, "{}");
  EXPECT_EQ(signed_in.body, R"({"user":{}})");
  EXPECT_EQ(session::current_token(), "leaked-token");
}

TEST_F(Forward, OnlyTheServiceMethodsAreForwarded) {
  for (const char* method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    EXPECT_EQ(forward(method, "/api/notes").status, 200) << method;
    EXPECT_EQ(last().method, method);
  }
  // Counted before the refused methods, because last() would go on showing the earlier OPTIONS
  // request.
  const size_t sent = upstream_.received().size();
  // Methods are compared with their case, so "get" is refused like an unknown one.
  for (const char* method : {"TRACE", "CONNECT", "PROPFIND", "get", "M-SEARCH"}) {
    const auto answer = forward(method, "/api/notes");
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_EQ(net::find_header(answer.headers, "allow"),
              "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
  }
  EXPECT_EQ(upstream_.received().size(), sent);
}

TEST_F(Forward, TheTrustValueDoesNotFollowARedirectElsewhere) {
  // A second server on another port, which makes it another origin although the host is the same.
  FakeUpstream elsewhere([](const Received&) {
    return net::testing::answer(200, {{"content-type", "application/json"}}, "{}");
  });
  upstream_.set_handler([&](const Received& r) {
    // A 307 keeps the method and the body, so the second server gets the whole sign-in request
    // apart from what is bound to the first origin.
    if (r.target == "/auth/sign-in")
      return net::testing::answer(307, {{"location", elsewhere.url() + "/auth/sign-in"}});
    return net::testing::answer(200, {}, "{}");
  });
  session::set_session("tok");
  session::save_mfa_trust("trust-9");
  EXPECT_EQ(forward("POST", "/auth/sign-in", {}, "{}").status, 200);
  EXPECT_EQ(net::find_header(last().headers, "x-mfa-trust"), "trust-9");
  // at(0) throws if the redirect was not followed, so the checks below cannot pass without a
  // request.
  const auto moved = elsewhere.received().at(0);
  EXPECT_FALSE(net::find_header(moved.headers, "x-mfa-trust"));
  EXPECT_FALSE(net::find_header(moved.headers, "authorization"));
  EXPECT_EQ(moved.body, "{}");
}

// Attachments are the users' files on the app's own origin: inert as documents, passed on as
// they arrive, and kept for offline use on the way.
TEST_F(Forward, AttachmentAnswersAreInertStreamedAndKept) {
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // 3 MiB of padding, well above the 256 KiB receive buffer that forwarding sets for attachments.
  const std::string html = "<script>fetch('/api/notes')</script>" + std::string(3 << 20, ' ');
  const std::string sha = offline::sha256_hex(html);
  upstream_.set_handler([&](const Received&) {
    return net::testing::answer(200,
                                {{"content-type", "text/html"},
                                 {"content-disposition", "inline; filename*=UTF-8''x.html"},
                                 {"content-security-policy", "default-src *"}},
                                html);
  });
  // The entry is listed before the request, with the same id, hash, type and size as the file the
  // upstream sends.
  offline::apply_list({{id, sha, "text/html", html.size()}}, false);
  // Megabytes through the thread sanitizer on a busy machine: more than the stall limit.
  proxy::state().limits = {.standard = 20s, .long_transfer = 20s};

  const auto answer = forward("GET", "/api/attachments/" + id + "/raw");
  EXPECT_EQ(answer.status, 200);
  // The upstream's own "default-src *" is not among the copied headers; "sandbox" is added by the
  // proxy.
  EXPECT_EQ(net::find_header(answer.headers, "content-security-policy"), "sandbox");
  EXPECT_EQ(net::find_header(answer.headers, "x-content-type-options"), "nosniff");
  // "inline" becomes "attachment", but the file name after it is kept.
  EXPECT_EQ(net::find_header(answer.headers, "content-disposition"),
            "attachment; filename*=UTF-8''x.html");
  // An ASSERT, because the lines below dereference the stream.
  ASSERT_TRUE(answer.body.streamed());
  EXPECT_EQ(answer.body.stream()->length(), html.size());
  // The copy for the cache is made while the body is read, so the cache hit below depends on
  // reading it to the end here.
  const auto body = run(net::read_whole(*answer.body.stream()));
  ASSERT_TRUE(body);
  // Compared inside EXPECT_TRUE, so a failure does not print two strings of 3 MiB.
  EXPECT_TRUE(*body == html);

  // Kept on the way: the next answer comes from the cache, as inert.
  const auto cached = forward("GET", "/api/attachments/" + id + "/raw");
  EXPECT_EQ(net::find_header(cached.headers, "x-notes-cache"), "hit");
  // The answer from the cache has no file name, unlike the one from the service.
  EXPECT_EQ(net::find_header(cached.headers, "content-disposition"), "attachment");
  EXPECT_EQ(net::find_header(cached.headers, "content-security-policy"), "sandbox");

  // Any request for a file's bytes gets the same protection, also when nothing is cached.
  const auto head = forward("HEAD", "/api/attachments/other/raw");
  EXPECT_EQ(net::find_header(head.headers, "content-security-policy"), "sandbox");
  EXPECT_EQ(net::find_header(head.headers, "content-disposition"),
            "attachment; filename*=UTF-8''x.html");
}

// Sign-ins, sign-outs and ordinary requests in flight together on the runtime's threads: every
// request carries either no session or one whole token that the service issued. The
// thread-sanitizer build runs this to check the slot's and the store's locking.
TEST_F(Forward, OverlappingSignInsAndOutsNeverTearTheToken) {
  proxy::state().limits = {.standard = 20s, .long_transfer = 20s};  // many at once, maybe slowly
  int issued = 0;  // the upstream answers on its one thread
  upstream_.set_handler([&](const Received& r) {
    if (r.target == "/auth/sign-in")
      return net::testing::answer(
          200, {{"content-type", "application/json"}},
          R"({"token":"tok-)" + std::to_string(++issued) + "-" + std::string(40, 'x') + R"("})");
    return net::testing::answer(200, {}, "{}");
  });
  std::vector<std::future<net::Answer>> answers;
  for (int i = 0; i < 48; ++i) {
    // Of the 48 requests, 6 sign out (0, 8, ... 40), 6 sign in (4, 12, ... 44) and the other 36
    // are ordinary.
    const char* path = i % 8 == 0 ? "/auth/sign-out" : i % 4 == 0 ? "/auth/sign-in" : "/api/notes";
    // Started without waiting, so that they overlap; the fixture's helper would run them one after
    // another.
    answers.push_back(boost::asio::co_spawn(net::runtime().executor(),
                                            proxy::forward(net::Request{"POST", path, {}, "{}"}),
                                            boost::asio::use_future));
  }
  // Waits for all the requests, so the checks below look at a finished state.
  for (auto& answer : answers) EXPECT_EQ(answer.get().status, 200);
  for (const Received& r : upstream_.received()) {
    if (const auto value = net::find_header(r.headers, "authorization")) {
      // The regex must match the whole value, so a token mixed from two others or cut short fails
      // on its number or on its run of 40 "x".
      EXPECT_THAT(std::string(*value), ::testing::MatchesRegex("Bearer tok-[0-9]+-x{40}"));
    }
  }
  // Whether a session is left depends on which sign-in or sign-out finished last. Both outcomes
  // are fine, as long as a token that is there is whole.
  if (const auto token = session::current_token()) {
    EXPECT_THAT(*token, ::testing::MatchesRegex("tok-[0-9]+-x{40}"));
  }
}

}  // namespace
}  // namespace fq::proxy
