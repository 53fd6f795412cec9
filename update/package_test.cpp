/*
 * Checks how installers are recognised, unpacked and started. The archives are built in memory by
 * zip_of from the sample installers below, whose leading bytes are all that package_kind needs to
 * classify them. The failing cases cover archives with nothing to install as well as damaged ones,
 * and the command tests compare the program and its whole argument list.
 */
#include "update/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace fq::update {
namespace {

// The length of 11 is given because the header contains a NUL. "\x7f" stands in a literal of its
// own because the E of "ELF" is a hex digit and would otherwise join the escape.
const std::string kAppImage = std::string(
                                  "\x7f"
                                  "ELF\x02\x01\x01\0AI\x02",
                                  11) +
                              "new build";
const std::string kMsi = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package";

// A ZIP archive of (name, content) entries, made with the same library that reads it.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  // One mebibyte is the upper limit for a test archive, as libarchive writes into this fixed
  // buffer and reports the bytes filled through `used`.
  std::string out(1 << 20, '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& [name, content] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0755);
    // The size goes into the header, so it has to be set before the header is written.
    archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  // Closing writes the ZIP's central directory, so `used` is final only after this call.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

TEST(Package, KindComesFromTheLeadingBytes) {
  struct Case {
    std::string bytes;
    PackageKind kind;
  };
  // The plain ELF sample equals the AppImage one up to the place of the "AI" mark, which is zero
  // there. The last three inputs are cut short or empty and must be classified without reading
  // past their end.
  const Case cases[] = {
      {"MZ\x90\0", PackageKind::executable},
      {kMsi, PackageKind::msi},
      {"PK\x03\x04", PackageKind::zip},
      {kAppImage, PackageKind::appimage},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0",
                   11),
       PackageKind::unknown},  // plain ELF
      {"\xD0\xCF\x11\xE0", PackageKind::unknown},
      {"M", PackageKind::unknown},
      {"", PackageKind::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(package_kind(c.bytes), c.kind) << c.bytes;
}

TEST(Package, ArchiveIsUnpackedToItsInstaller) {
  // The text file comes first, so the test also shows that an entry of unknown kind is skipped
  // instead of ending the search.
  const auto unpacked =
      unpack(zip_of({{"README.txt", "read me"}, {"Fernquill.AppImage", kAppImage}}));
  ASSERT_TRUE(unpacked) << unpacked.error().message;
  EXPECT_EQ(unpacked->kind, PackageKind::appimage);
  EXPECT_EQ(unpacked->bytes, kAppImage);

  const auto msi = unpack(zip_of({{"Fernquill.msi", kMsi}}));
  ASSERT_TRUE(msi);
  EXPECT_EQ(msi->kind, PackageKind::msi);

  // An installer that is not in an archive comes back byte for byte.
  const auto plain = unpack(kAppImage);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->bytes, kAppImage);
}

TEST(Package, ArchiveWithoutInstallerOrBrokenFails) {
  EXPECT_FALSE(unpack(zip_of({{"README.txt", "read me"}})));
  // The inner archive does hold an installer, but unpack does not open archives within archives.
  EXPECT_FALSE(unpack(zip_of({{"inner.zip", zip_of({{"a.AppImage", kAppImage}})}})));
  const auto whole = zip_of({{"Fernquill.AppImage", kAppImage}});
  EXPECT_FALSE(unpack(whole.substr(0, whole.size() / 2)));
  // The leading "PK" is enough to be taken for a ZIP, so this input reaches the archive reader and
  // fails there instead of being passed through.
  EXPECT_FALSE(unpack("PK not an archive"));
}

TEST(Package, WindowsCommandLines) {
  // Raw strings keep the backslashes of the Windows paths as written.
  const std::string exe = R"(C:\Temp\x\update.exe)", msi = R"(C:\Temp\x\update.msi)";
  struct Case {
    PackageKind kind;
    const char* mode;
    std::optional<std::string_view> root;
    Command command;
  };
  const Case cases[] = {
      {PackageKind::executable, "passive", {}, {exe, {"/P", "/UPDATE"}}},
      {PackageKind::executable, "quiet", {}, {exe, {"/S", "/UPDATE"}}},
      {PackageKind::executable, "basicUi", {}, {exe, {"/UPDATE"}}},
      {PackageKind::msi,
       "passive",
       R"(C:\Windows)",
       {R"(C:\Windows\System32\msiexec.exe)", {"/i", msi, "/passive", "/promptrestart"}}},
      {PackageKind::msi, "quiet", {}, {"msiexec.exe", {"/i", msi, "/quiet", "/promptrestart"}}},
      {PackageKind::msi, "basicUi", {}, {"msiexec.exe", {"/i", msi, "/qb+", "/promptrestart"}}},
  };
  for (const auto& c : cases) {
    const auto command =
        windows_command(c.kind, c.mode, c.kind == PackageKind::msi ? msi : exe, c.root);
    ASSERT_TRUE(command) << c.mode;
    EXPECT_EQ(*command, c.command) << c.mode;
  }
  // The two failures differ: here the kind is valid and the mode unknown, below the mode is valid
  // and the kind has no Windows command.
  EXPECT_FALSE(windows_command(PackageKind::executable, "silent", exe, {}));
  EXPECT_FALSE(windows_command(PackageKind::appimage, "passive", "/tmp/a", {}));
}

}  // namespace
}  // namespace fq::update
