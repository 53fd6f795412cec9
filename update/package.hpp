#pragma once
// What a downloaded installer is, told from its first bytes, and how each kind is started.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace fq::update {

enum class PackageKind {
  executable,  // "MZ": a Windows executable installer
  msi,         // a compound file: a Windows Installer package
  zip,         // an archive holding one of the others
  appimage,    // an ELF file carrying the AppImage mark
  unknown,
};

PackageKind package_kind(std::string_view bytes);

struct Package {
  PackageKind kind;
  std::string bytes;
};

// The installer itself: a ZIP archive is opened and its first installer entry taken.
Result<Package> unpack(std::string bytes);

// File name ending under which each kind is handed to the platform installer.
std::string_view file_suffix(PackageKind kind);

struct Command {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const Command&) const = default;
};

// The Windows command line of an installer written to `package`, for the install mode "basicUi",
// "quiet" or "passive"; `system_root` is SYSTEMROOT when set.
Result<Command> windows_command(PackageKind kind, std::string_view install_mode,
                                std::string_view package,
                                std::optional<std::string_view> system_root);

}  // namespace fq::update
