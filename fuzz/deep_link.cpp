// Deep links of the sign-in return and the argument list of a second start. Input: one URL per
// line. A navigation only ever goes to the web UI's login page with one code or error value of
// the allowed characters and lengths, and at most once per call.

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fields.hpp"
#include "platform/fake/fake_app.hpp"
#include "shell/deep_link.hpp"

namespace {

bool token(std::string_view v, size_t min, size_t max) {
  return v.size() >= min && v.size() <= max && std::all_of(v.begin(), v.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

void check_target(std::string_view target, std::string_view origin) {
  FQ_FUZZ_CHECK(target.starts_with(origin));
  const std::string_view rest = target.substr(origin.size());
  if (rest.starts_with("login?oauth="))
    FQ_FUZZ_CHECK(token(rest.substr(12), 20, 128));
  else if (rest.starts_with("login?error="))
    FQ_FUZZ_CHECK(token(rest.substr(12), 1, 40));
  else
    fq::fuzz::broken("a deep link leads somewhere other than the login page");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fq;
  std::vector<std::string> urls;
  std::string_view input = fuzz::as_text(data, size);
  while (!input.empty() && urls.size() < 16) {
    const auto [line, rest] = fuzz::fields<2>(input);
    urls.emplace_back(line);
    input = rest;
  }

  platform::fake::FakeApp app;
  app.windows_.created.push_back({.label = "main"});
  const std::string origin = app.local_origin();

  if (const auto target = shell::deep_link_target(urls, origin)) check_target(*target, origin);

  shell::handle_deep_links(app, urls);
  const auto& calls = app.windows_.calls;
  const auto navigations = std::count_if(
      calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("navigate "); });
  FQ_FUZZ_CHECK(navigations <= 1);
  if (navigations == 1) check_target(std::string_view(calls.front()).substr(9), origin);

  // A second start hands over its whole argument list, the program path first.
  std::vector<std::string> arguments{"fernquill"};
  arguments.insert(arguments.end(), urls.begin(), urls.end());
  app.windows_.calls.clear();
  shell::on_second_start(app, arguments);
  FQ_FUZZ_CHECK(app.windows_.calls.size() >= 3);  // brought forward whatever the arguments
  if (arguments.size() != 2) FQ_FUZZ_CHECK(!app.windows_.calls.front().starts_with("navigate "));
  return 0;
}
