/*
 * Turns a list of tables into a minimal .docx and saves it. DocumentXml builds the
 * WordprocessingML body on a fixed A4 page. ZipPackage packs that body, with fixed content-type
 * and relationship parts, into an in-memory ZIP through libzip. WriteDocx then hands those bytes
 * to SaveBytesAtomically. Every archive failure becomes an EOleException carrying Source through
 * Fail.
 */
#include "platform/office/docxfile.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/core/codepage.h"
#include "platform/office/atomicsave.h"
#include "platform/office/dispatch.h"

namespace office {

namespace {

// Declares .rels and .xml parts by extension, and overrides document.xml as the main document.
constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

constexpr const char* kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

// An A4 page with margins of one inch, in twentieths of a point.
constexpr int kPageWidth = 11906, kPageHeight = 16838, kMargin = 1440;
// 11906 - 2 * 1440 = 9026 twips of text width, which each table splits among its columns.
constexpr int kTextWidth = kPageWidth - 2 * kMargin;

const char* JustificationOf(TParagraphAlignment a) {
  switch (a) {
    case paCenter:
      return "center";
    case paRight:
      return "right";
    case paJustify:
      return "both";
    // nullptr stands for left alignment, so those cells' paragraphs get no justification property
    // at all.
    default:
      return nullptr;
  }
}

// A run of text: characters XML must escape are escaped, tabs become tab
// marks, vertical tabs line breaks, and other control characters, which
// XML cannot carry, are left out.
void AppendRun(std::string& out, const AnsiString& text) {
  if (text.empty()) return;
  out += "<w:r><w:t xml:space=\"preserve\">";
  // Escaping byte by byte works on UTF-8, since every byte of a multibyte character is 0x80 or
  // above: none is mistaken for markup, and the >= 0x20 test keeps them all.
  for (char ch : AnsiToUtf8(text)) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\t':
        // Closing and reopening w:t puts the tab mark between two text elements of the same run.
        out += "</w:t><w:tab/><w:t xml:space=\"preserve\">";
        break;
      case '\v':
        out += "</w:t><w:br/><w:t xml:space=\"preserve\">";
        break;
      default:
        if (static_cast<unsigned char>(ch) >= 0x20) out += ch;
    }
  }
  out += "</w:t></w:r>";
}

void AppendCell(std::string& out, const TDocCell& cell, int width) {
  out += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>";
  const char* jc = JustificationOf(cell.Alignment);
  const std::string props = jc ? std::string("<w:pPr><w:jc w:val=\"") + jc + "\"/></w:pPr>" : std::string();
  // Every line of the text is a paragraph of its own, each aligned alike.
  size_t start = 0;
  for (;;) {
    const size_t end = cell.Text.find_first_of("\r\n", start);
    out += "<w:p>" + props;
    AppendRun(out, cell.Text.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start));
    out += "</w:p>";
    if (end == AnsiString::npos) break;
    // CR LF counts as one break, so "a\r\nb" gives two paragraphs, while "a\n\rb" gives three, the
    // middle one empty; a trailing break adds an empty last paragraph.
    start = end + (cell.Text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  out += "</w:tc>";
}

void AppendTable(std::string& out, const TDocTable& table) {
  // Columns share the width evenly: 3 columns give 9026 / 3 = 3008 twips each, and max keeps each
  // column at least 1 twip wide.
  const int width = std::max(1, kTextWidth / table.Cols);
  // An auto width of 0 leaves the table's width to the fixed grid; w:sz 4, in eighths of a point,
  // makes each border half a point thick.
  out += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    out += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
  out += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
  for (int c = 0; c < table.Cols; ++c) out += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
  out += "</w:tblGrid>";
  for (int r = 0; r < table.Rows; ++r) {
    out += "<w:tr>";
    for (int c = 0; c < table.Cols; ++c) AppendCell(out, table.At(r, c), width);
    out += "</w:tr>";
  }
  out += "</w:tbl>";
}

std::string DocumentXml(const TDocumentData& doc) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  // A paragraph after every table: two tables in a row would run into one,
  // and a body ends with a paragraph.
  for (const auto& table : doc.Tables) {
    AppendTable(out, *table);
    out += "<w:p/>";
  }
  if (doc.Tables.empty()) out += "<w:p/>";
  // The section properties close the body with the A4 size and one-inch margins; header and footer
  // sit 720 twips, half an inch, from the edge.
  out += "<w:sectPr><w:pgSz w:w=\"" + std::to_string(kPageWidth) + "\" w:h=\"" + std::to_string(kPageHeight) +
         "\"/><w:pgMar w:top=\"" + std::to_string(kMargin) + "\" w:right=\"" + std::to_string(kMargin) +
         "\" w:bottom=\"" + std::to_string(kMargin) + "\" w:left=\"" + std::to_string(kMargin) +
         "\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  return out;
}

// The parts as a ZIP archive, made in memory.
std::string ZipPackage(const std::vector<std::pair<const char*, std::string_view>>& parts,
                       const AnsiString& fileName, const AnsiString& source) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer source that grows as the archive writes into it; ZIP_TRUNCATE starts the
  // archive empty.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  // Fail is noreturn, so each call of fail ends the function once the error record is released.
  auto fail = [&](const AnsiString& reason) {
    zip_error_fini(&error);
    Fail(source, "Cannot write " + fileName + ": " + reason);
  };
  if (!zip) {
    if (buffer) zip_source_free(buffer);
    fail(zip_error_strerror(&error));
  }
  for (const auto& [name, data] : parts) {
    // With freep 0 the buffer refers to the part's bytes rather than owning them; libzip reads
    // them when the archive is closed, so they must live until then.
    zip_source_t* src = zip_source_buffer(zip, data.data(), data.size(), 0);
    if (!src || zip_file_add(zip, name, src, ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      // The reason is copied before zip_discard frees the archive that holds the message.
      const AnsiString reason = zip_strerror(zip);
      zip_discard(zip);
      fail(reason);
    }
  }
  // The buffer outlives the archive, which writes into it as it closes.
  zip_source_keep(buffer);
  if (zip_close(zip) < 0) {
    const AnsiString reason = zip_strerror(zip);
    zip_discard(zip);
    zip_source_free(buffer);
    fail(reason);
  }
  std::string bytes;
  zip_stat_t stat;
  // The buffer now holds the finished archive: its size comes from stat, and its bytes are read in
  // one call, where a short read counts as failure.
  if (zip_source_stat(buffer, &stat) == 0 && zip_source_open(buffer) == 0) {
    bytes.resize(stat.size);
    const zip_int64_t n = zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    if (n != zip_int64_t(stat.size)) bytes.clear();
  }
  zip_source_free(buffer);
  // An empty result, from a failed stat or open or a short read, is reported as the one failure.
  if (bytes.empty()) fail("the archive could not be read back");
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

void WriteDocx(const TDocumentData& Document, const AnsiString& FileName, const AnsiString& Source) {
  const std::string document = DocumentXml(Document);
  const std::string package = ZipPackage({{"[Content_Types].xml", kContentTypes},
                                          {"_rels/.rels", kPackageRels},
                                          {"word/document.xml", document}},
                                         FileName, Source);
  // The whole package is built in memory first, so a failure while building it never touches the
  // target file.
  SaveBytesAtomically(FileName, Source, package);
}

}  // namespace office
