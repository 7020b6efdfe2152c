#include "icq/proxysock.h"

#include <cctype>
#include <cstring>

#include "icq/icqlang.h"

namespace icq {

namespace {

constexpr const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kCouldNotResolve = 11;

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void AddBE16(AnsiString& S, uint16_t V) {
  S += static_cast<char>(V >> 8);
  S += static_cast<char>(V & 0xFF);
}

// The four bytes of a network-order address as they lie in memory.
AnsiString AddrBytes(uint32_t Addr) {
  return AnsiString(reinterpret_cast<const char*>(&Addr), 4);
}

}  // namespace

AnsiString EncodeBase64(const AnsiString& Data) {
  AnsiString out;
  out.reserve((Data.size() + 2) / 3 * 4);
  size_t i = 0;
  // Bytes as unsigned values: a byte above 0x7F must not turn into a negative index.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(Data[k])); };
  for (; i + 3 <= Data.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += kBase64[v >> 6 & 63];
    out += kBase64[v & 63];
  }
  const size_t left = Data.size() - i;
  if (left > 0) {
    const uint32_t v = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += left == 2 ? kBase64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

AnsiString DecodeBase64(const AnsiString& Text) {
  AnsiString out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : Text) {
    const int v = Base64Value(c);
    if (v < 0) break;
    acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  return out;
}

AnsiString GetHTTPStatus(const TStrings& Lines) {
  if (Lines.Count() == 0) return AnsiString();
  const AnsiString first = Lines.Strings(0);
  const size_t space = first.find(' ');
  if (space == AnsiString::npos) return AnsiString();
  return first.substr(space + 1);
}

bool HTTPStatusOk(const AnsiString& Status) {
  return Status.compare(0, 3, "200") == 0 && (Status.size() == 3 || Status[3] == ' ');
}

bool HTTPStatusSuccess(const AnsiString& Status) {
  return Status.size() >= 3 && Status[0] == '2' && std::isdigit(static_cast<uint8_t>(Status[1])) &&
         std::isdigit(static_cast<uint8_t>(Status[2])) && (Status.size() == 3 || Status[3] == ' ');
}

namespace detail {

bool SafeHostName(const AnsiString& Name) {
  if (Name.empty() || Name.size() > 255) return false;
  for (char c : Name) {
    const auto b = static_cast<uint8_t>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  return true;
}

bool EndsHTTPHeader(const uint8_t* Data, uint32_t Len) {
  return Len >= 4 && std::memcmp(Data + Len - 4, "\r\n\r\n", 4) == 0;
}

void SplitHTTPHeader(const uint8_t* Data, uint32_t Len, TStringList& Lines) {
  Lines.SetText(AnsiString(reinterpret_cast<const char*>(Data), Len));
}

// ---- THandshakeSocket

void THandshakeSocket::HandleConnect() {
  if (Ready()) {
    TEventSocket::HandleConnect();
    return;
  }
  StartHandshake();
}

void THandshakeSocket::HandleReceive() {
  if (Ready()) {
    TEventSocket::HandleReceive();
    return;
  }
  HandshakeData(RecvData(), RecvLength());
}

void THandshakeSocket::Granted(bool RaiseConnect, const uint8_t* Rest, uint32_t RestLen) {
  SetReady(true);
  auto alive = alive_;
  if (RaiseConnect) {
    if (auto h = OnConnect) h(this);
    if (!*alive) return;
  }
  // A handler that released the connection wants no more of its data.
  if (RestLen == 0 || !Connected()) return;
  if (auto h = OnReceive) h(this, Rest, RestLen);
}

void THandshakeSocket::Refused(int Code, const AnsiString& Detail) {
  SetLastError(0);
  SetErrorText(ICQErrorText(Language(), Code) + Detail);
  RaiseError(ERR_PROXY);
}

void THandshakeSocket::Failed(int Code, const AnsiString& Detail) {
  SetLastError(0);
  SetErrorText(ICQErrorText(Language(), Code) + Detail);
  HandleError();
}

}  // namespace detail

// ---- TSOCKSSocket

bool TSOCKSSocket::Collect(const uint8_t* Data, uint32_t Len, uint32_t& Used, uint16_t Want) {
  while (replyCount_ < Want && Used < Len) reply_[replyCount_++] = Data[Used++];
  return replyCount_ >= Want;
}

// ---- TSOCKS4Socket

void TSOCKS4Socket::StartHandshake() {
  replyCount_ = 0;
  // The name travels as a zero-terminated text, so it must hold no zero byte.
  if (ProxyResolve() && !detail::SafeHostName(DestHost())) {
    Failed(kCouldNotResolve);
    return;
  }
  AnsiString req("\x04\x01", 2);
  AddBE16(req, DestPort());
  // 0.0.0.x with x not 0 asks the proxy to resolve the name that follows.
  req += ProxyResolve() ? AnsiString("\0\0\0\1", 4) : AddrBytes(DestAddr());
  // The user id is zero-terminated too: what stands after a zero byte in it
  // could not reach the proxy as part of it.
  if (ProxyAuth()) req += ProxyUser().substr(0, ProxyUser().find('\0'));
  req += '\0';
  SendStr(req);
  if (ProxyResolve()) SendStr(DestHost() + '\0');
}

void TSOCKS4Socket::HandshakeData(const uint8_t* Data, uint32_t Len) {
  uint32_t used = 0;
  // The status is judged as soon as it is there: a proxy that refuses may
  // close after a shorter answer (one that speaks only SOCKS5 answers 05 FF),
  // and its reason would be lost waiting for the full eight bytes.
  if (!Collect(Data, Len, used, 2)) return;
  if (reply_[1] != 90) {
    replyCount_ = 0;
    Refused(15);
    return;
  }
  if (!Collect(Data, Len, used, 8)) return;
  replyCount_ = 0;
  Granted(true, Data + used, Len - used);
}

// ---- TSOCKS5Socket

void TSOCKS5Socket::StartHandshake() {
  replyCount_ = 0;
  state_ = 0;
  if (ProxyResolve() && !detail::SafeHostName(DestHost())) {
    Failed(kCouldNotResolve);
    return;
  }
  AnsiString greeting("\x05\x01", 2);
  greeting += ProxyAuth() ? '\x02' : '\x00';
  SendStr(greeting);
}

bool TSOCKS5Socket::SendAuth() {
  // Each length has one byte: longer texts cannot be sent as they are, and cut
  // ones would be other credentials.
  if (ProxyUser().size() > 255 || ProxyPass().size() > 255) {
    Refused(17);
    return false;
  }
  AnsiString req("\x01", 1);
  req += static_cast<char>(ProxyUser().size());
  req += ProxyUser();
  req += static_cast<char>(ProxyPass().size());
  req += ProxyPass();
  SendStr(req);
  return true;
}

void TSOCKS5Socket::SendConnectRequest() {
  AnsiString req("\x05\x01\x00", 3);
  if (ProxyResolve()) {
    req += '\x03';
    req += static_cast<char>(DestHost().size());
    req += DestHost();
  } else {
    req += '\x01';
    req += AddrBytes(DestAddr());
  }
  AddBE16(req, DestPort());
  SendStr(req);
}

uint16_t TSOCKS5Socket::ConnectReplyLength() const {
  switch (reply_[3]) {
    case 1:
      return 10;
    case 3:
      return static_cast<uint16_t>(7 + reply_[4]);
    case 4:
      return 22;
    default:
      return 0;
  }
}

void TSOCKS5Socket::HandshakeData(const uint8_t* Data, uint32_t Len) {
  uint32_t used = 0;
  for (;;) {
    switch (state_) {
      case 0:
        if (!Collect(Data, Len, used, 2)) return;
        replyCount_ = 0;
        // Only the methods offered can be carried on with; any other one (or
        // the refusal 0xFF) leaves nothing to say to this proxy. User and
        // password are offered only when the owner asked for them: a proxy
        // that picks them otherwise would be sent credentials not meant for it.
        if ((reply_[1] != 0 && reply_[1] != 2) || (reply_[1] == 2 && !ProxyAuth())) {
          Refused(16);
          return;
        }
        if (reply_[1] == 2) {
          if (!SendAuth()) return;
          state_ = 1;
        } else {
          state_ = 2;
          SendConnectRequest();
        }
        break;
      case 1:
        if (!Collect(Data, Len, used, 2)) return;
        replyCount_ = 0;
        if (reply_[1] != 0) {
          Refused(17);
          return;
        }
        state_ = 2;
        SendConnectRequest();
        break;
      default: {
        // A refusal is judged at once: a proxy may close after its first bytes.
        if (!Collect(Data, Len, used, 2)) return;
        if (reply_[0] != 5 || reply_[1] != 0) {
          replyCount_ = 0;
          Refused(18);
          return;
        }
        // The bound address that ends the reply has the length of its type.
        if (!Collect(Data, Len, used, 5)) return;
        const uint16_t want = ConnectReplyLength();
        if (want == 0) {
          replyCount_ = 0;
          Refused(18);
          return;
        }
        if (!Collect(Data, Len, used, want)) return;
        replyCount_ = 0;
        Granted(true, Data + used, Len - used);
        return;
      }
    }
  }
}

// ---- THTTPSSocket

void THTTPSSocket::StartHandshake() {
  count_ = 0;
  AnsiString target;
  if (ProxyResolve()) {
    // The name goes into a request line: a blank or line break would end it.
    if (!detail::SafeHostName(DestHost())) {
      Failed(kCouldNotResolve);
      return;
    }
    target = DestHost();
  } else {
    target = WSockAddrToIp(DestAddr());
  }
  SendStr("CONNECT " + target + ":" + UIntToStr(DestPort()) + " HTTP/1.0\r\n");
  SendStr("User-Agent: Mozilla/4.08 [en] (WinNT; U ;Nav)\r\n");
  if (ProxyAuth())
    SendStr("Proxy-Authorization: Basic " + EncodeBase64(ProxyUser() + ":" + ProxyPass()) + "\r\n");
  SendStr("\r\n");
}

void THTTPSSocket::HandshakeData(const uint8_t* Data, uint32_t Len) {
  for (uint32_t i = 0; i < Len; ++i) {
    if (count_ == kHeaderSize) {
      count_ = 0;
      Refused(20);
      return;
    }
    header_[count_++] = Data[i];
    if (!detail::EndsHTTPHeader(header_, count_)) continue;
    TStringList lines;
    detail::SplitHTTPHeader(header_, count_, lines);
    const AnsiString status = LowerCase(GetHTTPStatus(lines));
    count_ = 0;
    // Any success grants the tunnel (RFC 9110, CONNECT).
    if (!HTTPStatusSuccess(status)) {
      Refused(19, status);
      return;
    }
    // The owner learns of the tunnel from its first data.
    Granted(false, Data + i + 1, Len - i - 1);
    return;
  }
}

}  // namespace icq
