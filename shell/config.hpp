#pragma once
// The configuration record, fixed at build time (generated from config.cpp.in by CMake).

#include <string_view>

namespace fq::config {

std::string_view product_name();
std::string_view version();
std::string_view identifier();

// The JSON settings object handed to a service ("deep-link", "updater"); "{}" for any other.
std::string_view service_settings(std::string_view service);

// Built-in addresses used when the environment sets none: scheme and host name only.
std::string_view default_service_url();
std::string_view default_sync_url();

}  // namespace fq::config
