// The registry's INI face over INI files under the user's configuration directory.
#include "platform/core/registry.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace {

// XDG_CONFIG_HOME when set and not empty, else $HOME/.config, else ./.config relative to the
// working directory.
AnsiString ConfigRoot() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  return AnsiString(home && *home ? home : ".") + "/.config";
}

// A key part as a file name: letters, digits and a few marks stay, every
// other byte becomes %XX, so no part can climb out of the tree.
AnsiString PartName(const AnsiString& part) {
  // Bytes are tested as unsigned char for std::isalnum; "%" itself is escaped too, so "a%b"
  // becomes "a%25b".
  AnsiString out;
  for (unsigned char c : part) {
    if (std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += Format("%%%02X", c);
    }
  }
  return out;
}

}  // namespace

// Splits on both '\' and '/', trims each part and drops empty ones, so "Software\\Maker\" and
// "Software/Maker" name the same file, <root>/vexregistry/Software/Maker.ini; only the last part
// takes the ".ini".
AnsiString TRegistryIniFile::KeyFileName(const AnsiString& Key) {
  AnsiString path = ConfigRoot() + "/vexregistry";
  AnsiString part;
  int parts = 0;
  auto flush = [&] {
    const AnsiString t = Trim(part);
    part.clear();
    if (t.empty()) return;
    // Checked after trimming, so " .. " is refused as well.
    if (t == "." || t == "..") throw EIniFileException("Invalid registry key '" + Key + "'");
    path += "/" + PartName(t);
    ++parts;
  };
  for (char c : Key) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  if (parts == 0) throw EIniFileException("Invalid registry key '" + Key + "'");
  return path + ".ini";
}

TRegistryIniFile::TRegistryIniFile(const AnsiString& Key) : TCustomIniFile(Key) {
  // The file name is worked out here, so a bad key throws before any file is touched.
  file_ = std::make_unique<TIniFile>(KeyFileName(Key));
}

TRegistryIniFile::~TRegistryIniFile() = default;

// Creates every missing directory on the file's path; only WriteString and UpdateFile call it, so
// reading a missing key creates nothing.
void TRegistryIniFile::EnsureDirectory() {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file_->FileName()).parent_path(), ec);
  if (ec) throw EIniFileException("Unable to create the registry key " + FileName() + ": " + ec.message());
}

AnsiString TRegistryIniFile::ReadString(const AnsiString& Section, const AnsiString& Ident,
                                        const AnsiString& Default) {
  return file_->ReadString(Section, Ident, Default);
}

void TRegistryIniFile::WriteString(const AnsiString& Section, const AnsiString& Ident,
                                   const AnsiString& Value) {
  EnsureDirectory();
  file_->WriteString(Section, Ident, Value);
}

void TRegistryIniFile::ReadSection(const AnsiString& Section, TStrings* Strings) {
  file_->ReadSection(Section, Strings);
}

void TRegistryIniFile::ReadSections(TStrings* Strings) {
  file_->ReadSections(Strings);
}

void TRegistryIniFile::EraseSection(const AnsiString& Section) {
  file_->EraseSection(Section);
}

void TRegistryIniFile::DeleteKey(const AnsiString& Section, const AnsiString& Ident) {
  file_->DeleteKey(Section, Ident);
}

void TRegistryIniFile::UpdateFile() {
  EnsureDirectory();
  file_->UpdateFile();
}
