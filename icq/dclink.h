// What the client component asks of its direct-connection manager: the port it
// listens on for peers, the proxy settings it must use, and the peers that the
// server announces online. A manager that does nothing stands in until peer
// connections are built; the factory is the one place that chooses the class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "icq/icqtypes.h"
#include "platform/core/component.h"
#include "platform/core/sysutils.h"

namespace icq {

struct TDirectProxySettings {
  TProxyType ProxyType = P_NONE;
  AnsiString ProxyHost;
  uint16_t ProxyPort = 0;
  AnsiString ProxyUserID;
  bool ProxyAuth = false;
  AnsiString ProxyPass;
  bool ProxyResolve = false;
};

class TDirectLink : public TObject {
 public:
  explicit TDirectLink(uint32_t UIN) : uin_(UIN) {}

  uint32_t UIN() const { return uin_; }
  // The local port peers connect to; 0 when none listens.
  virtual uint16_t ListenPort() const { return 0; }
  virtual void SetProxy(const TDirectProxySettings& Settings) { proxy_ = Settings; }
  const TDirectProxySettings& Proxy() const { return proxy_; }
  // A peer announced online, with the addresses and cookie it accepts connections with.
  virtual void AddUser(uint32_t /*UIN*/, uint32_t /*DCCookie*/, uint32_t /*ExternalIP*/,
                       uint32_t /*InternalIP*/, uint16_t /*Port*/) {}

  // Failures of peer connections, reported through the owner's error path.
  std::function<void(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg)> OnError;
  // Every peer frame sent or received.
  std::function<void(TObject* Sender, const void* Buffer, uint32_t BufLen, bool Incoming, uint32_t UIN)>
      OnPktDirectParse;

 private:
  uint32_t uin_;
  TDirectProxySettings proxy_;
};

using TDirectLinkFactory = std::function<std::unique_ptr<TDirectLink>(uint32_t UIN)>;

// Creates the manager of one log-in of UIN.
std::unique_ptr<TDirectLink> CreateDirectControl(uint32_t UIN);
// Replaces the class the factory creates; an empty factory restores the default.
void SetDirectControlFactory(TDirectLinkFactory Factory);

}  // namespace icq
