/*
 * Opens a workbook's ZIP archive read-only and inflates its parts one 64 KiB block at a time,
 * refusing any part that inflates past kXlsxMaxPartBytes or past the size the archive's directory
 * states for it. Read and Need gather a part into a string, and Parse feeds the blocks to an expat
 * parser. Every failure goes through Damaged, TooLarge or TooMuch, which raise through Fail with
 * the caller's source and the file's name.
 */
#include "platform/office/xlsxpackage.h"

#include <memory>

#include "platform/core/sysutils.h"
#include "platform/office/dispatch.h"

namespace office {

TPackage::TPackage(const AnsiString& fileName, const AnsiString& source) : name_(fileName), source_(source) {
  int err = 0;
  zip_ = zip_open(fileName.c_str(), ZIP_RDONLY, &err);
  if (!zip_) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    const AnsiString reason = zip_error_strerror(&e);
    zip_error_fini(&e);
    // libzip reports only a code here, so its text is got through a zip_error_t, which is finished
    // before Fail raises.
    Fail(source, "Cannot open " + fileName + " as an .xlsx workbook: " + reason);
  }
}

TPackage::~TPackage() {
  zip_discard(zip_);
}

bool TPackage::Has(const AnsiString& part) const {
  // Names match regardless of case, as in Inflate, so Has and Inflate agree on which parts exist.
  return zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE) >= 0;
}

bool TPackage::Inflate(const AnsiString& part, const std::function<void(std::string_view block)>& take) {
  const zip_int64_t index = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return false;
  zip_stat_t st;
  zip_stat_init(&st);
  const bool stated =
      zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
  // The stated size is checked only when the archive gives one; otherwise the running total below
  // is the only bound.
  if (stated && st.size > kXlsxMaxPartBytes) TooLarge(part);
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0),
                                                     zip_fclose);
  if (!f) Damaged(part, zip_strerror(zip_));
  char block[65536];
  uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), block, sizeof block);
    if (n < 0) Damaged(part, zip_file_strerror(f.get()));
    total += static_cast<uint64_t>(n);
    if (total > kXlsxMaxPartBytes) TooLarge(part);
    // More than the archive states is damage, found at once rather than at
    // the bound.
    if (stated && total > st.size) Damaged(part, "it inflates past the size the archive states for it");
    take(std::string_view(block, static_cast<size_t>(n)));
    // The empty read at the end is handed on before returning, so a parser gets its final call.
    if (n == 0) return true;
  }
}

bool TPackage::Parse(const AnsiString& part, XML_Parser parser, const std::exception_ptr& stopped) {
  return Inflate(part, [&](std::string_view block) {
    // An empty block marks the end of input for expat, so unclosed elements are caught then.
    if (XML_Parse(parser, block.data(), static_cast<int>(block.size()), block.empty()) != XML_STATUS_ERROR)
      return;
    // A handler that stopped the parser leaves its exception in stopped, and that exception is
    // raised instead of a damage message; an abort with no exception counts as damage.
    if (XML_GetErrorCode(parser) == XML_ERROR_ABORTED && stopped) std::rethrow_exception(stopped);
    Damaged(part, Format("%s at line %lu", XML_ErrorString(XML_GetErrorCode(parser)),
                         static_cast<unsigned long>(XML_GetCurrentLineNumber(parser))));
  });
}

std::optional<std::string> TPackage::Read(const AnsiString& part) {
  std::string data;
  if (!Inflate(part, [&](std::string_view block) { data += block; })) return std::nullopt;
  return data;
}

std::string TPackage::Need(const AnsiString& part) {
  auto data = Read(part);
  if (!data) Damaged(part, "missing");
  // Damaged never returns, so data holds a value here.
  return std::move(*data);
}

void TPackage::Damaged(const AnsiString& part, const AnsiString& reason) const {
  Fail(source_, "The workbook " + name_ + " is damaged (" + part + ": " + reason + ")");
}

void TPackage::TooLarge(const AnsiString& part) const {
  Fail(source_, "The workbook " + name_ + " cannot be read: its part " + part + " inflates to more than " +
                    IntToStr(int64_t(kXlsxMaxPartBytes >> 20)) + " MiB");
}

void TPackage::TooMuch(const AnsiString& what) const {
  Fail(source_, "The workbook " + name_ + " cannot be read: " + what + " would take more than " +
                    IntToStr(int64_t(kXlsxMaxBookBytes >> 20)) + " MiB of memory");
}

}  // namespace office
