// Workbooks built byte by byte for the tests, the benchmark and the fuzzing
// harness of the workbook reader: a ZIP archive written here (zlib's raw
// deflate, or stored), so that a part can be streamed far larger than the
// memory the test has, can claim a size it does not have, or can use a
// compression method the reader has to refuse.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xlsxbuild {

using Sink = std::function<void(std::string_view)>;
using Producer = std::function<void(const Sink&)>;

struct Part {
  std::string name;
  Producer produce;
  bool stored = false;  // no compression
  // When set, the sizes the archive states for the part instead of the
  // real ones.
  bool lie = false;
  uint32_t claimedSize = 0;
};

inline Part Text(std::string name, std::string content) {
  return {std::move(name), [content = std::move(content)](const Sink& out) { out(content); }};
}

// head, then block `times` times, then tail, without holding the whole.
inline Part Repeated(std::string name, std::string head, std::string block, uint64_t times,
                     std::string tail) {
  return {std::move(name), [=](const Sink& out) {
            out(head);
            for (uint64_t i = 0; i < times; ++i) out(block);
            out(tail);
          }};
}

namespace detail {

inline void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

}  // namespace detail

// The parts as the bytes of a ZIP archive.
inline std::string Zip(const std::vector<Part>& parts) {
  using detail::Put16;
  using detail::Put32;
  std::string zip;
  std::string central;
  uint64_t offset = 0;
  auto write = [&](const void* p, size_t n) {
    zip.append(static_cast<const char*>(p), n);
    offset += n;
  };
  for (const Part& part : parts) {
    // The data first, into memory (compressed, so small for what the
    // tests stream), then the header that states its sizes.
    std::string data;
    uint32_t crc = crc32(0, nullptr, 0);
    uint64_t size = 0;
    z_stream z{};
    if (!part.stored && deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
    std::vector<unsigned char> out(1 << 16);
    auto pump = [&](std::string_view in, int flush) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      z.avail_in = static_cast<uInt>(in.size());
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        data.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
      } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    part.produce([&](std::string_view piece) {
      for (size_t at = 0; at < piece.size(); at += 1 << 20) {
        const std::string_view chunk = piece.substr(at, 1 << 20);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
        size += chunk.size();
        if (part.stored)
          data.append(chunk);
        else
          pump(chunk, Z_NO_FLUSH);
      }
    });
    if (!part.stored) {
      pump({}, Z_FINISH);
      deflateEnd(&z);
    }
    if (size > 0xFFFFFFF0u || data.size() > 0xFFFFFFF0u) throw std::runtime_error("part too large for ZIP32");
    const uint32_t stated = part.lie ? part.claimedSize : static_cast<uint32_t>(size);
    const uint16_t method = part.stored ? 0 : 8;
    std::string head;
    Put32(head, 0x04034b50);
    Put16(head, 20);
    Put16(head, 0);
    Put16(head, method);
    Put32(head, 0);  // time and date
    Put32(head, crc);
    Put32(head, static_cast<uint32_t>(data.size()));
    Put32(head, stated);
    Put16(head, static_cast<uint32_t>(part.name.size()));
    Put16(head, 0);
    head += part.name;
    const uint64_t at = offset;
    write(head.data(), head.size());
    write(data.data(), data.size());

    Put32(central, 0x02014b50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, 0);
    Put16(central, method);
    Put32(central, 0);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(data.size()));
    Put32(central, stated);
    Put16(central, static_cast<uint32_t>(part.name.size()));
    Put32(central, 0);  // extra and comment lengths
    Put32(central, 0);  // disk, internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, static_cast<uint32_t>(at));
    central += part.name;
  }
  const uint64_t centralAt = offset;
  write(central.data(), central.size());
  std::string end;
  Put32(end, 0x06054b50);
  Put32(end, 0);
  Put16(end, static_cast<uint32_t>(parts.size()));
  Put16(end, static_cast<uint32_t>(parts.size()));
  Put32(end, static_cast<uint32_t>(central.size()));
  Put32(end, static_cast<uint32_t>(centralAt));
  Put16(end, 0);
  write(end.data(), end.size());
  return zip;
}

inline void WriteZip(const std::string& path, const std::vector<Part>& parts) {
  const std::string bytes = Zip(parts);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A workbook of one worksheet part, named by one or more sheet entries.
struct Book {
  Book(std::string data = {}) : sheetData(std::move(data)) {}  // NOLINT: a book of its cells reads plainly
  std::string sheetData;                                       // what <sheetData> holds
  int sheetEntries = 1;             // sheets "S1", "S2", ... all naming the one part
  bool ownParts = false;            // unless set: then entries past the first name empty parts of their own
  std::vector<std::string> shared;  // shared strings as XML text; none: no part
  // Cell formats: s="1" shows a date (format 14), s="2" a time (format 21).
  bool styles = false;
  bool date1904 = false;
  Producer sheetBody;  // when set, the whole worksheet part instead
};

inline std::string SheetXml(const std::string& sheetData) {
  return std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + sheetData +
         "</sheetData></worksheet>";
}

inline std::vector<Part> BookParts(const Book& b) {
  std::vector<Part> parts;
  parts.push_back(Text("[Content_Types].xml",
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" "
                       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"));
  parts.push_back(
      Text("_rels/.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
               std::string(kRel) + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
  std::string sheets;
  for (int i = 1; i <= b.sheetEntries; ++i)
    sheets += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" +
              (b.ownParts && i > 1 ? "s" + std::to_string(i) : std::string("1")) + "\"/>";
  parts.push_back(Text("xl/workbook.xml", std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                                              "\">" + (b.date1904 ? "<workbookPr date1904=\"1\"/>" : "") +
                                              "<sheets>" + sheets + "</sheets></workbook>"));
  std::string rels = "<Relationship Id=\"rId1\" Type=\"" + std::string(kRel) +
                     "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (b.ownParts)
    for (int i = 2; i <= b.sheetEntries; ++i) {
      rels += "<Relationship Id=\"rIds" + std::to_string(i) + "\" Type=\"" + std::string(kRel) +
              "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
      parts.push_back(Text("xl/worksheets/sheet" + std::to_string(i) + ".xml", SheetXml("")));
    }
  if (!b.shared.empty()) {
    rels += "<Relationship Id=\"rId2\" Type=\"" + std::string(kRel) +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    std::vector<std::string> shared = b.shared;
    parts.push_back({"xl/sharedStrings.xml", [shared](const Sink& out) {
                       out(std::string("<sst xmlns=\"") + kMain + "\">");
                       for (const std::string& s : shared) {
                         out("<si><t>");
                         out(s);
                         out("</t></si>");
                       }
                       out("</sst>");
                     }});
  }
  if (b.styles) {
    rels += "<Relationship Id=\"rId3\" Type=\"" + std::string(kRel) + "/styles\" Target=\"styles.xml\"/>";
    parts.push_back(
        Text("xl/styles.xml", std::string("<styleSheet xmlns=\"") + kMain +
                                  "\"><cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
                                  "<xf numFmtId=\"21\"/></cellXfs></styleSheet>"));
  }
  parts.push_back(
      Text("xl/_rels/workbook.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
               "</Relationships>"));
  if (b.sheetBody)
    parts.push_back({"xl/worksheets/sheet1.xml", b.sheetBody});
  else
    parts.push_back(Text("xl/worksheets/sheet1.xml", SheetXml(b.sheetData)));
  return parts;
}

inline void WriteBook(const std::string& path, const Book& b) {
  WriteZip(path, BookParts(b));
}

// "<c r="B3"><v>1</v></c>" and the like.
inline std::string Cell(const std::string& ref, const std::string& value, const std::string& attrs = "") {
  return "<c r=\"" + ref + "\"" + attrs + "><v>" + value + "</v></c>";
}

}  // namespace xlsxbuild
