// The process-wide frame writer of the browser host: it owns the real standard output (every
// message to the browser is one frame of a 4-byte little-endian length and the JSON text)
// and the optional host log. Also the host-wide values that the init request sets. Created
// once by the read loop's start-up; used from the host's single thread, no lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace zr24_webhost {

class MsgWriter {
 public:
  // Creates the writer, which takes over standard output (and standard error unless it is
  // kept, see takeOverStandardOutput). Called once, at start-up.
  static std::shared_ptr<MsgWriter> start(bool keepStandardError);
  // Creates the writer on a stream of the caller's instead, replacing an earlier writer (which
  // closes its stream): for the in-process runs of the host's parts in tests and fuzzing.
  static std::shared_ptr<MsgWriter> startOn(std::FILE* output);
  // The writer; null before start() (in-process tests of the portable parts).
  static std::shared_ptr<MsgWriter> instance();

  explicit MsgWriter(std::FILE* output);
  ~MsgWriter();
  MsgWriter(const MsgWriter&) = delete;
  MsgWriter& operator=(const MsgWriter&) = delete;

  // Opens (and empties) the log file; a file that cannot be opened leaves the log closed.
  void openLog(const std::string& path);
  // Writes the text and a line feed to the log when it is open.
  void logLine(const std::string& text);
  // Logs the payload, then writes its length (low 32 bits, little-endian) and the payload,
  // and flushes. Answers the flush's result (0 on success).
  int writeFrame(const std::string& payload);

 private:
  std::FILE* output_;
  std::ofstream log_;
};

// A line in the host log, when there is a writer and its log is open.
void hostLogLine(const std::string& text);

// Set by the read loop from the browser's init request, read by the add-in adapter (platform
// information) and the message boxes (owner window).
extern std::string platformVersion;
extern std::string userAgentText;
extern const char* ownerWindowClass;

// TMP + "/" + "VLZefaChrWin64.exe" + ".txt"; empty when TMP is not set.
std::string hostLogFile();

}  // namespace zr24_webhost
