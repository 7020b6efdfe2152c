// A workbook's package as the reader and the package editor see it: the parts
// of a ZIP archive, each inflated a block at a time and refused once it
// inflates past kXlsxMaxPartBytes or past the size the archive states for
// it, whatever the archive claims. Failures are EOleException with the
// caller's source, naming the file and the part.
#pragma once

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/office/xlsxfile.h"

namespace office {

class TPackage {
 public:
  TPackage(const AnsiString& fileName, const AnsiString& source);
  ~TPackage();
  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;

  zip_t* Zip() const { return zip_; }
  bool Has(const AnsiString& part) const;

  // Feeds the part to the parser a block at a time; false when there is no
  // such part. A parse that a handler stopped raises the handler's exception.
  bool Parse(const AnsiString& part, XML_Parser parser, const std::exception_ptr& stopped);
  // The whole part; nothing when there is no such part.
  std::optional<std::string> Read(const AnsiString& part);
  // The whole part, which the package must have.
  std::string Need(const AnsiString& part);

  // What the reader keeps of the workbook, counted against kXlsxMaxBookBytes:
  // Fits is false once past it, Charge raises then.
  bool Fits(uint64_t bytes) {
    used_ += bytes;
    return used_ <= kXlsxMaxBookBytes;
  }
  void Charge(uint64_t bytes, const char* what) {
    if (!Fits(bytes)) TooMuch(what);
  }
  void Refund(uint64_t bytes) { used_ -= std::min(used_, bytes); }

  const AnsiString& Name() const { return name_; }
  const AnsiString& Source() const { return source_; }

  [[noreturn]] void Damaged(const AnsiString& part, const AnsiString& reason) const;
  [[noreturn]] void TooLarge(const AnsiString& part) const;
  [[noreturn]] void TooMuch(const AnsiString& what) const;

  // Hands the part's inflated bytes to take, a block at a time, the last
  // call with an empty block; false when there is no such part.
  bool Inflate(const AnsiString& part, const std::function<void(std::string_view block)>& take);

 private:
  AnsiString name_, source_;
  zip_t* zip_ = nullptr;
  uint64_t used_ = 0;
};

}  // namespace office
