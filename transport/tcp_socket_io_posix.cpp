// The POSIX builds judge socket failures by POSIX error numbers.
#include "transport/tcp_socket_io.h"

namespace zr24_transport {

bool isRecoverableSocketIoError(std::string_view text) {
  return isRecoverableSocketIoErrorPosixRules(text);
}

}  // namespace zr24_transport
