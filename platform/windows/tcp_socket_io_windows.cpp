// The Windows build judges socket failures by Winsock error codes.
#include "transport/tcp_socket_io.h"

namespace zr24_transport {

bool isRecoverableSocketIoError(std::string_view text) {
  return isRecoverableSocketIoErrorWinsockRules(text);
}

}  // namespace zr24_transport
