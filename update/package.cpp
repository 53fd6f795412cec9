/*
 * Tells an installer's kind from its leading bytes, takes it out of a ZIP archive if it came in
 * one, and builds the command that starts it on Windows. unpack relies on package_kind twice:
 * first on the download, then on each regular file in the archive, whose names play no part. Its
 * result carries the kind that file_suffix and windows_command take as input.
 */
#include "update/package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace fq::update {
namespace {

constexpr std::string_view kMsiMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

// Input shorter than a mark simply fails that comparison, so empty bytes come out as unknown.
PackageKind package_kind(std::string_view bytes) {
  if (bytes.starts_with("MZ")) return PackageKind::executable;
  if (bytes.starts_with(kMsiMagic)) return PackageKind::msi;
  if (bytes.starts_with("PK")) return PackageKind::zip;
  // Type 1 and 2 AppImages put "AI" and their type into the ELF identification padding.
  if (bytes.size() >= 11 &&
      bytes.starts_with("\x7f"
                        "ELF") &&
      bytes.substr(8, 2) == "AI" && (bytes[10] == 1 || bytes[10] == 2))
    return PackageKind::appimage;
  return PackageKind::unknown;
}

// Bytes that are not a ZIP are returned as they are, even when their kind is unknown, so success
// does not mean an installer was found and the caller has to look at the kind.
Result<Package> unpack(std::string bytes) {
  const PackageKind kind = package_kind(bytes);
  if (kind != PackageKind::zip) return Package{kind, std::move(bytes)};

  std::unique_ptr<archive, ArchiveFree> zip(archive_read_new());
  if (!zip) return fail("cannot open the installer archive");
  archive_read_support_format_zip(zip.get());
  // The archive is read straight from `bytes`, which must stay unchanged and alive as long as
  // `zip` is in use.
  if (archive_read_open_memory(zip.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(std::string("cannot open the installer archive: ") +
                archive_error_string(zip.get()));
  archive_entry* entry = nullptr;
  // Leaves only by returning: with the first installer, at the end of the archive, or on a read
  // error. A warning still delivers usable data and does not stop the loop.
  for (;;) {
    const int r = archive_read_next_header(zip.get(), &entry);
    if (r == ARCHIVE_EOF) return fail("the installer archive holds no installer");
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return fail(std::string("cannot read the installer archive: ") +
                  archive_error_string(zip.get()));
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string content;
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int b = archive_read_data_block(zip.get(), &block, &size, &offset);
      if (b == ARCHIVE_EOF) break;
      if (b != ARCHIVE_OK && b != ARCHIVE_WARN)
        return fail(std::string("cannot unpack the installer: ") + archive_error_string(zip.get()));
      // Blocks carry their own offset and may leave gaps in a sparse entry. With 10 bytes
      // collected and a block at offset 16, six zero bytes are added first so that the block lands
      // in its place.
      if (static_cast<size_t>(offset) > content.size()) content.resize(offset, '\0');
      content.append(static_cast<const char*>(block), size);
    }
    const PackageKind inner = package_kind(content);
    // A nested ZIP is passed over like a text file, so unpacking goes one level deep.
    if (inner != PackageKind::zip && inner != PackageKind::unknown)
      return Package{inner, std::move(content)};
  }
}

std::string_view file_suffix(PackageKind kind) {
  switch (kind) {
    case PackageKind::executable:
      return ".exe";
    case PackageKind::msi:
      return ".msi";
    case PackageKind::zip:
      return ".zip";
    case PackageKind::appimage:
      return ".AppImage";
    case PackageKind::unknown:
      break;
  }
  return "";
}

Result<Command> windows_command(PackageKind kind, std::string_view install_mode,
                                std::string_view package,
                                std::optional<std::string_view> system_root) {
  struct ModeArguments {
    std::string_view mode, executable, msi;
  };
  // An empty string means that the mode needs no switch for that kind of installer.
  static constexpr ModeArguments kModes[] = {
      {"basicUi", "", "/qb+"}, {"quiet", "/S", "/quiet"}, {"passive", "/P", "/passive"}};
  const ModeArguments* mode = nullptr;
  for (const auto& m : kModes)
    if (m.mode == install_mode) mode = &m;
  // The mode is checked before the kind, so an unknown mode fails for every kind.
  if (mode == nullptr) return fail("unknown install mode " + std::string(install_mode));

  Command command;
  if (kind == PackageKind::executable) {
    command.program = package;
    // Without this test "basicUi" would pass an empty argument to the installer.
    if (!mode->executable.empty()) command.arguments.emplace_back(mode->executable);
    command.arguments.emplace_back("/UPDATE");
    return command;
  }
  if (kind == PackageKind::msi) {
    // A root of C:\Windows gives C:\Windows\System32\msiexec.exe; without one the bare name is
    // left for the system to look up.
    command.program = system_root ? std::string(*system_root) + "\\System32\\msiexec.exe"
                                  : std::string("msiexec.exe");
    command.arguments = {"/i", std::string(package), std::string(mode->msi), "/promptrestart"};
    return command;
  }
  return fail("not a Windows installer");
}

}  // namespace fq::update
