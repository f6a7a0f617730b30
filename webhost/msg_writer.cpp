/*
 * Holds the one frame writer the host shares, the host-wide values set from the init request, and
 * the log-file name. start() creates the writer on its first call and returns that same writer
 * afterwards, ignoring its argument. startOn() always replaces the writer, and the replaced one
 * closes its stream once its last owner lets go. writeFrame logs each payload before writing it,
 * so the log also records messages when there is no output stream.
 */
#include "webhost/msg_writer.h"

#include <cstdlib>

#include "webhost/host_platform.h"

namespace zr24_webhost {

std::string platformVersion;
std::string userAgentText;
const char* ownerWindowClass = nullptr;

namespace {
std::shared_ptr<MsgWriter> g_writer;
}  // namespace

std::shared_ptr<MsgWriter> MsgWriter::start(bool keepStandardError) {
  if (!g_writer) {
    g_writer = std::make_shared<MsgWriter>(takeOverStandardOutput(keepStandardError));
  }
  return g_writer;
}

std::shared_ptr<MsgWriter> MsgWriter::startOn(std::FILE* output) {
  g_writer = std::make_shared<MsgWriter>(output);
  return g_writer;
}

std::shared_ptr<MsgWriter> MsgWriter::instance() { return g_writer; }

MsgWriter::MsgWriter(std::FILE* output) : output_(output) {}

MsgWriter::~MsgWriter() {
  if (output_ != nullptr) std::fclose(output_);
}

void MsgWriter::openLog(const std::string& path) {
  if (log_.is_open()) log_.close();
  log_.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
}

void MsgWriter::logLine(const std::string& text) {
  if (!log_.is_open()) return;
  log_.write(text.data(), static_cast<std::streamsize>(text.size()));
  log_.put('\n');
  // Flushed after every line so the file is current while the host runs.
  log_.flush();
}

int MsgWriter::writeFrame(const std::string& payload) {
  logLine(payload);
  if (output_ == nullptr) return EOF;
  const auto length = static_cast<std::uint32_t>(payload.size());
  // Example: a 300-byte payload gets the prefix bytes 2C 01 00 00.
  const unsigned char prefix[4] = {
      static_cast<unsigned char>(length & 0xFF), static_cast<unsigned char>((length >> 8) & 0xFF),
      static_cast<unsigned char>((length >> 16) & 0xFF),
      static_cast<unsigned char>((length >> 24) & 0xFF)};
  std::fwrite(prefix, 1, sizeof prefix, output_);
  if (!payload.empty()) std::fwrite(payload.data(), 1, payload.size(), output_);
  return std::fflush(output_);
}

void hostLogLine(const std::string& text) {
  if (g_writer) g_writer->logLine(text);
}

std::string hostLogFile() {
  const char* tmp = std::getenv("TMP");
  if (tmp == nullptr) return {};
  return std::string(tmp) + "/" + "VLZefaChrWin64.exe" + ".txt";
}

}  // namespace zr24_webhost
