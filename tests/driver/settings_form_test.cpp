/*
 * Tests the equipment parameters form (an XML template) that buildEquipmentParametersTemplate
 * builds from a port-scan callable, and the serial port scan behind it. The form calls the scan
 * twice: the first result fills the Port choice list (COM1 when empty) and the second gives the
 * default value. Expected forms are golden XML files read from ZR24_SOURCE_DIR, and the port list
 * and default are cut out of the text with plain string searches. Scan tests build a private /dev
 * folder of symlinks in a temporary directory, and one forks a child to scan without read
 * permission. The last test compares the real /dev scan with a Python scan of the same folder.
 */
#include "driver/settings_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "contracts/xml_judge.h"
#include "driver/com_port_scan.h"

namespace {

namespace fs = std::filesystem;
using Ports = std::vector<std::string>;

std::string readSourceFile(const std::string& relative) {
  const char* root = std::getenv("ZR24_SOURCE_DIR");
  // Without ZR24_SOURCE_DIR the path is relative to the working directory. A missing file reads as
  // an empty string and fails the size assertion.
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

zr24_driver::ComPortScan fixedScan(Ports ports) {
  // The list is captured by value, so every call of the scan returns the same ports.
  return [ports] { return ports; };
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  std::size_t pos = text.find(what);
  // Restarting at pos + 1 counts overlapping matches, for example "aa" in "aaa" counts 2.
  for (; pos != std::string::npos; pos = text.find(what, pos + 1)) ++count;
  return count;
}

// The item lines of the Port parameter's choice list.
std::vector<std::string> portItemLines(const std::string& form) {
  const std::size_t port = form.find("<Parameter Name=\"Port\"");
  // The search starts at the Port parameter so an earlier parameter's choice list is not taken. 13
  // is the length of "<ChoiceList>\n".
  const std::size_t begin = form.find("<ChoiceList>\n", port) + 13;
  const std::size_t end = form.find("\n</ChoiceList>", begin);
  std::vector<std::string> lines;
  std::istringstream in(form.substr(begin, end - begin));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string portDefault(const std::string& form) {
  const std::string key =
      "Description=\"Используется для подключения через Serial Port\" DefaultValue=\"";
  const std::size_t begin = form.find(key) + key.size();
  // The value ends at the next raw quote. Quotes inside a port name are escaped as &quot;, so the
  // whole name is taken.
  return form.substr(begin, form.find('"', begin) - begin);
}

TEST(SettingsForm, MatchesTheGoldenFormForAPortList) {
  const std::string expected = readSourceFile("tests/driver/data/settings_form_four_ports.xml");
  // A fixed size confirms the golden file was found and read whole before the form is compared
  // with it.
  ASSERT_EQ(8945u, expected.size());
  const std::string form = zr24_driver::buildEquipmentParametersTemplate(
      fixedScan({"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}));
  EXPECT_EQ(expected, form);
  EXPECT_WELL_FORMED(form);
  EXPECT_EQ(40u, countOf(form, "<Parameter "));
}

TEST(SettingsForm, FallsBackToCom1WithoutPorts) {
  const std::string expected = readSourceFile("tests/driver/data/settings_form_no_ports.xml");
  ASSERT_EQ(8788u, expected.size());
  const std::string form = zr24_driver::buildEquipmentParametersTemplate(fixedScan({}));
  EXPECT_EQ(expected, form);
  EXPECT_EQ(std::vector<std::string>{"<Item Value=\"COM1\">COM1</Item>"}, portItemLines(form));
  EXPECT_EQ("COM1", portDefault(form));
}

TEST(SettingsForm, TakesTheDefaultFromASecondScan) {
  int calls = 0;
  // The first call gives the list and the second the default, which is why the default can name a
  // port missing from the list.
  const std::string form = zr24_driver::buildEquipmentParametersTemplate([&calls] {
    return ++calls == 1 ? Ports{"/dev/ttyS0"} : Ports{"/dev/ttyUSB3"};
  });
  EXPECT_EQ(2, calls);
  EXPECT_EQ(std::vector<std::string>{"<Item Value=\"/dev/ttyS0\">/dev/ttyS0</Item>"},
            portItemLines(form));
  EXPECT_EQ("/dev/ttyUSB3", portDefault(form));
}

TEST(SettingsForm, EscapesMarkupInPortNames) {
  // A device name may hold any byte but "/" and NUL; the form must stay well-formed.
  const std::string odd = "/dev/ttyUSB&<\"x'>";
  const std::string form =
      zr24_driver::buildEquipmentParametersTemplate(fixedScan({odd, "/dev/ttyUSB0"}));
  EXPECT_WELL_FORMED(form);
  // &, <, " and > are escaped and the apostrophe is left as is. The default, taken from the first
  // port, is escaped the same way.
  const std::string escaped = "/dev/ttyUSB&amp;&lt;&quot;x'&gt;";
  EXPECT_EQ((std::vector<std::string>{"<Item Value=\"" + escaped + "\">" + escaped + "</Item>",
                                      "<Item Value=\"/dev/ttyUSB0\">/dev/ttyUSB0</Item>"}),
            portItemLines(form));
  EXPECT_EQ(escaped, portDefault(form));
}

// A folder of the test's own, removed at the end.
class ScanFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/zr24_driver_scan_XXXXXX";
    // mkdtemp writes the generated name into the buffer, so pattern then holds the created path.
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // Permissions are restored first, because remove_all cannot enter the dev folder left at mode
    // none by the unreadable-folder test. The error_code overloads keep a missing folder from
    // throwing.
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::permissions(root_ / "dev", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  // A link to /dev/null: a character device on every Linux machine, made without privileges.
  void addCharDevice(const std::string& name) {
    fs::create_symlink("/dev/null", dev() / name);
  }
  fs::path dev() const { return root_ / "dev"; }
  fs::path root_;
};

TEST_F(ScanFolder, ListsCharacterDevicesWithSerialNamesInByteOrder) {
  fs::create_directory(dev());
  // Only names starting ttyS, ttyUSB or ttyACM are kept, including a bare "ttyS". Byte order puts
  // ttyS10 before ttyS2.
  for (const char* name : {"ttyS2", "ttyS10", "ttyS", "ttyUSB0", "ttyACM0", "ttyAMA0", "tty0",
                           "ttyUS", "ttyAC", "console"}) {
    addCharDevice(name);
  }
  // These entries are not character devices once their links are followed (a regular file, a
  // directory, dangling, looped or directory links), so none of them is listed.
  std::ofstream(dev() / "ttyS5") << "regular file";
  fs::create_directory(dev() / "ttyS6");
  fs::create_symlink("missing-target", dev() / "ttyUSB9");     // dangling
  fs::create_symlink("ttyS7", dev() / "ttyS7");                // a loop: its type cannot be read
  fs::create_symlink(dev() / "ttyS6", dev() / "ttyACM5");      // a link to a directory
  const std::string d = dev().string();
  EXPECT_EQ((Ports{d + "/ttyACM0", d + "/ttyS", d + "/ttyS10", d + "/ttyS2", d + "/ttyUSB0"}),
            zr24_driver::enumerateComPortsIn(d));
}

TEST_F(ScanFolder, MissingOrNonDirectoryFolderGivesNoPorts) {
  // First the folder does not exist, then a regular file stands in its place. Both give an empty
  // list.
  EXPECT_TRUE(zr24_driver::enumerateComPortsIn(dev().string()).empty());
  std::ofstream(dev()) << "a file where the folder should be";
  EXPECT_TRUE(zr24_driver::enumerateComPortsIn(dev().string()).empty());
}

// Runs the scan in a child process that cannot read the folder: as an ordinary user the mode
// alone forbids it; root first gives up its privileges in the child.
int portsSeenWithoutReadPermission(const std::string& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is dropped before the user, because after setuid the process may no longer change
    // its group. Exit 100 means dropping failed, and 101 below means the scan threw.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    try {
      ::_exit(static_cast<int>(zr24_driver::enumerateComPortsIn(folder).size()));
    } catch (...) {
      ::_exit(101);  // the scan must not throw
    }
  }
  int status = 0;
  // -1 means fork or wait failed, or the child did not exit normally.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(ScanFolder, UnreadableFolderGivesNoPortsWithoutThrowing) {
  fs::create_directory(dev());
  addCharDevice("ttyS0");
  addCharDevice("ttyUSB0");
  // Both ports are visible while the folder is readable, so a later 0 comes from the permission
  // alone.
  ASSERT_EQ(2u, zr24_driver::enumerateComPortsIn(dev().string()).size());
  // Group and others need execute on the root so the unprivileged child can reach dev. Mode none
  // on dev then stops the listing.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::permissions(dev(), fs::perms::none);
  EXPECT_EQ(0, portsSeenWithoutReadPermission(dev().string()));
}

// The serial devices of /dev as an independent reader sees them: Python's os module.
Ports pythonDevScan() {
  // Debian's interpreter when present: a version-manager shim in PATH costs a second a call.
  const std::string python =
      ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // The script applies the same rule as the scan: name prefix, stat following links, character
  // device only, errors skipped. It sorts the names as bytes to match byte order.
  const std::string command = python +
      " -c 'import os, stat\n"
      "names = []\n"
      "for e in os.scandir(\"/dev\"):\n"
      "    if not e.name.startswith((\"ttyS\", \"ttyUSB\", \"ttyACM\")): continue\n"
      "    try:\n"
      "        if stat.S_ISCHR(os.stat(e.path).st_mode): names.append(os.fsencode(e.path))\n"
      "    except OSError: pass\n"
      "for n in sorted(names): print(n.decode(\"latin-1\"))'";
  Ports ports;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return ports;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
    std::string line(buffer.data());
    // The trailing newline is removed so each line is exactly the device path.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    ports.push_back(line);
  }
  ::pclose(pipe);
  return ports;
}

TEST(SettingsFormOnThisMachine, ListsTheRealSerialPortsSorted) {
  const Ports ports = zr24_driver::enumerateComPorts();
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  EXPECT_EQ(ports.end(), std::adjacent_find(ports.begin(), ports.end()));
  EXPECT_EQ(pythonDevScan(), ports);

  const std::string form = zr24_driver::buildEquipmentParametersTemplate();
  // No "__ZR24_" placeholder may be left unreplaced in the form.
  EXPECT_EQ(std::string::npos, form.find("__ZR24_"));
  EXPECT_WELL_FORMED(form);
  EXPECT_EQ(40u, countOf(form, "<Parameter "));
  EXPECT_NE(std::string::npos, form.find("TypeValue=\"Number\" Description=\"Тип подключения к "
                                         "устройству\" DefaultValue=\"1\">"));
  std::vector<std::string> expectedItems;
  for (const std::string& port : ports) {
    expectedItems.push_back("<Item Value=\"" + port + "\">" + port + "</Item>");
  }
  // With no serial ports the list falls back to a single COM1 item, which is then also the
  // default.
  if (ports.empty()) expectedItems.push_back("<Item Value=\"COM1\">COM1</Item>");
  EXPECT_EQ(expectedItems, portItemLines(form));
  EXPECT_EQ(ports.empty() ? std::string("COM1") : ports.front(), portDefault(form));
}

}  // namespace
