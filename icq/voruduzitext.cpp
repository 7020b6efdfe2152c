// Rich text, UTF-8, XML, time-stamp, name=value, file and message-box helpers.
#include "icq/voruduzitext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "icq/voruduzi.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"

namespace icq {

namespace {

// ---- code page

std::atomic<uint32_t> gAnsiCodePage{CP_WINDOWS1252};

// ---- rich text

bool IsRtfControl(char c) {
  return c == '\\' || c == '{' || c == '}';
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

AnsiString WithoutLineBreaks(const AnsiString& Text) {
  AnsiString out;
  out.reserve(Text.size());
  for (char c : Text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Groups whose text is never shown: the header's tables, the document's
// information, and the groups a reader may skip ("\*").
bool IsRtfDestination(const AnsiString& Word) {
  if (Word == "*") return true;
  size_t n = 0;
  while (n < Word.size() && IsAsciiLetter(Word[n])) ++n;
  const AnsiString name = Word.substr(0, n);
  return name == "fonttbl" || name == "colortbl" || name == "stylesheet" || name == "info";
}

// What one token (the characters after a control character up to the next
// one) contributes to the plain text. After a "}" the token is text as it
// stands, its first blank included.
void HandleRtfToken(const AnsiString& Token, bool AfterGroup, AnsiString& Out) {
  if (AfterGroup) {
    Out += WithoutLineBreaks(Token);
    return;
  }
  if (Token == "par") {
    Out += "\r\n";
    return;
  }
  if (Token.size() >= 3 && Token[0] == '\'') {
    // Writers differ in the case of hex digits; both name the same byte.
    if (IsHexDigit(Token[1]) && IsHexDigit(Token[2]))
      Out += static_cast<char>(HexDigitValue(Token[1]) * 16 + HexDigitValue(Token[2]));
    Out.append(Token, 3);
    return;
  }
  // Only the paragraph word itself breaks a line: longer words that begin
  // with the same letters ("pard", "pardirnatural") are ordinary control
  // words and must not leave their tail in the text.
  size_t word = 0;
  while (word < Token.size() && IsAsciiLetter(Token[word])) ++word;
  const bool paragraph = word == 3 && Token.compare(0, 3, "par") == 0;
  const size_t blank = Token.find(' ');
  if (blank == AnsiString::npos && !paragraph) return;
  const AnsiString plain = WithoutLineBreaks(Token);
  if (paragraph) {
    Out += "\r\n";
    Out.append(plain, 3);
  } else {
    const size_t b = plain.find(' ');
    if (b != AnsiString::npos) Out.append(plain, b + 1);
  }
}

// ---- time texts

AnsiString FormatTimeStr(TDateTime When) {
  return FormatDateTime("hh:nn:ss", When);
}

AnsiString FormatDateStr(TDateTime When) {
  return FormatDateTime("dd mmm yyyy", When);
}

// ---- message box

std::mutex gHookLock;
TMessageBoxHook gMessageBoxHook;

}  // namespace

uint32_t AnsiCodePage() {
  return gAnsiCodePage.load(std::memory_order_relaxed);
}

bool SetAnsiCodePage(uint32_t CodePage) {
  if (CodePage != CP_WINDOWS1252 && CodePage != CP_WINDOWS1251) return false;
  gAnsiCodePage.store(CodePage, std::memory_order_relaxed);
  return true;
}

AnsiString StrReplaceAll(const AnsiString& Text, const AnsiString& What, const AnsiString& With) {
  if (What.empty()) return Text;
  AnsiString out;
  out.reserve(Text.size());
  size_t from = 0;
  for (size_t at; (at = Text.find(What, from)) != AnsiString::npos; from = at + What.size()) {
    out.append(Text, from, at - from);
    out += With;
  }
  out.append(Text, from);
  return out;
}

AnsiString Rtf2Txt(const AnsiString& Text) {
  if (Text.compare(0, 6, "{\\rtf1") != 0) return Text;
  // Escaped control characters would otherwise start tokens; as hex escapes
  // they come out as the characters they stand for.
  AnsiString s = StrReplaceAll(Text, "\\\\", "\\'5c");
  s = StrReplaceAll(s, "\\{", "\\'7b");
  s = StrReplaceAll(s, "\\}", "\\'7d");

  AnsiString out, token;
  bool collecting = false;
  // For every open group, whether it is (or lies inside) one whose text is not
  // shown; font and colour tables end their entries with ';' like any sentence.
  std::vector<bool> hidden;
  char starter = 0;      // the control character the token began after
  bool opening = false;  // the token is the first control word of a group
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsRtfControl(s[i])) {
      collecting = true;
      starter = s[i];
      opening = s[i] == '\\' && i > 0 && s[i - 1] == '{';
      if (s[i] == '{') hidden.push_back(!hidden.empty() && hidden.back());
      if (s[i] == '}' && !hidden.empty()) hidden.pop_back();
    }
    if (i + 1 < s.size() && IsRtfControl(s[i + 1])) {
      collecting = false;
      if (opening && !hidden.empty() && IsRtfDestination(token)) hidden.back() = true;
      if (hidden.empty() || !hidden.back()) HandleRtfToken(token, starter == '}', out);
      token.clear();
    }
    if (collecting && i + 1 < s.size()) token += s[i + 1];
  }
  return out;
}

AnsiString UTF8ToStr(const AnsiString& Text) {
  return Utf8ToAnsi(Text, static_cast<int>(AnsiCodePage()));
}

AnsiString UCS2BEToStr(const AnsiString& Bytes) {
  std::string utf8;
  utf8.reserve(Bytes.size());
  const size_t n = Bytes.size() / 2;
  // A byte-order mark read as U+FFFE, which is no character, says that the
  // sender wrote the text little-endian.
  const bool little = n > 0 && uint8_t(Bytes[0]) == 0xFF && uint8_t(Bytes[1]) == 0xFE;
  auto unit = [&](size_t i) -> char32_t {
    const char32_t first = uint8_t(Bytes[2 * i]), second = uint8_t(Bytes[2 * i + 1]);
    return little ? (second << 8) | first : (first << 8) | second;
  };
  for (size_t i = 0; i < n; ++i) {
    char32_t c = unit(i);
    if (c == 0xFEFF && i == 0) continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = U'?';
    }
    AppendUtf8(utf8, c);
  }
  if (Bytes.size() % 2 != 0) utf8 += '?';
  return UTF8ToStr(utf8);
}

namespace {

AnsiString MessageTextInSet(uint16_t Charset, const AnsiString& Bytes) {
  switch (Charset) {
    case kCharsetUCS2:
      return UCS2BEToStr(Bytes);
    case kCharsetLatin:
      // Senders write the Latin set as Windows does: 0x80-0x9F are its
      // quotes, dashes and euro sign, never the control characters of the
      // same numbers; the rest of the set is the same either way.
      return UTF8ToStr(AnsiToUtf8(Bytes, CP_WINDOWS1252));
    default:
      return Bytes;
  }
}

}  // namespace

AnsiString MessageTextToStr(uint16_t Charset, const AnsiString& Bytes) {
  AnsiString text = MessageTextInSet(Charset, Bytes);
  // A NUL is no character of a text: stored, it would end the message there.
  std::erase(text, '\0');
  return text;
}

bool IsUTF8Capability(const AnsiString& Text) { return SameText(Text, kUtf8Capability); }

AnsiString UTF8ToStrSmart(const AnsiString& Text) {
  AnsiString out;
  out.reserve(Text.size());
  const size_t n = Text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t b = static_cast<uint8_t>(Text[i]);
    if (b < 0xC0) {  // ASCII, or a continuation byte with nothing to continue
      out += Text[i++];
      continue;
    }
    const size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
    size_t k = 1;
    while (k < len && i + k < n && (static_cast<uint8_t>(Text[i + k]) & 0xC0) == 0x80) ++k;
    if (k == len) {
      out += UTF8ToStr(Text.substr(i, len));
      i += len;
    } else if (i + k == n) {
      break;  // cut off by the end of the text
    } else {
      // Not UTF-8 after all: the lead byte is an ANSI character of its own,
      // and what follows it is read afresh.
      out += Text[i++];
    }
  }
  return out;
}

AnsiString StrToUTF8(const AnsiString& Text) {
  return AnsiToUtf8(Text, static_cast<int>(AnsiCodePage()));
}

size_t UTF8HeadLen(const AnsiString& Text, size_t Max) {
  if (Text.size() <= Max) return Text.size();
  auto at = [&](size_t i) { return static_cast<uint8_t>(Text[i]); };
  // The first byte left out starts a character: the cut is clean.
  if ((at(Max) & 0xC0) != 0x80) return Max;
  size_t p = Max;
  for (int i = 0; i < 4 && p > 0; ++i) {
    --p;
    if ((at(p) & 0xC0) == 0x80) continue;
    const uint8_t lead = at(p);
    const size_t len = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 0;
    return len != 0 && p + len > Max ? p : Max;
  }
  return Max;
}

AnsiString GetXMLEntry(const AnsiString& Tag, const AnsiString& XML) {
  const size_t p1 = XML.find("<" + Tag + ">");
  const size_t p2 = XML.find("</" + Tag + ">");
  if (p1 == AnsiString::npos || p2 == AnsiString::npos) return "";
  const size_t from = p1 + Tag.size() + 2;
  if (p2 < from) return "";
  return XML.substr(from, p2 - from);
}

AnsiString STime() {
  return FormatTimeStr(NowUTC());
}

AnsiString GetSMSTime() {
  const TDateTime now = NowUTC();  // one reading, so date and time agree
  return FormatDateStr(now) + " " + FormatTimeStr(now) + " GMT";
}

AnsiString ExtractName(const AnsiString& Line) {
  const size_t p = Line.find('=');
  return p == AnsiString::npos ? AnsiString() : Line.substr(0, p);
}

AnsiString ExtractValue(const AnsiString& Line) {
  const size_t p = Line.find('=');
  return p == AnsiString::npos ? AnsiString() : Line.substr(p + 1);
}

bool FileExists(const AnsiString& FileName) {
  struct stat st;
  return !FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int32_t FileSize(const AnsiString& FileName) {
  if (FileName.empty()) return -1;
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  int32_t size = -1;
  if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
    size = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
  ::close(fd);
  return size;
}

void LogText(const AnsiString& FileName, const AnsiString& Text) {
  if (FileName.empty()) return;
  std::FILE* f = std::fopen(FileName.c_str(), "ab");
  if (!f) return;
  const AnsiString line = Text + "\r\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void ShowMessage(const AnsiString& Text) {
  TMessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(gHookLock);
    hook = gMessageBoxHook;
  }
  if (hook) {
    hook("Message", Text);
  } else {
    std::fprintf(stderr, "Message: %s\n", Text.c_str());
  }
}

void ShowMessage(int32_t Number) {
  ShowMessage(IntToStr(Number));
}

void SetMessageBoxHook(TMessageBoxHook Hook) {
  std::lock_guard<std::mutex> lock(gHookLock);
  gMessageBoxHook = std::move(Hook);
}

}  // namespace icq
