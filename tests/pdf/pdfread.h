// What a printed PDF file shows, read back with Poppler: each page's size and
// the words on it with their boxes. Tests check printing through it, as a
// reader of the file sees it, independently of the code that wrote it.
#pragma once

#include <string>
#include <vector>

namespace pdftest {

// A word and its box in points (1/72 inch) from the page's top-left corner.
struct Word {
  std::string text;
  double left = 0, top = 0, right = 0, bottom = 0;
  double CentreX() const { return (left + right) / 2; }
};

// A rectangle in points from the page's top-left corner.
struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  // Whether the word lies inside, give or take slack points on each side
  // (a reader's word box follows the font's ascent and descent, which may
  // reach a little beyond what the writer measured).
  bool Holds(const Word& w, double slack) const {
    return w.left >= left - slack && w.right <= right + slack && w.top >= top - slack &&
           w.bottom <= bottom + slack;
  }
  double CentreX() const { return (left + right) / 2; }
};

struct Page {
  double width = 0, height = 0;  // points
  std::vector<Word> words;       // in the order the page draws them
  // The words whose text is exactly text.
  std::vector<Word> Find(const std::string& text) const;
};

// Every page of the file; empty when the file is missing or not a PDF.
std::vector<Page> ReadPdf(const std::string& file);

// With VEX_PRINT_KEEP naming a folder, copies the file there, so that a
// test's printout can be looked at (pdftoppm turns it into pictures).
void KeepForALook(const std::string& file);

constexpr double PointsPerInch = 72.0;

}  // namespace pdftest
