// INI stores: sections of ident = value pairs, read and written as strings,
// integers and Booleans. TIniFile keeps them in a text file; every write goes
// to the file at once, saved whole (platform/core/atomicfile.h), so a crash
// leaves the old file or the new one, never half of one. TMemIniFile keeps
// the writes in memory until UpdateFile saves them all in one step. Sections and idents
// compare without regard to letter case; comments, blank lines and the order
// of entries survive a rewrite.
//
// What a text INI file cannot hold is refused with EIniFileException: line
// breaks anywhere, "=" in an ident, "]" in a section name, empty names.
// Values with spaces at either end or a leading quote are written in double
// quotes, so they read back unchanged. A value that is not a number reads as
// the default of ReadInteger.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/stringlist.h"

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(AnsiString FileName) : fileName_(std::move(FileName)) {}
  const AnsiString& FileName() const { return fileName_; }

  virtual AnsiString ReadString(const AnsiString& Section, const AnsiString& Ident,
                                const AnsiString& Default) = 0;
  virtual void WriteString(const AnsiString& Section, const AnsiString& Ident, const AnsiString& Value) = 0;
  // Decimal, or hexadecimal after "$" or "0x"; anything else gives Default.
  virtual int32_t ReadInteger(const AnsiString& Section, const AnsiString& Ident, int32_t Default);
  virtual void WriteInteger(const AnsiString& Section, const AnsiString& Ident, int32_t Value);
  // "0" is false, any other number true; anything else gives Default.
  virtual bool ReadBool(const AnsiString& Section, const AnsiString& Ident, bool Default);
  virtual void WriteBool(const AnsiString& Section, const AnsiString& Ident, bool Value);
  // The idents of a section, in file order.
  virtual void ReadSection(const AnsiString& Section, TStrings* Strings) = 0;
  virtual void ReadSections(TStrings* Strings) = 0;
  virtual void EraseSection(const AnsiString& Section) = 0;
  virtual void DeleteKey(const AnsiString& Section, const AnsiString& Ident) = 0;
  virtual void UpdateFile() = 0;
  bool SectionExists(const AnsiString& Section);
  bool ValueExists(const AnsiString& Section, const AnsiString& Ident);

 private:
  AnsiString fileName_;
};

class TIniFile : public TCustomIniFile {
 public:
  // A missing file is an empty store; it is made by the first write.
  explicit TIniFile(const AnsiString& FileName);
  ~TIniFile() override;

  AnsiString ReadString(const AnsiString& Section, const AnsiString& Ident,
                        const AnsiString& Default) override;
  void WriteString(const AnsiString& Section, const AnsiString& Ident, const AnsiString& Value) override;
  void ReadSection(const AnsiString& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void EraseSection(const AnsiString& Section) override;
  void DeleteKey(const AnsiString& Section, const AnsiString& Ident) override;
  // Writes the store to its file (every change already did).
  void UpdateFile() override;

 protected:
  // Whether each change is written at once.
  bool writeThrough_ = true;

 private:
  struct Line {
    bool entry = false;
    AnsiString ident, value, raw;
  };
  struct Section {
    AnsiString name, header;
    std::vector<Line> lines;
  };
  Section* Find(const AnsiString& name);
  const Line* FindEntry(const Section* s, const AnsiString& ident) const;
  void Load();
  void Changed();
  std::vector<Line> preamble_;
  std::vector<Section> sections_;
};

// An INI file whose changes are written only by UpdateFile, all of them
// together or none: a save of many values that fails half way leaves the
// file as it was. Changes not written by UpdateFile are dropped.
class TMemIniFile : public TIniFile {
 public:
  explicit TMemIniFile(const AnsiString& FileName);
};
