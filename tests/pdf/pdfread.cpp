// Poppler's own reader: its text layout, not ours, says where each word is.
#include "tests/pdf/pdfread.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace pdftest {

// Exact, case-sensitive match on the whole word; matches keep the page's drawing order.
std::vector<Word> Page::Find(const std::string& text) const {
  std::vector<Word> out;
  for (const Word& w : words)
    if (w.text == text) out.push_back(w);
  return out;
}

std::vector<Page> ReadPdf(const std::string& file) {
  std::vector<Page> pages;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file));
  // A file that cannot be loaded, or is locked, gives no pages at all.
  if (!doc || doc->is_locked()) return pages;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> p(doc->create_page(i));
    Page page;
    // A page that cannot be created still takes its place, empty and of size zero, so indexes stay
    // aligned with the document's pages.
    if (!p) {
      pages.push_back(page);
      continue;
    }
    // The page size comes from the media box; each word's box comes from Poppler's own text
    // layout, its text converted to UTF-8 bytes.
    const poppler::rectf box = p->page_rect(poppler::media_box);
    page.width = box.width();
    page.height = box.height();
    for (const poppler::text_box& t : p->text_list()) {
      const poppler::byte_array utf8 = t.text().to_utf8();
      const poppler::rectf r = t.bbox();
      page.words.push_back(
          Word{std::string(utf8.begin(), utf8.end()), r.left(), r.top(), r.right(), r.bottom()});
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

void KeepForALook(const std::string& file) {
  const char* keep = std::getenv("VEX_PRINT_KEEP");
  // An unset or empty variable keeps nothing; copy errors go into the error_code, so keeping a
  // file never fails a test.
  if (!keep || !*keep) return;
  std::error_code ec;
  std::filesystem::copy_file(file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace pdftest
