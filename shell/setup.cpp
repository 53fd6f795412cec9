#include "shell/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "offline/state.hpp"
#include "platform/app.hpp"
#include "platform/deep_links.hpp"
#include "platform/folders.hpp"
#include "platform/installer.hpp"
#include "platform/windows.hpp"
#include "proxy/session_store.hpp"
#include "proxy/state.hpp"
#include "shell/config.hpp"
#include "shell/deep_link.hpp"
#include "shell/main_window.hpp"
#include "update/controller.hpp"
#include "update/settings.hpp"
#include "update/updater.hpp"

namespace fq::shell {
namespace {

Result<void> create_folder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail("cannot create " + path.string() + ": " + ec.message());
  return {};
}

}  // namespace

Result<void> setup(platform::App& app, net::Runtime& runtime, const SetupInputs& inputs) {
  // Steps 1-3: the folders the shell owns.
  const auto data_dir = FQ_TRY(app.folders().app_data_dir());
  const auto cache_dir = FQ_TRY(app.folders().local_cache_dir());
  FQ_TRY(create_folder(data_dir));

  // Steps 4-8: the attachment cache, as the last run left it.
  FQ_TRY(offline::init(cache_dir));

  // Step 9: the stored session, if the fallback file holds it. The vault may sit behind an unlock
  // prompt, so it is read once the proxy state exists, off this thread, while the slot waits.
  auto token = session::load(app, data_dir, config::identifier());

  // Steps 10-14: the proxy state.
  StartupValues values = read_startup_values(inputs.env);
  auto client = FQ_TRY(net::HttpClient::create());
  auto proxy_state = std::make_unique<proxy::State>();
  proxy_state->service_base_url = std::move(values.service_base_url);
  proxy_state->content_security_policy = std::move(values.content_security_policy);
  proxy_state->client = client;
  if (token)
    proxy_state->token.set(std::move(token));
  else
    proxy_state->token.begin_wait();
  proxy::init(std::move(proxy_state));
  session::finish_load(inputs.launch_vault, inputs.keyring_prompt);

  // Steps 15-16: the update controller and its schedule.
  auto updater = std::make_shared<update::Updater>(
      std::move(client), update::read_settings(config::service_settings("updater"), inputs.update),
      app.installer(), [&app] { app.exit(); }, runtime.blocking());
  update::init(std::string(config::version()), std::move(updater),
               app.installer().replaces_program() ? update::Installs::self
                                                  : update::Installs::by_package_manager);
  runtime.spawn(update::run_schedule(inputs.schedule, update::scheduled_check));

  // Steps 17-19: deep links, the window, the links the program was started with.
  app.deep_links().subscribe(
      [&app](const std::vector<std::string>& urls) { handle_deep_links(app, urls); });
  FQ_TRY(app.windows().create_main(main_window_settings(app.local_origin(), values.debug_port)));
  if (auto urls = app.deep_links().start_urls(); urls && !urls->empty())
    handle_deep_links(app, *urls);
  return {};
}

void stop_after_failed_setup(const Error& error) {
  std::fprintf(stderr, "%.*s%s\n", static_cast<int>(kSetupFailed.size()), kSetupFailed.data(),
               error.message.c_str());
  std::fflush(stderr);
  std::exit(EXIT_FAILURE);
}

}  // namespace fq::shell
