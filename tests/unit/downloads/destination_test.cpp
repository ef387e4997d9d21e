/*
 * Tests how a suggested download name becomes one safe file name, how a number is added to a name
 * that is taken, how a free path is found, and which directory downloads go to. safe_file_name
 * feeds both numbered_file_name and free_destination, so the checks run on its output, not on the
 * raw suggestion. expect_safe holds the rules every produced name must keep: non-empty, with no
 * path separator or leading dot, within kMaxFileNameBytes, valid UTF-8 and free of control bytes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/common/text.hpp"
#include "platform/shell/downloads/download_destination.hpp"

namespace corv::shell {
namespace {

// Every name must create one visible file directly inside the download directory.
void expect_safe(const std::string& name) {
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(name.find('\\'), std::string::npos) << name;
  EXPECT_NE(name.front(), '.') << name;
  EXPECT_LE(name.size(), kMaxFileNameBytes) << name;
  EXPECT_TRUE(is_valid_utf8(name)) << name;
  // Bytes below 0x20 and 0x7F are the ASCII control characters. Every byte of a multi-byte UTF-8
  // sequence is 0x80 or above, so valid non-ASCII characters pass.
  for (unsigned char c : name) EXPECT_FALSE(c < 0x20 || c == 0x7F) << name;
}

struct NameCase {
  std::string suggested;
  std::string expected;
};

TEST(SafeFileName, HostileSuggestionsBecomeOneNameInTheDirectory) {
  const NameCase cases[] = {
      {"report.pdf", "report.pdf"},
      {"../x", "x"},
      {"../../.ssh/authorized_keys", "authorized_keys"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\me\\evil.exe", "evil.exe"},
      {"dir/", "download"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"...", "download"},
      {" . ", "download"},
      {".bashrc", "bashrc"},
      {"..hidden.txt", "hidden.txt"},
      {"  spaced  .txt  ", "spaced  .txt"},
      {"two\nlines.txt", "two_lines.txt"},
      {"bell\a\ttab\x7f.txt", "bell__tab_.txt"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"c1\xC2\x85next.txt", "c1_next.txt"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"bad\xFF\xFEname.txt", "bad\xEF\xBF\xBD\xEF\xBF\xBDname.txt"},
      {"\xC3", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes NUL and control bytes, so the trace shows them instead of breaking the
    // output.
    SCOPED_TRACE(testing::PrintToString(c.suggested));
    std::string name = safe_file_name(c.suggested);
    EXPECT_EQ(name, c.expected);
    expect_safe(name);
  }
}

TEST(SafeFileName, LongNamesAreCutAtACharacterKeepingTheExtension) {
  // A 1004-byte suggestion is cut to exactly the limit while still ending in ".pdf".
  std::string ascii = safe_file_name(std::string(1000, 'a') + ".pdf");
  EXPECT_EQ(ascii.size(), kMaxFileNameBytes);
  EXPECT_TRUE(ascii.ends_with("aaa.pdf"));

  // 2-byte characters: an odd budget must not split one.
  std::string accented;
  for (int i = 0; i < 500; ++i) accented += "\xC3\xA9";
  std::string name = safe_file_name(accented + ".tar");
  expect_safe(name);
  EXPECT_TRUE(name.ends_with(".tar"));
  // When the budget left for the stem is odd, the cut drops a whole two-byte character. The name
  // can then be one byte under the limit, but never over it and never split.
  EXPECT_GE(name.size(), kMaxFileNameBytes - 1);

  // An over-long "extension" is just more name.
  std::string no_extension = safe_file_name("x." + std::string(1000, 'b'));
  // A thousand b's are too long to count as an extension, so the cut keeps the start "x.bbb" and
  // drops the end.
  EXPECT_EQ(no_extension.size(), kMaxFileNameBytes);
  EXPECT_TRUE(no_extension.starts_with("x.bbb"));
}

// Number 0 leaves the name unchanged, and otherwise " (n)" goes before the extension or at the end
// when there is none. The text after the dot in "Mr. Smith notes" is not taken as an extension.
TEST(NumberedFileName, NumberGoesBeforeTheExtensionAndStillFits) {
  EXPECT_EQ(numbered_file_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_file_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_file_name("Mr. Smith notes", 1), "Mr. Smith notes (1)");

  std::string longest = safe_file_name(std::string(1000, 'a') + ".pdf");
  // Adding the 7 bytes of " (1234)" to a maximum-length name shortens the stem, so the result is
  // still exactly the limit and keeps ".pdf".
  std::string numbered = numbered_file_name(longest, 1234);
  EXPECT_EQ(numbered.size(), kMaxFileNameBytes);
  EXPECT_TRUE(numbered.ends_with("a (1234).pdf"));
}

// The plain name is tried first, then (1), (2) and so on until is_taken says no; for example, with
// three names taken the answer is (3). A trailing slash on the directory is not doubled.
TEST(FreeDestination, NumbersPastEveryTakenName) {
  std::set<std::string> taken = {"/d/report.pdf", "/d/report (1).pdf", "/d/report (2).pdf"};
  auto is_taken = [&](const std::string& path) { return taken.contains(path); };
  EXPECT_EQ(free_destination("/d", "report.pdf", is_taken), "/d/report (3).pdf");
  EXPECT_EQ(free_destination("/d/", "other.pdf", is_taken), "/d/other.pdf");
  // The checks see the safe name, not the suggestion.
  EXPECT_EQ(free_destination("/d", "../../d/report.pdf", is_taken), "/d/report (3).pdf");
  // WebKit's partial file would replace a file of that name too.
  taken.insert("/d/report (3).pdf.wkdownload");
  // Because "(3).pdf.wkdownload" is now taken, number 3 is skipped as well and the answer moves to
  // (4).
  EXPECT_EQ(free_destination("/d", "report.pdf", is_taken), "/d/report (4).pdf");
}

TEST(FreeDestination, GivesUpWhenEveryNumberIsTaken) {
  // With every candidate taken, the search stops and gives nullopt.
  EXPECT_EQ(free_destination("/d", "x", [](const std::string&) { return true; }), std::nullopt);
}

// The XDG value is used only when it is absolute and is neither home nor root, and its trailing
// slash is dropped. Otherwise Downloads inside home is used, so a home of "/" gives "/Downloads".
TEST(DownloadDirectory, DesktopFolderElseDownloadsInHomeNeverHomeItself) {
  struct Case {
    const char* xdg;
    std::string home;
    std::string expected;
  };
  const Case cases[] = {
      {"/home/u/Téléchargements", "/home/u", "/home/u/Téléchargements"},
      {"/data/dl/", "/home/u", "/data/dl"},
      {nullptr, "/home/u", "/home/u/Downloads"},
      {"", "/home/u", "/home/u/Downloads"},
      {"relative/dir", "/home/u", "/home/u/Downloads"},
      {"/home/u", "/home/u", "/home/u/Downloads"},
      {"/home/u/", "/home/u", "/home/u/Downloads"},
      {"/", "/home/u", "/home/u/Downloads"},
      {nullptr, "/home/u/", "/home/u/Downloads"},
      {nullptr, "/", "/Downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(null)") + " " + c.home);
    EXPECT_EQ(download_directory(c.xdg, c.home), c.expected);
  }
}

}  // namespace
}  // namespace corv::shell
