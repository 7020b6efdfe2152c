// Sockets that reach the ICQ server through a proxy: SOCKS4 (with the name
// form for a proxy that resolves), SOCKS5 (with optional user name and
// password) and HTTPS CONNECT (with Basic authorization). Each connects to the
// proxy, runs the proxy's handshake on the main thread inside its own connect
// and receive handlers, and from then on behaves as a plain socket: Ready is
// set, received bytes go to OnReceive and sends go straight through. The
// owner sees only the moment the socket becomes usable and the failures.
//
// A refusal of the proxy ends with OnError (ERR_PROXY) and the client's text
// for it, which also stays in ErrorText, so that the owner can tell the
// operator why. Names that a request cannot carry safely are refused before
// anything is sent, as "Could not resolve host" (ERR_SOCKET).
#pragma once

#include <cstdint>

#include "icq/icqsock.h"
#include "platform/core/stringlist.h"

namespace icq {

// Standard Base64 (RFC 4648 alphabet, "=" padding) of any bytes.
AnsiString EncodeBase64(const AnsiString& Data);
// The bytes of a Base64 text; stops at the first character that is not of the
// alphabet (padding included), so a damaged text yields its sound beginning.
AnsiString DecodeBase64(const AnsiString& Text);

// The status text of an HTTP reply: the first line's text after its first
// space, to the end of the line; empty when there are no lines or no space.
AnsiString GetHTTPStatus(const TStrings& Lines);
// Whether that status grants the request: the code 200, whatever the reason
// phrase says.
bool HTTPStatusOk(const AnsiString& Status);
// Whether that status is any success (2xx), whatever the reason phrase says.
bool HTTPStatusSuccess(const AnsiString& Status);

namespace detail {

// What the proxy classes share: until Ready, the connect and the received
// bytes belong to the handshake; once it has succeeded the socket is a plain
// TEventSocket.
class THandshakeSocket : public TEventSocket {
 protected:
  void HandleConnect() override;
  void HandleReceive() override;

  // The connection to the proxy stands; Ready is still 0.
  virtual void StartHandshake() = 0;
  // Bytes of the proxy's reply.
  virtual void HandshakeData(const uint8_t* Data, uint32_t Len) = 0;

  // The handshake has succeeded: Ready, OnConnect when asked for, then the
  // bytes that followed the reply in the same receive are delivered as data.
  void Granted(bool RaiseConnect, const uint8_t* Rest, uint32_t RestLen);
  // LastError 0, ErrorText the client's text of Code followed by Detail, then
  // OnError with ERR_PROXY (Refused: the proxy would not) or ERR_SOCKET
  // (Failed). The owner may have deleted the socket when these return.
  void Refused(int Code, const AnsiString& Detail = AnsiString());
  void Failed(int Code, const AnsiString& Detail = AnsiString());
};

}  // namespace detail

// Base of the SOCKS handshakes: the proxy's reply collected byte by byte.
class TSOCKSSocket : public detail::THandshakeSocket {
 public:
  // A SOCKS5 connect reply carrying a domain name is the longest: 7 + 255.
  static constexpr uint16_t kReplySize = 262;

  uint16_t ReplyCount() const { return replyCount_; }

 protected:
  // Takes bytes from Data (from Used on) into the reply until it holds Want
  // bytes; answers whether it does. Used advances over the bytes taken.
  bool Collect(const uint8_t* Data, uint32_t Len, uint32_t& Used, uint16_t Want);

  uint8_t reply_[kReplySize] = {};
  uint16_t replyCount_ = 0;
};

class TSOCKS4Socket : public TSOCKSSocket {
 protected:
  void StartHandshake() override;
  void HandshakeData(const uint8_t* Data, uint32_t Len) override;
};

class TSOCKS5Socket : public TSOCKSSocket {
 public:
  // 0 waiting for the method reply, 1 for the authentication reply, 2 for the
  // connect reply.
  uint16_t State() const { return state_; }

 protected:
  void StartHandshake() override;
  void HandshakeData(const uint8_t* Data, uint32_t Len) override;

 private:
  // False when the socket has failed instead (and may be gone).
  bool SendAuth();
  void SendConnectRequest();
  // Length of the connect reply by its address type; 0 for an unknown type.
  uint16_t ConnectReplyLength() const;

  uint16_t state_ = 0;
};

class THTTPSSocket : public detail::THandshakeSocket {
 public:
  static constexpr uint16_t kHeaderSize = 8192;

  uint16_t HeaderCount() const { return count_; }

 protected:
  void StartHandshake() override;
  void HandshakeData(const uint8_t* Data, uint32_t Len) override;

 private:
  uint8_t header_[kHeaderSize] = {};
  uint16_t count_ = 0;
};

namespace detail {
// A host name a proxy request may carry: 1 to 255 bytes, none of them a
// control character or a blank (which would end the name early or start a
// line of their own in a text request).
bool SafeHostName(const AnsiString& Name);
// Whether Data (Len bytes, the last of which was just added) ends an HTTP
// header: its last four bytes are CR LF CR LF.
bool EndsHTTPHeader(const uint8_t* Data, uint32_t Len);
// The lines of an HTTP header.
void SplitHTTPHeader(const uint8_t* Data, uint32_t Len, TStringList& Lines);
}  // namespace detail

}  // namespace icq
