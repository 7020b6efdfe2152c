// INI stores.
#include "platform/core/inifiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/atomicfile.h"

namespace {

// Section and ident names match without regard to letter case, through SameText.
bool SameName(const AnsiString& a, const AnsiString& b) {
  return SameText(a, b);
}

// Either character is refused, because Load strips one trailing CR and splits lines at LF, so a
// value holding one would come back as two lines.
bool HasBreak(const AnsiString& s) {
  return s.find('\r') != AnsiString::npos || s.find('\n') != AnsiString::npos;
}

// Load ends a section name at the first ']' and an ident at the first '=', so names holding those
// characters would read back cut short.
void CheckNames(const AnsiString& section, const AnsiString& ident) {
  if (Trim(section).empty() || HasBreak(section) || section.find(']') != AnsiString::npos)
    throw EIniFileException("Invalid section name '" + section + "'");
  // A line that starts with "[" reads back as a section header, with ";" or "#" as a comment.
  const AnsiString trimmed = Trim(ident);
  if (trimmed.empty() || HasBreak(ident) || ident.find('=') != AnsiString::npos || trimmed.front() == '[' ||
      trimmed.front() == ';' || trimmed.front() == '#')
    throw EIniFileException("Invalid ident '" + ident + "' in section [" + section + "]");
}

// The value as it is read: trimmed, one pair of matching quotes taken off.
AnsiString Unquote(AnsiString v) {
  // Blanks are trimmed before the quote test, so `  "a b"  ` reads as `a b`; a lone quote such as
  // `'a` has no matching end and is kept.
  v = Trim(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

// The value as it is written, so that Unquote gives it back.
AnsiString Quote(const AnsiString& v) {
  // An empty value is written as nothing after '=' and reads back empty.
  if (v.empty()) return v;
  const bool edges = v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t';
  const bool quoteFirst = v.front() == '"' || v.front() == '\'';
  // Exactly one pair of double quotes is added and Unquote takes one pair off: ` a` is written `"
  // a"` and read as ` a`; `"x"` is written `""x""` and read as `"x"`.
  return edges || quoteFirst ? "\"" + v + "\"" : v;
}

bool ParseInt(const AnsiString& text, int32_t& out) {
  AnsiString t = Trim(text);
  if (t.empty()) return false;
  bool neg = false;
  size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    i = 1;
  }
  // "$" or "0x" after the sign switches to base 16: "$1F" and "0x1F" both give 31, and "-$10"
  // gives -16.
  int base = 10;
  if (t.compare(i, 1, "$") == 0) {
    base = 16;
    ++i;
  } else if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // strtoll would take a second sign or blanks here ("--5", "$-5").
  if (i >= t.size() || !(base == 16 ? std::isxdigit(static_cast<unsigned char>(t[i]))
                                    : std::isdigit(static_cast<unsigned char>(t[i]))))
    return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str() + i, &end, base);
  // The whole trimmed text must be consumed, so "12abc" fails; errno catches values beyond long
  // long.
  if (errno != 0 || end != t.c_str() + t.size()) return false;
  const long long signedV = neg ? -v : v;
  // Unsigned hex up to 32 bits wraps into the int32: "$FFFFFFFF" gives -1 and "$80000000" gives
  // INT32_MIN.
  if (base == 16 && !neg && v > 0x7FFFFFFFLL && v <= 0xFFFFFFFFLL) {
    // Hexadecimal values fill the 32 bits, as colours are written.
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  if (signedV < INT32_MIN || signedV > INT32_MAX) return false;
  out = static_cast<int32_t>(signedV);
  return true;
}

}  // namespace

// ---- TCustomIniFile

int32_t TCustomIniFile::ReadInteger(const AnsiString& Section, const AnsiString& Ident, int32_t Default) {
  int32_t v = 0;
  // A missing ident reads as the empty string, which ParseInt refuses, so Default is returned.
  return ParseInt(ReadString(Section, Ident, AnsiString()), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const AnsiString& Section, const AnsiString& Ident, int32_t Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

bool TCustomIniFile::ReadBool(const AnsiString& Section, const AnsiString& Ident, bool Default) {
  int32_t v = 0;
  // Any nonzero number, such as "-1" or "$10", is true.
  return ParseInt(ReadString(Section, Ident, AnsiString()), v) ? v != 0 : Default;
}

void TCustomIniFile::WriteBool(const AnsiString& Section, const AnsiString& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

// A section whose lines are only comments or blanks has no idents and counts as absent here.
bool TCustomIniFile::SectionExists(const AnsiString& Section) {
  TStringList idents;
  ReadSection(Section, &idents);
  return idents.Count() > 0;
}

// Both checks go through the virtual ReadSection, so they follow whatever a subclass stores.
bool TCustomIniFile::ValueExists(const AnsiString& Section, const AnsiString& Ident) {
  TStringList idents;
  ReadSection(Section, &idents);
  for (int i = 0; i < idents.Count(); ++i)
    if (SameName(idents.Strings(i), Ident)) return true;
  return false;
}

// ---- TIniFile

TIniFile::TIniFile(const AnsiString& FileName) : TCustomIniFile(FileName) {
  Load();
}

TIniFile::~TIniFile() = default;

void TIniFile::Load() {
  // Only a regular file holds a store: a pipe's name would wait for a writer.
  struct stat info {};
  // A missing or unreadable file leaves both preamble_ and sections_ empty.
  if (::stat(FileName().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::ifstream in(FileName(), std::ios::binary);
  if (!in) return;
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const AnsiString t = Trim(line);
    if (!t.empty() && t.front() == '[') {
      const size_t close = t.find(']');
      // The name is the text between '[' and the first ']', or the rest of the line when no ']'
      // follows.
      const AnsiString name = Trim(t.substr(1, close == AnsiString::npos ? AnsiString::npos : close - 1));
      Section* existing = Find(name);
      // The later header line is not stored, so a rewrite puts its lines under the first header.
      if (existing) {
        // A section named twice reads as one, in the order written.
        current = existing;
      } else {
        // The raw header line is kept so that UpdateFile writes it back as read.
        sections_.push_back(Section{name, line, {}});
        current = &sections_.back();
      }
      continue;
    }
    Line l;
    l.raw = line;
    const size_t eq = line.find('=');
    // Only lines with '=', a nonblank ident and no leading ';' or '#' are entries; everything else
    // is kept as raw text.
    if (eq != AnsiString::npos && !t.empty() && t.front() != ';' && t.front() != '#' &&
        !Trim(line.substr(0, eq)).empty()) {
      l.entry = true;
      l.ident = Trim(line.substr(0, eq));
      l.value = Unquote(line.substr(eq + 1));
    }
    (current ? current->lines : preamble_).push_back(l);
  }
}

// Names are taken without blanks at their ends, as the file gives them back.
TIniFile::Section* TIniFile::Find(const AnsiString& name) {
  const AnsiString trimmed = Trim(name);
  for (Section& s : sections_)
    if (SameName(s.name, trimmed)) return &s;
  return nullptr;
}

// With duplicate idents the first in file order wins, for reads, writes and deletes alike.
const TIniFile::Line* TIniFile::FindEntry(const Section* s, const AnsiString& ident) const {
  if (!s) return nullptr;
  const AnsiString trimmed = Trim(ident);
  for (const Line& l : s->lines)
    if (l.entry && SameName(l.ident, trimmed)) return &l;
  return nullptr;
}

AnsiString TIniFile::ReadString(const AnsiString& Section, const AnsiString& Ident,
                                const AnsiString& Default) {
  const Line* l = FindEntry(Find(Section), Ident);
  return l ? l->value : Default;
}

void TIniFile::WriteString(const AnsiString& Section, const AnsiString& Ident, const AnsiString& Value) {
  CheckNames(Section, Ident);
  if (HasBreak(Value))
    throw EIniFileException("The value of " + Ident + " in [" + Section + "] holds a line break");
  TIniFile::Section* s = Find(Section);
  if (!s) {
    const AnsiString name = Trim(Section);
    // A new section is appended after all existing ones, with a header built from the trimmed
    // name.
    sections_.push_back(TIniFile::Section{name, "[" + name + "]", {}});
    s = &sections_.back();
  }
  Line* target = const_cast<Line*>(FindEntry(s, Ident));
  if (!target) {
    // New entries go after the section's last entry, before trailing blank lines.
    size_t at = s->lines.size();
    while (at > 0 && !s->lines[at - 1].entry && Trim(s->lines[at - 1].raw).empty()) --at;
    s->lines.insert(s->lines.begin() + static_cast<long>(at), Line{true, Trim(Ident), Value, AnsiString()});
    target = &s->lines[at];
  }
  target->value = Value;
  // The raw line is rebuilt from ident and value, so the original spacing around '=' is replaced.
  target->raw = target->ident + "=" + Quote(Value);
  Changed();
}

void TIniFile::ReadSection(const AnsiString& Section, TStrings* Strings) {
  if (!Strings) return;
  Strings->Clear();
  if (const TIniFile::Section* s = Find(Section))
    for (const Line& l : s->lines)
      if (l.entry) Strings->Add(l.ident);
}

void TIniFile::ReadSections(TStrings* Strings) {
  if (!Strings) return;
  Strings->Clear();
  for (const Section& s : sections_) Strings->Add(s.name);
}

void TIniFile::EraseSection(const AnsiString& Section) {
  const TIniFile::Section* s = Find(Section);
  if (!s) return;
  // The whole section goes, including its comments and blank lines.
  sections_.erase(sections_.begin() + (s - sections_.data()));
  Changed();
}

void TIniFile::DeleteKey(const AnsiString& Section, const AnsiString& Ident) {
  TIniFile::Section* s = Find(Section);
  const Line* entry = FindEntry(s, Ident);
  if (!entry) return;
  // Only the first matching line is removed; a later duplicate then becomes the visible one.
  s->lines.erase(s->lines.begin() + (entry - s->lines.data()));
  Changed();
}

void TIniFile::Changed() {
  // TMemIniFile clears writeThrough_, so its changes reach the file only through an explicit
  // UpdateFile.
  if (writeThrough_) UpdateFile();
}

void TIniFile::UpdateFile() {
  std::ostringstream out;
  // Lines are always written with CRLF endings, whatever the file had.
  for (const Line& l : preamble_) out << l.raw << "\r\n";
  for (const Section& s : sections_) {
    out << s.header << "\r\n";
    for (const Line& l : s.lines) out << l.raw << "\r\n";
  }
  const std::string data = out.str();
  try {
    // A crash or a full disk leaves the old file or the new one, never half of one.
    TAtomicFileStream file(FileName());
    file.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    file.Commit();
  } catch (const EStreamError& e) {
    // Stream failures surface as EIniFileException carrying the stream's message.
    throw EIniFileException("Unable to write to " + FileName() + ": " + e.Message());
  }
}

TMemIniFile::TMemIniFile(const AnsiString& FileName) : TIniFile(FileName) {
  // The base constructor has already loaded the file; only later writes are held in memory.
  writeThrough_ = false;
}
