#pragma once
// In-memory twins of the platform services, recording what the shell asked of them.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/deep_links.hpp"
#include "platform/folders.hpp"
#include "platform/windows.hpp"

namespace fq::platform::fake {

class FakeFolders final : public Folders {
 public:
  std::filesystem::path data, cache;
  bool fail_data = false, fail_cache = false;
  Result<std::filesystem::path> app_data_dir() override {
    if (fail_data) return fail("no application data folder");
    return data;
  }
  Result<std::filesystem::path> local_cache_dir() override {
    if (fail_cache) return fail("no local cache folder");
    return cache;
  }
};

class FakeWindows final : public Windows {
 public:
  std::vector<MainWindowSettings> created;
  std::vector<std::string> calls;  // "navigate <url>", "unminimize", "show", "focus"
  bool fail_create = false;

  Result<void> create_main(const MainWindowSettings& settings) override {
    if (fail_create) return fail("window creation refused");
    created.push_back(settings);
    return {};
  }
  bool exists(std::string_view label) override {
    for (const auto& w : created)
      if (w.label == label) return true;
    return false;
  }
  Result<void> navigate(std::string_view, std::string_view url) override {
    calls.push_back("navigate " + std::string(url));
    return {};
  }
  Result<void> unminimize(std::string_view) override {
    calls.emplace_back("unminimize");
    return {};
  }
  Result<void> show(std::string_view) override {
    calls.emplace_back("show");
    return {};
  }
  Result<void> focus(std::string_view) override {
    calls.emplace_back("focus");
    return {};
  }
};

class FakeDeepLinks final : public DeepLinks {
 public:
  std::vector<std::string> at_start;
  bool fail_start = false;
  Handler handler;
  Result<std::vector<std::string>> start_urls() override {
    if (fail_start) return fail("deep-link service unavailable");
    return at_start;
  }
  void subscribe(Handler h) override { handler = std::move(h); }
};

class FakeApp final : public App {
 public:
  FakeFolders folders_;
  FakeWindows windows_;
  FakeDeepLinks deep_links_;
  Folders& folders() override { return folders_; }
  Windows& windows() override { return windows_; }
  DeepLinks& deep_links() override { return deep_links_; }
  std::string local_origin() const override { return "fernquill://localhost/"; }
};

}  // namespace fq::platform::fake
