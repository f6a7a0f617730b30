/*
 * Tests the ZIP writer in five ways. It checks the exact bytes of a one-file archive and has unzip
 * and Python's zipfile accept several inputs, with the memory and file forms giving identical
 * bytes. It checks that failures name their cause and leave the output untouched. It changes files
 * while they are packed, using the fopen64 watch. It checks the 16- and 32-bit limits through
 * computeZipArchiveSize on sizes alone.
 */
#include "net/zip_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "open_watch.h"

namespace {

namespace fs = std::filesystem;
using zr24_net::computeZipArchiveSize;
using zr24_net::createZipArchive;
using zr24_net::createZipArchiveToMemory;
using zr24_net::ZipEntryLayout;

// Seeded, so every run packs the same bytes.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& ch : data) ch = static_cast<char>(random() & 0xFF);
  return data;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  fs::path addFile(const fs::path& relative, std::string_view data) {
    const fs::path path = dir_.path() / relative;
    // Creates parent folders, so cases can place files in subfolders.
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(zr24_test::writeFile(path, data));
    return path;
  }

  zr24_test::TempFolder dir_;
};

// Every byte of the smallest useful archive: local header, name, data, central directory
// header, end record.
TEST_F(ZipWriterTest, WritesTheExactBytesOfATinyArchive) {
  const fs::path file = addFile("a.log", "abc");
  std::vector<std::uint8_t> archive;
  std::string error;
  ASSERT_TRUE(createZipArchiveToMemory({file}, &archive, &error)) << error;
  const std::string expected =
      "504b0304" "1400" "0000" "0000" "0000" "0000" "c2412435" "03000000" "03000000" "0500" "0000"
      "612e6c6f67" "616263"
      "504b0102" "1400" "1400" "0000" "0000" "0000" "0000" "c2412435" "03000000" "03000000" "0500" "0000"
      "0000" "0000" "0000" "00000000" "00000000" "612e6c6f67"
      "504b0506" "0000" "0000" "0100" "0100" "33000000" "26000000" "0000";
  // 30-byte local header, 5-byte name and 3 data bytes, then a 46-byte central header with the
  // name again, then a 22-byte end record: 111 bytes.
  EXPECT_EQ(111U, archive.size());
  EXPECT_EQ(expected, zr24_test::hexOf(zr24_test::toBytes(archive)));
  EXPECT_TRUE(error.empty());
}

struct ArchiveCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
};

TEST_F(ZipWriterTest, IndependentReadersAcceptEveryArchive) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  const std::vector<ArchiveCase> cases = {
      {"one small file", {{"a.log", "abc"}}},
      {"empty file", {{"1C_2026-01-01.log", ""}}},
      {"zero bytes and every byte value", {{"bin.log", std::string("x\0y\0\0z", 6) + allBytes}}},
      {"same name in two folders", {{"one/1C_2026-01-02.log", "first"}, {"two/1C_2026-01-02.log", "second"}}},
      {"several log files",
       {{"1C_2026-01-03.log", "\xEF\xBB\xBF" "2026-01-03 10:00:00 [info] [DriverCore] connect\n"},
        {"1C_2026-01-03.log.1", randomBytes(200000, 1)},
        {"1C_2026-01-02.log", randomBytes(70000, 2)}}},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<fs::path> paths;
    std::vector<std::pair<std::string, fs::path>> expected;
    for (const auto& [relative, contents] : c.files) {
      paths.push_back(addFile(relative, contents));
      // Entries are expected under the file name alone, so two files in different folders give two
      // entries of the same name.
      expected.emplace_back(paths.back().filename().string(), paths.back());
    }
    std::vector<std::uint8_t> archive;
    std::string error;
    ASSERT_TRUE(createZipArchiveToMemory(paths, &archive, &error)) << error;
    const fs::path zipFile = dir_.path() / "out.zip";
    ASSERT_TRUE(zr24_test::writeFile(zipFile, zr24_test::toBytes(archive)));
    EXPECT_EQ("", zr24_test::judgeZipArchive(zipFile, expected));

    // The file form writes the same bytes.
    const fs::path written = dir_.path() / "written.zip";
    ASSERT_TRUE(createZipArchive(paths, written, &error)) << error;
    EXPECT_EQ(zr24_test::toBytes(archive), zr24_test::readFile(written));
  }
}

TEST_F(ZipWriterTest, FailuresLeaveTheOutputAndNameTheCause) {
  const fs::path good = addFile("good.log", "good");
  const fs::path missing = dir_.path() / "missing.log";
  const std::vector<std::uint8_t> previous = {1, 2, 3};

  std::vector<std::uint8_t> output = previous;
  std::string error;
  EXPECT_FALSE(createZipArchiveToMemory({good}, nullptr, &error));
  EXPECT_EQ("Буфер ZIP не передан", error);

  EXPECT_FALSE(createZipArchiveToMemory({}, &output, &error));
  EXPECT_EQ("Нет файлов для упаковки в ZIP", error);
  // A failed call leaves the caller's buffer as it was.
  EXPECT_EQ(previous, output);

  EXPECT_FALSE(createZipArchiveToMemory({good, missing}, &output, &error));
  EXPECT_EQ("Не удалось открыть файл: " + missing.string(), error);
  EXPECT_EQ(previous, output);

  // A folder given as input fails with its path in the text.
  EXPECT_FALSE(createZipArchiveToMemory({good, dir_.path()}, &output, &error));
  EXPECT_NE(std::string::npos, error.find(dir_.path().string())) << error;
  EXPECT_EQ(previous, output);

  EXPECT_FALSE(createZipArchiveToMemory({missing}, &output, nullptr));  // no text wanted

  const fs::path target = dir_.path() / "no-such-folder" / "out.zip";
  EXPECT_FALSE(createZipArchive({good}, target, &error));
  EXPECT_EQ("Не удалось создать ZIP: " + target.string(), error);
  EXPECT_FALSE(createZipArchive({missing}, dir_.path() / "x.zip", &error));
  EXPECT_EQ("Не удалось открыть файл: " + missing.string(), error);
  // After a failed input, no archive file is left at the target.
  EXPECT_FALSE(fs::exists(dir_.path() / "x.zip"));
}

// The logger may rotate, grow or restart a day's file while the upload packs it. Each file
// is opened once: what was sized is what is read, whatever happens to the name meanwhile.
struct ChangeCase {
  const char* label;
  const char* changedAtOpenOf;  // "day" or "old": the file whose opening sets off the change
  void (*change)(const fs::path& day);
  const char* errorStart;  // nullptr: the day's file is packed as it was when it was sized
};

// Rotation renames the opened file away and puts a new one in its place, yet the archive must
// still hold the original bytes. Appended lines come after sizing and are left out. Shrinking to 2
// bytes leaves fewer bytes than were sized and ends in the error.
const ChangeCase kChangeCases[] = {
    {"rotated away once opened", "day",
     [](const fs::path& day) {
       fs::rename(day, day.string() + ".1");
       zr24_test::writeFile(day, "fresh\n");
     },
     nullptr},
    {"lines appended after it was sized", "old",
     [](const fs::path& day) { std::ofstream(day, std::ios::app | std::ios::binary) << "later\n"; },
     nullptr},
    {"emptied after it was sized", "old", [](const fs::path& day) { fs::resize_file(day, 2); },
     "Файл изменился во время упаковки ZIP: "},
};

TEST_F(ZipWriterTest, PacksEachFileAsItWasWhenOpened) {
  const std::string dayContent = "\xEF\xBB\xBF" + std::string(5000, 'd') + "\n";
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.label);
    const fs::path day = addFile("1C_2026-01-02.log", dayContent);
    const fs::path old = addFile("1C_2026-01-01.log", "old day\n");
    // A copy of the day's first contents, used as the expected source for its entry once the path
    // holds other bytes.
    const fs::path original = addFile("original", dayContent);
    // Changes set off by the old file's opening reach the day's file after it was opened. The
    // shrinking case failing shows the day's bytes are read only after that point.
    const fs::path trigger = std::string(c.changedAtOpenOf) == "day" ? day : old;
    zr24_test::watchOpens(day.string(), nullptr);
    // When the trigger is the day's file, this replaces the counting watch on the same path, with
    // the count again at zero.
    zr24_test::watchOpens(trigger.string(), [&day, &c] { c.change(day); });

    std::vector<std::uint8_t> archive = {7};
    std::string error;
    const bool packed = createZipArchiveToMemory({day, old}, &archive, &error);
    EXPECT_EQ(1, zr24_test::opensOf(day.string()));
    // Clears the watches before the lambda and the references it holds go out of scope.
    zr24_test::stopWatchingOpens();
    if (c.errorStart == nullptr) {
      ASSERT_TRUE(packed) << error;
      const fs::path zipFile = dir_.path() / "out.zip";
      ASSERT_TRUE(zr24_test::writeFile(zipFile, zr24_test::toBytes(archive)));
      EXPECT_EQ("", zr24_test::judgeZipArchive(zipFile, {{day.filename().string(), original},
                                                         {old.filename().string(), old}}));
    } else {
      EXPECT_FALSE(packed);
      EXPECT_EQ(c.errorStart + day.string(), error);
      EXPECT_EQ(std::vector<std::uint8_t>{7}, archive);
    }
    // Removes the rotated copy, while addFile truncates the other files at the start of the next
    // case.
    fs::remove(day.string() + ".1");
  }
}

struct LimitCase {
  const char* label;
  std::size_t entries;
  std::uint64_t nameBytes;
  std::uint64_t dataBytes;  // of every entry
  const char* errorPart;    // nullptr: fits
};

// The largest archive that still fits: one entry named with 5 bytes whose end record ends
// at byte 0xFFFFFFFF.
constexpr std::uint64_t kLargestSingleData = 0xFFFFFFFFULL - 22 - 30 - 46 - 2 * 5;

// 65535 entries and names of 65535 bytes fit the 16-bit fields; one more does not. The largest
// single entry's data is 0xFFFFFFFF minus 108, so the 108 bytes of records plus the data end
// exactly at 0xFFFFFFFF. A file of 2^32 bytes is refused on its own, while two files of 0xA0000000
// each fit but sum to 5 GiB.
const LimitCase kLimitCases[] = {
    {"65535 entries", 65535, 5, 0, nullptr},
    {"65536 entries", 65536, 5, 0, "Слишком много файлов для ZIP"},
    {"name of 65535 bytes", 1, 65535, 0, nullptr},
    {"name of 65536 bytes", 1, 65536, 0, "Имя файла длиннее 65535 байт"},
    {"archive just below 4 GiB", 1, 5, kLargestSingleData, nullptr},
    {"archive of 4 GiB", 1, 5, kLargestSingleData + 1, "Архив ZIP получился бы 4 ГиБ или больше"},
    {"file of 4 GiB - 1 overflows the archive", 1, 5, 0xFFFFFFFFULL, "Архив ZIP получился бы 4 ГиБ"},
    {"file of 4 GiB", 1, 5, 0x100000000ULL, "Файл 4 ГиБ или больше"},
    {"two files of 2.5 GiB", 2, 5, 0xA0000000ULL, "Архив ZIP получился бы 4 ГиБ"},
};

TEST(ZipLimits, RefusesWhatTheSixteenAndThirtyTwoBitFieldsCannotHold) {
  for (const LimitCase& c : kLimitCases) {
    SCOPED_TRACE(c.label);
    const std::vector<ZipEntryLayout> entries(c.entries, ZipEntryLayout{"/logs/x.log", c.nameBytes, c.dataBytes});
    std::uint64_t size = 0;
    std::string error;
    const bool fits = computeZipArchiveSize(entries, &size, &error);
    if (c.errorPart == nullptr) {
      EXPECT_TRUE(fits) << error;
      // Local and central headers take 30 + 46 = 76 bytes per entry, plus the name twice. For
      // example, 65535 entries named with 5 bytes give 22 + 65535 × 86 = 5636032.
      EXPECT_EQ(22 + c.entries * (76 + 2 * c.nameBytes + c.dataBytes), size);
    } else {
      EXPECT_FALSE(fits);
      EXPECT_NE(std::string::npos, error.find(c.errorPart)) << error;
    }
  }
}

// A sparse file of 4 GiB is refused from its size alone, before anything is read.
TEST_F(ZipWriterTest, RefusesAFileOfFourGibibytes) {
  const fs::path small = addFile("1C_2026-01-01.log", "small");
  const fs::path huge = dir_.path() / "1C_2026-01-02.log";
  ASSERT_TRUE(zr24_test::writeFile(huge, ""));
  std::error_code ec;
  fs::resize_file(huge, 0x100000000ULL, ec);
  // Here a refused sparse file fails the test, whereas the upload test skips that part.
  ASSERT_FALSE(ec) << "the temporary folder's file system cannot hold a sparse file of 4 GiB: "
                   << ec.message();
  std::vector<std::uint8_t> output = {9};
  std::string error;
  EXPECT_FALSE(createZipArchiveToMemory({small, huge}, &output, &error));
  // The error names the large file even though the small file comes first in the list.
  EXPECT_EQ("Файл 4 ГиБ или больше, ZIP без ZIP64 его не вмещает: " + huge.string(), error);
  EXPECT_EQ(std::vector<std::uint8_t>{9}, output);
}

}  // namespace
