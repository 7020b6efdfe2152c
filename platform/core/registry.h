// The registry's INI face: the same section/ident/value model as an INI file,
// kept under a key path ("Software\Maker\Program"). On this platform the
// registry is a tree of INI files of our own under the user's configuration
// directory ($XDG_CONFIG_HOME, else ~/.config): each key is a file
// <root>/registry/<path>.ini, its sections the key's subkeys. Values written
// through one key object read back unchanged through another.
#pragma once

#include <memory>

#include "platform/core/inifiles.h"

class TRegistryIniFile : public TCustomIniFile {
 public:
  // Raises EIniFileException for a key path that names no key (empty, or
  // with "." or ".." parts).
  explicit TRegistryIniFile(const AnsiString& Key);
  ~TRegistryIniFile() override;

  AnsiString ReadString(const AnsiString& Section, const AnsiString& Ident,
                        const AnsiString& Default) override;
  void WriteString(const AnsiString& Section, const AnsiString& Ident, const AnsiString& Value) override;
  void ReadSection(const AnsiString& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void EraseSection(const AnsiString& Section) override;
  void DeleteKey(const AnsiString& Section, const AnsiString& Ident) override;
  void UpdateFile() override;

  // The file that holds a key.
  static AnsiString KeyFileName(const AnsiString& Key);

 private:
  void EnsureDirectory();
  std::unique_ptr<TIniFile> file_;
};
