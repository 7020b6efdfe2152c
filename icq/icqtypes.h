// Enumerations that the whole ICQ client shares: how a connection reaches the
// network, the kind of a reported failure and the language of error texts.
#pragma once

#include <cstdint>

namespace icq {

enum TProxyType : uint8_t { P_NONE, P_SOCKS4, P_SOCKS5, P_HTTPS, P_HTTP };

enum TErrorType : uint8_t {
  ERR_SOCKET,
  ERR_INTERNAL,
  ERR_WARNING,
  ERR_PROXY,
  ERR_PROTOCOL,
  ERR_CONNTIMEOUT,
  ERR_LOGIN
};

enum TICQLangType : uint8_t { LANG_EN, LANG_RU };

}  // namespace icq
