/*
 * Tests the reading of a notification's JSON on its own, then the endpoint against fake platform
 * objects. The first part compares the parsed title and body with the expected trimmed and cut
 * text, or expects no result. The endpoint tests run the coroutine to its end on an io_context of
 * their own, so the process's runtime need not be started. One platform records what was shown,
 * the other refuses and counts how often it was asked.
 */
#include "notify/endpoint.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "notify/request.hpp"
#include "platform/fake/fake_app.hpp"

namespace fq::notify {
namespace {

// Repeats a whole UTF-8 sequence, which std::string's fill constructor cannot do, as it takes a
// single char.
std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(NotifyRequest, ReadsTrimsAndCuts) {
  const std::string emoji = "\xF0\x9F\x94\x94";  // U+1F514, four bytes
  struct Case {
    std::string json;
    Notification shown;
  };
  // Limits count characters, not bytes: 600 bells of four bytes are cut to 500 bells, which is
  // 2000 bytes. Unknown members such as "tag" are ignored, and the repeated "title" inside "extra"
  // passes because only top-level repeats are refused.
  const Case cases[] = {
      {R"({"title":"  Word  ","body":"\ntwo words\n"})", {"Word", "two words"}},
      {R"(["Title","Body"])", {"Title", "Body"}},
      {R"({"body":"","title":"t","tag":"x","extra":{"title":1,"title":2}})", {"t", ""}},
      {" \n{\"title\":\"t\",\"body\":\"b\"}\t ", {"t", "b"}},
      // Inner line breaks stay; no-break, ideographic and line-separator spaces are trimmed too.
      {R"({"title":"\u00a0\u3000a\nb\u2028","body":"\u0085 x \u205f"})", {"a\nb", "x"}},
      // Zero-width space is not white space.
      {R"({"title":"\u200bT","body":""})", {"\u200bT", ""}},
      {R"({"title":")" + std::string(250, 'a') + R"(","body":"b"})", {std::string(200, 'a'), "b"}},
      {R"({"title":"t","body":")" + repeat(emoji, 600) + R"("})", {"t", repeat(emoji, 500)}},
      // Cut after trimming: leading white space does not use up the limit.
      {R"({"title":")" + std::string(10, ' ') + repeat("\u00e9", 200) + "x" + R"(","body":"b"})",
       {repeat("\u00e9", 200), "b"}},
  };
  for (const auto& c : cases) {
    const auto n = parse_notification(c.json);
    ASSERT_TRUE(n) << c.json;
    EXPECT_EQ(*n, c.shown) << c.json;
  }
}

TEST(NotifyRequest, RejectsWhatIsNotAValidBody) {
  // Besides malformed text, this covers a missing member, a title that is blank once trimmed,
  // wrong types, arrays of other than two elements, and text after the value. A repeated top-level
  // key is refused even when both values are equal or the name is unknown. The last entry holds a
  // byte that is not valid UTF-8.
  for (const char* json : {
           "",
           "not json",
           R"({"title":"a"})",
           R"({"body":"b"})",
           R"({"title":"   ","body":"x"})",
           R"({"title":"\t\n","body":"x"})",
           R"({"title":"a","body":"b","title":"c"})",
           R"({"title":"a","body":"b","body":"b"})",
           R"({"title":"a","body":"b","x":1,"x":2})",
           R"({"title":1,"body":"b"})",
           R"({"title":"a","body":null})",
           R"(["a"])",
           R"(["a","b","c"])",
           R"(["a",2])",
           R"({"title":"a","body":"b"} x)",
           R"({"title":"a","body":"b"}{})",
           R"("title")",
           "{\"title\":\"\xff\",\"body\":\"b\"}",
       })
    EXPECT_FALSE(parse_notification(json)) << json;
}

class NotifyEndpoint : public ::testing::Test {
 protected:
  // run() returns once the coroutine has ended and its handler has filled `answer`, so the
  // handler's reference to the local stays valid.
  net::Answer call(std::string method, std::string body) {
    boost::asio::io_context io;
    net::Answer answer;
    boost::asio::co_spawn(io, endpoint(app_, std::move(method), std::move(body)),
                          [&](std::exception_ptr e, net::Answer a) {
                            // Leaves io.run() and fails the test, rather than returning the
                            // default answer with status 200.
                            if (e) std::rethrow_exception(e);
                            answer = std::move(a);
                          });
    io.run();
    return answer;
  }
  platform::fake::FakeApp app_;
};

TEST_F(NotifyEndpoint, ShowsAValidNotificationAndAnswersNoContent) {
  // The spaces around "Due" show that the notifier receives the trimmed title, not the text as
  // sent.
  const auto answer = call("POST", R"({"title":" Due ","body":"Call Ann"})");
  EXPECT_EQ(answer.status, 204);
  EXPECT_EQ(answer.headers, (net::Headers{{"cache-control", "no-store"}}));
  EXPECT_TRUE(answer.body.empty());
  ASSERT_EQ(app_.notifier_.shown.size(), 1u);
  EXPECT_EQ(app_.notifier_.shown[0], (std::pair<std::string, std::string>{"Due", "Call Ann"}));
}

TEST_F(NotifyEndpoint, RejectionsAreBare400sAndShowNothing) {
  // GET and PUT are refused even with a valid body, so the method alone decides there. The two
  // POSTs fail in parsing, one on a blank title and one on a missing body.
  for (const auto& [method, body] : {std::pair<const char*, const char*>{"GET", ""},
                                     {"GET", R"({"title":"a","body":"b"})"},
                                     {"PUT", R"({"title":"a","body":"b"})"},
                                     {"POST", R"({"title":"   ","body":"x"})"},
                                     {"POST", R"({"title":"a"})"}}) {
    const auto answer = call(method, body);
    EXPECT_EQ(answer.status, 400) << method << " " << body;
    EXPECT_TRUE(answer.body.empty());
    EXPECT_TRUE(answer.headers.empty());
  }
  // One app_ serves all five calls, so a single check at the end covers them.
  EXPECT_TRUE(app_.notifier_.shown.empty());
}

// The platform with notifications switched off.
class SilencedApp final : public platform::App {
 public:
  // Counts the call before failing, so a refusal can be told from never having been asked.
  struct Refusing final : platform::Notifier {
    int asked = 0;
    Result<void> show(std::string_view, std::string_view) override {
      ++asked;
      return fail("notifications are switched off");
    }
  } notifier_;
  // Answers for the other parts of the platform; exit() does nothing here.
  platform::fake::FakeApp rest_;
  platform::Folders& folders() override { return rest_.folders(); }
  platform::Windows& windows() override { return rest_.windows(); }
  platform::DeepLinks& deep_links() override { return rest_.deep_links(); }
  platform::Vault& vault() override { return rest_.vault(); }
  platform::Notifier& notifier() override { return notifier_; }
  platform::Opener& opener() override { return rest_.opener(); }
  platform::Installer& installer() override { return rest_.installer(); }
  void exit() override {}
  std::string local_origin() const override { return rest_.local_origin(); }
};

TEST(NotifyEndpointRefused, ARefusedNotificationStillAnswersNoContent) {
  SilencedApp app;
  boost::asio::io_context io;
  int status = 0;
  boost::asio::co_spawn(io, endpoint(app, "POST", R"(["Due","Call Ann"])"),
                        [&](std::exception_ptr e, net::Answer a) {
                          if (e) std::rethrow_exception(e);
                          status = a.status;
                        });
  io.run();
  EXPECT_EQ(status, 204);
  // The status alone would look the same if the endpoint had never reached the notifier.
  EXPECT_EQ(app.notifier_.asked, 1);
}

}  // namespace
}  // namespace fq::notify
