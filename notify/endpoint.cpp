#include "notify/endpoint.hpp"

#include "base/log.hpp"
#include "notify/request.hpp"
#include "platform/app.hpp"
#include "platform/notifier.hpp"

namespace fq::notify {

net::awaitable<net::Answer> endpoint(platform::App& app, std::string method, std::string body) {
  if (method != "POST") co_return net::Answer{400, {}, {}};
  const auto notification = parse_notification(body);
  if (!notification) co_return net::Answer{400, {}, {}};
  // Notifications switched off or no notification service: the page has nothing to do about it.
  if (auto shown = app.notifier().show(notification->title, notification->body); !shown)
    log::warn("notify", "notification not shown: {}", shown.error().message);
  co_return net::Answer{204, {{"cache-control", "no-store"}}, {}};
}

}  // namespace fq::notify
