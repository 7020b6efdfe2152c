/*
 * Splits a server argument into a host and an optional port, checking the whole text before
 * writing anything, so on any failure host and port keep what the caller passed and only error
 * changes.
 */
#include "app/cmdline.h"

namespace app {

bool parseServerArgument(const AnsiString& text, AnsiString& host, uint16_t& port, AnsiString& error) {
  AnsiString h;
  AnsiString portText;
  bool hasPort = false;
  // A leading bracket marks a host that may hold colons: "[::1]:5190" gives host "::1" and port
  // text "5190", while "[::1]" alone keeps the caller's port.
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == AnsiString::npos) {
      error = "\"" + text + "\": missing ']' after the host";
      return false;
    }
    h = text.substr(1, close - 1);
    AnsiString rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        error = "\"" + text + "\": expected host:port";
        return false;
      }
      hasPort = true;
      portText = rest.substr(1);
    }
  } else {
    size_t colon = text.find(':');
    // Two colons outside brackets cannot be split into host and port, so the text is refused
    // rather than cut at the first colon.
    if (colon != AnsiString::npos && text.find(':', colon + 1) != AnsiString::npos) {
      error = "\"" + text + "\": put an address with colons in brackets, as [::1]:5190";
      return false;
    }
    h = text.substr(0, colon);
    if (colon != AnsiString::npos) {
      hasPort = true;
      portText = text.substr(colon + 1);
    }
  }
  if (h.empty()) {
    error = "\"" + text + "\": the host is missing";
    return false;
  }
  uint16_t p = port;
  if (hasPort) {
    uint32_t value = 0;
    // Only decimal digits pass, so "host:" with an empty port, or a port with a sign or a space,
    // fails before conversion; "70000" converts but fails the range.
    bool digits = !portText.empty() && portText.find_first_not_of("0123456789") == AnsiString::npos;
    if (!digits || !TryStrToUInt32(portText, value) || value < 1 || value > 65535) {
      error = "\"" + text + "\": the port must be a number from 1 to 65535";
      return false;
    }
    p = uint16_t(value);
  }
  host = h;
  port = p;
  return true;
}

}  // namespace app
