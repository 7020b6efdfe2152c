// Reads the driver description over the CUPS server's own HTTP interface
// (the path every CUPS client asks for a queue's PPD) and picks the
// InputSlot option out of it; the PPD reading functions of libcups are
// deprecated, and only these few lines of the file matter here.
#include "platform/gui/cupsbins.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/core/codepage.h"

namespace gui {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A translation string may carry bytes as hexadecimal pairs in angle brackets.
std::string DecodeHex(std::string_view text) {
  std::string out;
  bool hex = false;
  int high = -1;
  for (char c : text) {
    if (!hex) {
      if (c == '<')
        hex = true;
      else
        out += c;
      continue;
    }
    if (c == '>') {
      hex = false;
      high = -1;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      out += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  return out;
}

// The system's code for the slots it has one for; compared without case and
// without the separators that drivers put into their keywords.
int StandardBin(std::string_view keyword) {
  std::string k;
  for (char c : keyword)
    if (std::isalnum(static_cast<unsigned char>(c))) k += static_cast<char>(std::tolower(c));
  static const std::pair<const char*, int> kBins[] = {
      {"auto", DMBIN_AUTO},
      {"autoselect", DMBIN_AUTO},
      {"automatic", DMBIN_AUTO},
      {"manual", DMBIN_MANUAL},
      {"manualfeed", DMBIN_MANUAL},
      {"upper", DMBIN_UPPER},
      {"top", DMBIN_UPPER},
      {"lower", DMBIN_LOWER},
      {"bottom", DMBIN_LOWER},
      {"middle", DMBIN_MIDDLE},
      {"envelope", DMBIN_ENVELOPE},
      {"envmanual", DMBIN_ENVMANUAL},
      {"manualenvelope", DMBIN_ENVMANUAL},
      {"tractor", DMBIN_TRACTOR},
      {"largecapacity", DMBIN_LARGECAPACITY},
      {"cassette", DMBIN_CASSETTE},
  };
  for (const auto& [name, code] : kBins)
    if (k == name) return code;
  return 0;
}

}  // namespace

TInputSlots ParsePpdInputSlots(const std::string& ppd) {
  bool utf8 = false;
  std::string defaultKeyword;
  std::vector<std::pair<std::string, std::string>> entries;  // keyword, translation
  bool inQuote = false;
  size_t pos = 0;
  while (pos < ppd.size()) {
    size_t end = std::min(ppd.find_first_of("\r\n", pos), ppd.size());
    std::string_view line(ppd.data() + pos, end - pos);
    pos = end + (ppd.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    // A quoted value may run over several lines; what is inside is no entry.
    const bool oddQuotes = std::count(line.begin(), line.end(), '"') % 2 == 1;
    if (inQuote) {
      inQuote = !oddQuotes;
      continue;
    }
    if (line.size() < 2 || line[0] != '*' || line[1] == '%') continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    inQuote = oddQuotes;
    std::string_view head = line.substr(1, colon - 1), value = Trim(line.substr(colon + 1));
    size_t space = head.find_first_of(" \t");
    std::string_view keyword = head.substr(0, space);
    std::string_view option = space == std::string_view::npos ? std::string_view() : Trim(head.substr(space));
    if (keyword == "LanguageEncoding") {
      utf8 = value == "UTF-8";
    } else if (keyword == "DefaultInputSlot") {
      defaultKeyword = std::string(value.substr(0, value.find_first_of(" \t")));
    } else if (keyword == "InputSlot" && !option.empty()) {
      size_t slash = option.find('/');
      std::string name(option.substr(0, slash));
      bool known =
          std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
      if (!name.empty() && !known)
        entries.emplace_back(
            name, slash == std::string_view::npos ? std::string() : DecodeHex(option.substr(slash + 1)));
    }
  }

  TInputSlots result;
  for (size_t i = 0; i < entries.size(); ++i) {
    TInputSlot slot;
    slot.Keyword = entries[i].first;
    const std::string& text = entries[i].second.empty() ? entries[i].first : entries[i].second;
    slot.Name = utf8 ? Utf8ToAnsi(text) : text;
    slot.Code = StandardBin(slot.Keyword);
    bool taken = std::any_of(result.Slots.begin(), result.Slots.end(),
                             [&](const TInputSlot& s) { return s.Code == slot.Code; });
    if (slot.Code == 0 || taken) slot.Code = DMBIN_USER + int(i);
    if (slot.Keyword == defaultKeyword) result.Default = slot.Code;
    result.Slots.push_back(std::move(slot));
  }
  return result;
}

TInputSlots ReadCupsInputSlots(const AnsiString& printer, const AnsiString& server) {
  if (printer.empty() || printer.find_first_of("/?# \t") != AnsiString::npos) return {};
  std::string host = server.empty() ? std::string(cupsServer()) : server;
  int port = ippPort();
  // "host:port"; a socket path or a bare IPv6 address has no port to split off.
  size_t colon = host.rfind(':');
  if (!host.empty() && host[0] != '/' && colon != std::string::npos && host.find(':') == colon) {
    port = std::atoi(host.c_str() + colon + 1);
    host.erase(colon);
  }
  std::unique_ptr<http_t, void (*)(http_t*)> http(
      httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 3000, nullptr), httpClose);
  if (!http) return {};
  httpSetTimeout(http.get(), 5.0, nullptr, nullptr);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
  if (!file) return {};
  AnsiString resource = "/printers/" + printer + ".ppd";
  if (cupsGetFd(http.get(), resource.c_str(), fileno(file.get())) != HTTP_STATUS_OK) return {};
  std::string ppd;
  std::rewind(file.get());
  char buffer[8192];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) ppd.append(buffer, n);
  return ParsePpdInputSlots(ppd);
}

}  // namespace gui
