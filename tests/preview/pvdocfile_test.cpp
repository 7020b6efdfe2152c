// The document file: byte layout of the current form, a round trip of every
// page-object class, hand-made files of the older generations, and truncated
// or corrupt files.
#include "preview/pvdocfile.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "preview/pvlegacy.h"
#include "pvtest.h"

namespace {

using pvtest::PreviewTest;

std::string Bytes(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// Splits a saved document after its version into blocks (their record bytes).
std::vector<std::string> Blocks(const std::string& file) {
  std::vector<std::string> out;
  size_t at = 10;
  while (at + 4 <= file.size()) {
    int32_t n;
    std::memcpy(&n, file.data() + at, 4);
    out.push_back(file.substr(at + 4, size_t(n)));
    at += 4 + size_t(n);
  }
  EXPECT_EQ(at, file.size());
  return out;
}

TEST(PvValueList, BlockBytesAndKeyMatching) {
  TPvExtValueList l;
  l.AddIntVal(10.01L, 7);
  l.AddExtVal(5.01L, 46023);
  l.AddStrVal(50, "ab");
  l.AddIntVal(10.01L, 8);
  TMemoryStream s;
  l.SaveToStream(s);
  EXPECT_EQ(l.RecordCount(), 0u) << "saving clears the list";
  std::string b = Bytes(s);
  // Length, then the Extended record first, the two int32 records, the String.
  ASSERT_EQ(b.size(), size_t(4 + (4 + 10 + 10) + 2 * (4 + 10 + 4) + (4 + 10 + 4 + 2)));
  int32_t len, tag;
  std::memcpy(&len, b.data(), 4);
  EXPECT_EQ(len, int32_t(b.size() - 4));
  std::memcpy(&tag, b.data() + 4, 4);
  EXPECT_EQ(tag, 1000);
  // Key 10.01: mantissa A028F5C28F5C28F6, exponent word 4002.
  const uint8_t key1001[10] = {0xF6, 0x28, 0x5C, 0x8F, 0xC2, 0xF5, 0x28, 0xA0, 0x02, 0x40};
  EXPECT_EQ(std::memcmp(b.data() + 4 + 24 + 4, key1001, 10), 0);
  s.SetPosition(0);
  l.LoadFromStream(s);
  EXPECT_EQ(l.GetIntValue(10.01L), 7) << "the first record of a key";
  EXPECT_EQ(l.GetIntValue(10.01L + 1e-15L), 0) << "only the same ten bytes match";
  EXPECT_EQ(l.GetIntValue(Extended(10.01)), 0) << "the double nearest to 10.01 is another key";
  EXPECT_EQ(l.GetExtValue(5.01L), 46023);
  EXPECT_EQ(l.GetStrValue(50), "ab");
  EXPECT_EQ(l.GetIntValueDef(99, -4), -4);
}

TEST(PvValueList, NestedRecordsAndCorruptBlocks) {
  TPvExtValueList l;
  TPvFont f;
  f.Name = "Arial";
  f.Size = 11;
  f.Color = clRed;
  f.Style = {fsBold, fsStrikeOut};
  f.Angle = 12.5L;
  f.Charset = 204;
  l.AddPvFont(1004, f);
  l.AddPvPen(1005, TPvPen{clBlue, psDot, 3, 14});
  l.AddPvBrush(1003, TPvBrush{clGreen, bsClear});
  TMemoryStream s;
  l.SaveToStream(s);
  s.SetPosition(0);
  TPvExtValueList r;
  r.LoadFromStream(s);
  TPvFont g;
  g.Charset = 77;
  ASSERT_TRUE(r.GetPvFont(1004, g));
  EXPECT_EQ(g.Name, "Arial");
  EXPECT_EQ(g.Style, (TFontStyles{fsBold, fsStrikeOut}));
  EXPECT_TRUE(SameExtended(g.Angle, 12.5L));
  EXPECT_EQ(g.Charset, 77) << "charset is not stored";
  TPvPen pen;
  ASSERT_TRUE(r.GetPvPen(1005, pen));
  EXPECT_EQ(pen, (TPvPen{clBlue, psDot, 3, 14}));
  TPvBrush brush;
  ASSERT_TRUE(r.GetPvBrush(1003, brush));
  EXPECT_EQ(brush, (TPvBrush{clGreen, bsClear}));

  // A block longer than the stream, and a negative length.
  std::string bytes = Bytes(s);
  for (int32_t bad : {int32_t(bytes.size()), -1}) {
    TMemoryStream t;
    std::string copy = bytes;
    std::memcpy(copy.data(), &bad, 4);
    t.WriteBuffer(copy.data(), int32_t(copy.size()));
    t.SetPosition(0);
    EXPECT_THROW(r.LoadFromStream(t), EReadError);
  }
  // A String record whose length runs past its block ends the block there.
  TPvExtValueList w;
  w.AddIntVal(1, 5);
  w.AddStrVal(2, "xyz");
  TMemoryStream u;
  w.SaveToStream(u);
  std::string ub = Bytes(u);
  int32_t huge = 0x7FFFFFF0;
  std::memcpy(ub.data() + 4 + 18 + 14, &huge, 4);
  TMemoryStream v;
  v.WriteBuffer(ub.data(), int32_t(ub.size()));
  v.WriteBuffer("after", 5);
  v.SetPosition(0);
  TPvExtValueList x;
  x.LoadFromStream(v);
  EXPECT_EQ(x.GetIntValue(1), 5);
  EXPECT_EQ(x.GetStrValue(2), "");
  EXPECT_EQ(v.Position(), int64_t(ub.size())) << "the next block starts where the length says";
  // Unknown tags are stepped over four bytes at a time.
  TMemoryStream y;
  IntToStream(y, 4 + 18);
  IntToStream(y, 999);
  IntToStream(y, 1001);
  FloatToStream(y, 3.0L);
  IntToStream(y, 42);
  y.SetPosition(0);
  x.LoadFromStream(y);
  EXPECT_EQ(x.GetIntValue(3), 42);
  // The first form does not know the nested tags.
  TMemoryStream z;
  IntToStream(z, 4 + 10 + 4 + 18);
  IntToStream(z, 1003);
  FloatToStream(z, 1003.0L);
  IntToStream(z, 0);
  IntToStream(z, 1001);
  FloatToStream(z, 7.0L);
  IntToStream(z, 9);
  z.SetPosition(0);
  TPvValueList old;
  old.LoadFromStream(z);
  EXPECT_EQ(old.GetIntValue(7), 0) << "the nested tag's key and length are read as tags";
}

// A brush record whose nested block holds a brush record, and so on, levels
// deep: each level is 18 bytes, so a few megabytes of file once took the
// reader that deep into its own stack.
TEST(PvValueList, DeeplyNestedRecordsAreSteppedOver) {
  auto le = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  TExtendedBytes k = ExtendedToBytes(1003.0L);
  const std::string key(reinterpret_cast<const char*>(k.data()), 10);
  TExtendedBytes c = ExtendedToBytes(20.0L);
  const std::string colourKey(reinterpret_cast<const char*>(c.data()), 10);
  const int depth = 300000;
  // Outer block: an int32 record 1 = 5, then the brush record whose nested
  // block holds the colour 77 and the next level.
  std::string colour = le(1001) + colourKey + le(77);
  std::string file;
  file += le(int32_t(18 + colour.size() + 18 * depth));
  file += le(1001) + std::string(reinterpret_cast<const char*>(ExtendedToBytes(1.0L).data()), 10) + le(5);
  for (int d = depth; d >= 1; --d) {
    file += le(1003) + key + le(int32_t(18 * (d - 1) + (d == depth ? colour.size() : 0)));
    if (d == depth) file += colour;
  }
  TMemoryStream s;
  s.WriteBuffer(file.data(), int32_t(file.size()));
  s.SetPosition(0);
  TPvExtValueList l;
  l.LoadFromStream(s);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(l.GetIntValue(1), 5);
  TPvBrush brush;
  ASSERT_TRUE(l.GetPvBrush(1003, brush));
  EXPECT_EQ(brush.Color, 77) << "the outer brush is read; what nests inside it is stepped over";
}

// Fills a document with one object of every class a file can hold.
void FillDocument(TPvPreview* p) {
  TPvCanvas* c = p->Canvas();
  c->Brush()->SetColor(clYellow);
  c->Pen()->SetColor(clRed);
  c->Pen()->SetWidth(2);
  c->Font()->SetStyle({fsItalic});
  c->TextOut(10, 20, "Hello {PAGE}");
  c->TextBoxExt(10, 30, 80, 50, "Box text", taCenter, pvMiddle, true);
  c->Line(0, 0, 100, 100);
  c->LineExt(5, 5, 50, 5, 50);
  c->Ellipse(10, 10, 30, 20);
  c->Rectangle(40, 10, 60, 20);
  c->RoundRect(70, 10, 90, 20, 3, 4);
  c->Polygon({PvPoint(1, 1), PvPoint(5, 1), PvPoint(3, 4)});
  c->PolyLine({PvPoint(1, 2), PvPoint(3, 4)});
  p->NewPage();
  TBitmap bmp(4, 3);
  bmp.Canvas()->Brush()->SetColor(clBlue);
  bmp.Canvas()->FillRect(Rect(0, 0, 2, 3));
  c->StretchDraw(10, 10, 20, 20, &bmp);
  TMetafile mf;
  mf.SetWidth(10);
  mf.SetHeight(10);
  {
    TMetafileCanvas mc(&mf, 0);
    mc.Rectangle(0, 0, 5, 5);
  }
  c->StretchDraw(30, 10, 40, 20, &mf);
  c->Arc(0, 0, 10, 10, 10, 5, 0, 5);
  c->Chord(0, 0, 10, 10, 10, 5, 0, 5);
  c->Pie(0, 0, 10, 10, 10, 5, 0, 5);
  c->PolyBezier({PvPoint(0, 0), PvPoint(1, 5), PvPoint(4, 5), PvPoint(5, 0)});
  // The filled rectangle, which the current form alone reads back, and the
  // path objects, which no reader recreates.
  c->FillRect(1, 1, 2, 2);
  c->MoveTo(1, 1, PvMillimeters);
  c->LineTo(2, 2, PvMillimeters);
  c->PolyBezierTo({PvPoint(1, 5), PvPoint(4, 5), PvPoint(5, 0)}, PvMillimeters);
}

TEST_F(PreviewTest, EmptyDocumentIsTheVersionAndSixBlocks) {
  TPvPreview* p = MakePreview();
  p->DeleteAllPages(false);
  TMemoryStream s;
  p->SaveToStream(s);
  std::string file = Bytes(s);
  const uint8_t version[10] = {0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x14, 0x8E, 0x00, 0x40};
  ASSERT_GE(file.size(), 10u);
  EXPECT_EQ(std::memcmp(file.data(), version, 10), 0);
  std::vector<std::string> blocks = Blocks(file);
  ASSERT_EQ(blocks.size(), 6u);
  // The page set-up block: kind 2, width, height, paper size, orientation.
  TMemoryStream b;
  IntToStream(b, int32_t(blocks[0].size()));
  StringToStream(blocks[0], b);
  b.SetPosition(0);
  TPvExtValueList l;
  l.LoadFromStream(b);
  EXPECT_EQ(l.GetIntValue(10), 2);
  EXPECT_EQ(l.GetIntValue(2.01L), 21000);
  EXPECT_EQ(l.GetIntValue(2.03L), int(A4));
  s.SetPosition(0);
  TPvPreview* q = new TPvPreview(form_.get());
  s.ReadBuffer(nullptr, 0);
  EXPECT_TRUE(SameExtended(FloatFromStream(s), 2.22L));
  q->LoadFromStreamNew(s);
  EXPECT_EQ(q->NumPages(), 0);
  EXPECT_EQ(q->PreviewState(), pvIdle);
}

TEST_F(PreviewTest, SavedDocumentReloadsEqualAndSavesTheSameBytes) {
  TPvPreview* p = MakePreview();
  p->SetOrientation(pvLandscape);
  p->SetPage(A5);
  p->Margins()->Left()->SetAsMm(11);
  p->Margins()->Pen()->SetColor(clGreen);
  p->Margins()->PrinterMarginPen()->SetWidth(3);
  p->Margins()->SetShowPrinterMargins(true);
  p->Shadow()->SetWidth(5);
  p->Shadow()->SetColor(clGray);
  p->Header()->SetCaptionLeft("Left {PAGE}");
  p->Header()->CaptionLeftFont()->SetSize(16);
  p->Header()->CaptionLeftFont()->SetStyle({fsBold});
  p->Footer()->SetCaptionRight("{NUMPAGES}");
  p->Footer()->SetShowLine(false);
  p->Footer()->Pen()->SetColor(clNavy);
  FillDocument(p);
  TMemoryStream s;
  p->SaveToStream(s);
  std::vector<std::string> blocks = Blocks(Bytes(s));
  // Six set-up blocks, then per page a page block and one block per object,
  // except the line-to and poly-line-to objects, which write none.
  EXPECT_EQ(blocks.size(), 6u + 1 + 9 + 1 + 9);

  auto* q = new TPvPreview(form_.get());
  int progress = -1;
  q->OnLoadProgess = [&](TObject*, int percent) { progress = percent; };
  s.SetPosition(10);
  q->LoadFromStreamNew(s);
  EXPECT_EQ(progress, 100);
  ASSERT_EQ(q->NumPages(), 2);
  EXPECT_EQ(q->PageWidth()->AsUnits, 21000);
  EXPECT_EQ(q->PageHeight()->AsUnits, 14800);
  EXPECT_EQ(q->PaperSize(), A5);
  EXPECT_EQ(q->Orientation(), pvLandscape);
  EXPECT_EQ(q->Margins()->Left()->AsUnits, 1100);
  EXPECT_EQ(q->Margins()->Pen()->Color(), clGreen);
  EXPECT_EQ(q->Margins()->Pen()->Style(), psDot);
  EXPECT_EQ(q->Margins()->PrinterMarginPen()->Width(), 3);
  EXPECT_TRUE(q->Margins()->ShowPrinterMargins());
  EXPECT_EQ(q->Shadow()->Width(), 5);
  EXPECT_EQ(q->Header()->CaptionLeft(), "Left {PAGE}");
  EXPECT_EQ(q->Header()->CaptionLeftFont()->Size(), 16);
  EXPECT_EQ(q->Header()->CaptionLeftFont()->Style(), (TFontStyles{fsBold}));
  EXPECT_EQ(q->Footer()->CaptionRight(), "{NUMPAGES}");
  EXPECT_FALSE(q->Footer()->ShowLine());
  EXPECT_EQ(q->Footer()->Pen()->Color(), clNavy);
  EXPECT_EQ(q->GetPage(1)->ObjectCount(), 9);
  ASSERT_EQ(q->GetPage(2)->ObjectCount(), 7) << "path objects are not read back";
  auto* fill = dynamic_cast<TPvFillRectShape*>(q->GetPage(2)->Objects(6));
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->X2, 200);
  EXPECT_EQ(fill->Brush.Color, clYellow);
  auto* text = dynamic_cast<TPvTextObject*>(q->GetPage(1)->Objects(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text, "Hello {PAGE}");
  EXPECT_EQ(text->X, 1000);
  EXPECT_EQ(text->Brush.Color, clYellow);
  EXPECT_EQ(text->Font.Style, (TFontStyles{fsItalic}));
  auto* box = dynamic_cast<TPvTextBoxObject*>(q->GetPage(1)->Objects(1));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->HorzAlignment, 2);
  EXPECT_EQ(box->VertAlignment, 1);
  EXPECT_EQ(box->Bottom, 5000);
  auto* ext = dynamic_cast<TPvLineObject*>(q->GetPage(1)->Objects(3));
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->LineType, PvLineExt);
  EXPECT_EQ(ext->Pen.Width, 50);
  auto* round = dynamic_cast<TPvRoundRectShape*>(q->GetPage(1)->Objects(6));
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(round->CornerWidth, 300);
  auto* poly = dynamic_cast<TPvPolygonObject*>(q->GetPage(1)->Objects(7));
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->Points.size(), 3u);
  EXPECT_EQ(poly->Points[2].Y, 400);
  auto* bmp = dynamic_cast<TPvGraphicObject*>(q->GetPage(2)->Objects(0));
  ASSERT_NE(bmp, nullptr);
  ASSERT_NE(bmp->Bitmap, nullptr);
  EXPECT_EQ(bmp->Bitmap->Pixel(0, 0), clBlue);
  auto* mf = dynamic_cast<TPvGraphicObject*>(q->GetPage(2)->Objects(1));
  ASSERT_NE(mf, nullptr);
  ASSERT_NE(mf->Metafile, nullptr);
  auto* arc = dynamic_cast<TPvArcShape*>(q->GetPage(2)->Objects(2));
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->X3, 1000);
  EXPECT_NE(dynamic_cast<TPvPolyBezierObject*>(q->GetPage(2)->Objects(5)), nullptr);

  // What was read writes the same bytes again (the objects lost on reload aside).
  TMemoryStream again;
  q->SaveToStream(again);
  auto* r = new TPvPreview(form_.get());
  again.SetPosition(10);
  r->LoadFromStreamNew(again);
  TMemoryStream third;
  r->SaveToStream(third);
  EXPECT_EQ(Bytes(third), Bytes(again));
}

TEST_F(PreviewTest, FilesOnDiskAndBeforeLoad) {
  TPvPreview* p = MakePreview();
  FillDocument(p);
  std::string file =
      (std::filesystem::temp_directory_path() / ("pvdoc-" + std::to_string(getpid()) + ".prv")).string();
  p->SaveToFile(file);
  auto* q = new TPvPreview(form_.get());
  q->BeforeLoad = [](TObject*, Extended version, bool& load) {
    EXPECT_TRUE(SameExtended(version, 2.22L));
    load = false;
  };
  q->LoadFromFile(file);
  EXPECT_EQ(q->NumPages(), 1);
  EXPECT_EQ(q->CurrentPage()->ObjectCount(), 0);
  q->BeforeLoad = nullptr;
  q->LoadFromFile(file);
  EXPECT_EQ(q->NumPages(), 2);
  EXPECT_TRUE(SameExtended(q->GetFileVersion(file), 2.22L));
  std::filesystem::remove(file);
  pvtest::ErrorBoxes boxes;
  EXPECT_TRUE(SameExtended(q->GetFileVersion(file), -1.0L));
  { TFileStream empty(file, fmCreate); }
  EXPECT_TRUE(SameExtended(q->GetFileVersion(file), -1.0L));
  std::filesystem::remove(file);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "TPvPreview Error...\r\rUnable to open file");
  EXPECT_EQ(boxes.texts[1], "TPvPreview Error...\r\rUnable to read file version.");
  EXPECT_THROW(q->LoadFromFile(file), EFOpenError);
}

TEST_F(PreviewTest, TruncatedFilesLoadOrLeaveTheDocumentAsItWasAndNeverReadPastTheData) {
  TPvPreview* p = MakePreview();
  FillDocument(p);
  TMemoryStream s;
  p->SaveToStream(s);
  std::string file = Bytes(s);
  auto* q = new TPvPreview(form_.get());
  // Every cut of the file either loads or raises a read error, and leaves
  // an idle preview with a current page (or, when the cut fell before the
  // first page's block, the empty document such a file holds); a cut that
  // fails leaves the document loaded before it.
  for (size_t cut = 10; cut < file.size(); cut += 7) {
    TMemoryStream t;
    t.WriteBuffer(file.data(), int32_t(cut));
    t.SetPosition(10);
    const int pages = q->NumPages();
    bool failed = false;
    try {
      q->LoadFromStreamNew(t);
    } catch (const EReadError&) {
      failed = true;
    }
    EXPECT_EQ(q->PreviewState(), pvIdle) << cut;
    if (failed || q->NumPages() > 0) {
      ASSERT_NE(q->CurrentPage(), nullptr) << cut;
    }
    if (failed) {
      EXPECT_EQ(q->NumPages(), std::max(pages, 1)) << cut;
    }
    EXPECT_LE(q->NumPages(), 2);
  }
}

// Page size, margins and shadow width at the ends of the int32 range: the
// layout adds and subtracts them (image size, available width, grid rows),
// which overflowed. What a document holds is taken up to a kilometre of
// page and ten thousand pixels of shadow.
TEST_F(PreviewTest, LengthsAtTheEndsOfTheRangeAreTakenWithinBounds) {
  TPvPreview* p = MakePreview();
  for (int32_t v : {INT32_MAX, INT32_MIN}) {
    TMemoryStream s;
    FloatToStream(s, 2.22L);
    TPvExtValueList l;
    l.AddIntVal(10, 2);
    l.AddIntVal(2.01L, v);
    l.AddIntVal(2.02L, v);
    l.SaveToStream(s);
    l.AddIntVal(10, 3);
    for (Extended k : {3.01L, 3.02L, 3.03L, 3.04L}) l.AddIntVal(k, v);
    l.SaveToStream(s);
    l.AddIntVal(10, 4);
    l.AddIntVal(4.02L, v);
    l.AddIntVal(4.03L, 1);
    l.SaveToStream(s);
    l.AddIntVal(10, 1);
    l.SaveToStream(s);
    s.SetPosition(10);
    p->LoadFromStreamNew(s);
    const int32_t km = v > 0 ? 100000000 : -100000000;
    EXPECT_EQ(p->PageWidth()->AsUnits, km);
    EXPECT_EQ(p->PageHeight()->AsUnits, km);
    EXPECT_EQ(p->Margins()->Left()->AsUnits, km);
    EXPECT_EQ(p->Margins()->Bottom()->AsUnits, km);
    EXPECT_EQ(p->Shadow()->Width(), v > 0 ? 10000 : -10000);
    p->SetZoom(400);
    p->FitWholePage();
    p->Repaint();
    EXPECT_EQ(p->AvailablePageWidth(fromUserMargins).Units, -km);
    EXPECT_EQ(p->AvailablePageHeight(fromUserMargins).Units, -km);
  }
  // The first form and the raw generation take their lengths the same way.
  TMemoryStream first;
  FloatToStream(first, 2.13L);
  TPvValueList f;
  f.AddIntVal(10, 3);
  f.AddIntVal(3.01L, INT32_MAX);
  f.SaveToStream(first);
  first.SetPosition(10);
  p->LoadFromStream(first);
  EXPECT_EQ(p->Margins()->Left()->AsUnits, 100000000);
}

// Hand-made files of the older generations.
class OldFiles : public PreviewTest {
 protected:
  void WriteRawHeaderFooter(TStream& s, const AnsiString& caption) {
    StrToStream(s, caption);
    TPvFont f;
    f.Name = "Courier New";
    f.Size = 9;
    f.Style = {fsUnderline};
    FontToStream(s, f);
    PenToStream(s, TPvPen{clRed, psSolid, 2, 4});
    BoolToStream(s, false);
    BoolToStream(s, true);
  }
  // A raw file: one page with a text object, a polygon and a bitmap.
  std::string RawFile(Extended version) {
    TMemoryStream s;
    FloatToStream(s, version);
    ByteToStream(s, pvLandscape);
    IntToStream(s, 14800);
    IntToStream(s, 21000);
    WriteRawHeaderFooter(s, "Old header");
    WriteRawHeaderFooter(s, "Old footer");
    pageCountAt_ = size_t(s.Position());
    IntToStream(s, 2);
    IntToStream(s, 3);
    IntToStream(s, PvTextObjectId);
    IntToStream(s, 100);
    IntToStream(s, 200);
    BrushToStream(s, TPvBrush{clWhite, bsSolid});
    TPvFont f;
    f.Name = "Arial";
    f.Size = 10;
    FontToStream(s, f);
    StrToStream(s, "raw text");
    if (version >= 2.09L) IntToStream(s, 2);
    IntToStream(s, PvPolygonId);
    pointCountAt_ = size_t(s.Position());
    IntToStream(s, 2);
    for (int v : {1, 2, 3, 4}) IntToStream(s, v);
    BrushToStream(s, TPvBrush{clBlue, bsSolid});
    PenToStream(s, TPvPen{clBlack, psDash, 1, 4});
    IntToStream(s, PvGraphicId);
    for (int v : {0, 0, 500, 500}) IntToStream(s, v);
    ByteToStream(s, 1);
    TBitmap b(2, 2);
    BitmapToStream(s, b);
    IntToStream(s, 1);
    IntToStream(s, PvRoundRectId);
    for (int v : {1, 2, 3, 4}) IntToStream(s, v);
    BrushToStream(s, TPvBrush{});
    PenToStream(s, TPvPen{});
    return Bytes(s);
  }
  void Load(TPvPreview* p, const std::string& bytes) {
    file_ =
        (std::filesystem::temp_directory_path() / ("pvold-" + std::to_string(getpid()) + ".prv")).string();
    {
      TFileStream f(file_, fmCreate);
      f.WriteBuffer(bytes.data(), int32_t(bytes.size()));
    }
    p->LoadFromFile(file_);
    std::filesystem::remove(file_);
  }
  std::string file_;
  size_t pageCountAt_ = 0;
  size_t pointCountAt_ = 0;
};

TEST_F(OldFiles, RawGenerationWithAndWithoutPageNumbers) {
  TPvPreview* p = MakePreview();
  for (Extended version : {2.08L, 2.09L}) {
    Load(p, RawFile(version));
    ASSERT_EQ(p->NumPages(), 2);
    EXPECT_EQ(p->Orientation(), pvLandscape);
    EXPECT_EQ(p->PageWidth()->AsUnits, 21000);
    EXPECT_EQ(p->Header()->CaptionLeft(), "Old header");
    EXPECT_EQ(p->Header()->CaptionLeftFont()->Name(), "Courier New");
    EXPECT_FALSE(p->Header()->ShowLine());
    EXPECT_EQ(p->Header()->Pen()->Color(), clRed);
    TPvPage* page = p->GetPage(1);
    ASSERT_EQ(page->ObjectCount(), 3);
    auto* t = dynamic_cast<TPvTextObject*>(page->Objects(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Text, "raw text");
    EXPECT_EQ(t->Page, version >= 2.09L ? 2 : 1);
    auto* poly = dynamic_cast<TPvPolygonObject*>(page->Objects(1));
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->Points.size(), 2u);
    EXPECT_EQ(poly->Pen.Style, psDash);
    auto* g = dynamic_cast<TPvGraphicObject*>(page->Objects(2));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->Bitmap, nullptr);
    EXPECT_EQ(g->Bitmap->Width(), 2);
    auto* round = dynamic_cast<TPvRoundRectShape*>(p->GetPage(2)->Objects(0));
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->CornerWidth, 0) << "square corners";
    EXPECT_EQ(round->X2, 3);
  }
}

TEST_F(OldFiles, RawCountsBeyondTheDataRaiseReadErrors) {
  TPvPreview* p = MakePreview();
  std::string file = RawFile(2.09L);
  // The polygon's point count, and the page count, made huge.
  for (size_t at : {pointCountAt_, pageCountAt_}) {
    std::string bad = file;
    int32_t huge = 0x40000000;
    std::memcpy(bad.data() + at, &huge, 4);
    EXPECT_THROW(Load(p, bad), EReadError);
    EXPECT_EQ(p->PreviewState(), pvIdle);
    EXPECT_GE(p->NumPages(), 1);
  }
}

// A first-form file: page set-up, margins, one page with a text box (no
// vertical alignment) and a graphic whose raw data follows its block up to 2.12.
std::string FirstFormFile(Extended version) {
  TMemoryStream s;
  FloatToStream(s, version);
  TPvValueList l;
  l.AddIntVal(10, 2);
  l.AddIntVal(2.01L, 10000);
  l.AddIntVal(2.02L, 20000);
  l.AddIntVal(2.03L, int(Custom));
  l.SaveToStream(s);
  l.AddIntVal(10, 3);
  l.AddIntVal(3.01L, 111);
  l.AddIntVal(3.05L, 0);
  l.AddPvPen(TPvPen{clRed, psDash, 2, 4});
  l.SaveToStream(s);
  l.AddIntVal(10, 6);
  l.AddIntVal(6.03L, 0);
  l.SaveToStream(s);
  l.AddIntVal(10, 1);
  l.SaveToStream(s);
  l.AddIntVal(10, 10);
  l.AddIntVal(10.01L, PvTextBoxId);
  l.AddIntVal(10.02L, 1);
  l.AddIntVal(10.03L, 5);
  l.AddIntVal(10.05L, 500);
  l.AddIntVal(51, 1);
  l.AddStrVal(50, "first form");
  l.AddPvFont(TPvFont{0, clBlue, "Arial", 10, {fsBold}, 1, 0});
  l.SaveToStream(s);
  TBitmap b(3, 1);
  l.AddIntVal(10, 10);
  l.AddIntVal(10.01L, PvGraphicId);
  l.AddIntVal(10.5L, 1);
  if (version > 2.12L) l.AddStrVal(70, BitmapToString(b));
  l.SaveToStream(s);
  if (version <= 2.12L) BitmapToStream(s, b);
  // An unknown kind and an object without a type id are skipped.
  l.AddIntVal(10, 99);
  l.SaveToStream(s);
  l.AddIntVal(10, 10);
  l.SaveToStream(s);
  return Bytes(s);
}

TEST_F(OldFiles, FirstKeyedFormWithRawOrKeyedGraphics) {
  TPvPreview* p = MakePreview();
  p->Header()->SetCaptionLeft("kept");
  for (Extended version : {2.12L, 2.13L}) {
    Load(p, FirstFormFile(version));
    ASSERT_EQ(p->NumPages(), 1);
    EXPECT_EQ(p->PageWidth()->AsUnits, 10000);
    EXPECT_EQ(p->PaperSize(), Custom);
    EXPECT_EQ(p->Margins()->Left()->AsUnits, 111);
    EXPECT_FALSE(p->Margins()->Visible());
    EXPECT_EQ(p->Margins()->Pen()->Color(), clRed);
    EXPECT_EQ(p->Header()->CaptionLeft(), "kept") << "header blocks of the first form are ignored";
    EXPECT_TRUE(p->Header()->ShowLine());
    TPvPage* page = p->GetPage(1);
    ASSERT_EQ(page->ObjectCount(), 2);
    auto* box = dynamic_cast<TPvTextBoxObject*>(page->Objects(0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text, "first form");
    EXPECT_EQ(box->HorzAlignment, 1);
    EXPECT_EQ(box->Font.Style, (TFontStyles{fsBold}));
    EXPECT_EQ(box->Font.Color, clBlue);
    auto* g = dynamic_cast<TPvGraphicObject*>(page->Objects(1));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->Bitmap, nullptr) << double(version);
    EXPECT_EQ(g->Bitmap->Width(), 3);
  }
}

// A raw file (2.09) of a page a kilometre high (the page height as large as
// an int goes) whose header and footer draw dotted rules, and no page. Cut
// at 66 bytes it ends inside the footer.
std::string DottedRulesFile() {
  TMemoryStream s;
  FloatToStream(s, 2.09L);
  ByteToStream(s, pvPortrait);
  IntToStream(s, INT32_MAX);
  IntToStream(s, 21000);
  for (int band = 0; band < 2; ++band) {
    StrToStream(s, "");
    TPvFont f;
    f.Size = 12;
    FontToStream(s, f);
    PenToStream(s, TPvPen{clBlack, psDot, 1, 4});
    BoolToStream(s, true);
    BoolToStream(s, true);
  }
  IntToStream(s, 0);
  return Bytes(s);
}

// The rule of a band as it shows at the top of the page: the row with the
// most dark pixels among the first 200, and how often it changes colour.
struct Rule {
  int dark = 0, changes = 0;
};
Rule TopRule(TPvPage* page) {
  TBitmap b(page->Metafile()->Width(), 200);
  b.Canvas()->Draw(0, 0, page->Metafile());
  Rule best;
  for (int y = 0; y < 200; ++y) {
    Rule r;
    bool last = false;
    for (int x = 0; x < b.Width(); ++x) {
      const bool dark = b.Pixel(x, y) == clBlack;
      r.dark += dark;
      r.changes += x > 0 && dark != last;
      last = dark;
    }
    if (r.dark > best.dark) best = r;
  }
  return best;
}

// The page a kilometre high with its dotted header rule: the page's
// recording keeps the rule as a line (the dots are the device's), so that
// drawing the page costs what a page of A4 costs, and the top of the page
// shows the dotted rule.
TEST_F(OldFiles, ADottedRuleOnAKilometreOfPageIsALineInTheRecording) {
  TPvPreview* p = MakePreview();
  Load(p, DottedRulesFile());
  EXPECT_EQ(p->PageHeight()->AsUnits, 100000000);
  EXPECT_EQ(p->Header()->Pen()->Style(), psDot);
  ASSERT_EQ(p->NumPages(), 1);
  TPvPage* page = p->GetPage(1);
  page->Draw(*page->Metafile(), 96);
  const size_t tall = page->Metafile()->Data().size();
  const Rule rule = TopRule(page);
  EXPECT_GT(rule.dark, 100) << "the header rule is drawn";
  EXPECT_GT(rule.changes, rule.dark / 4) << "dotted, not solid";
  // The same page of A4: the recording is as large.
  p->SetPage(A4);
  page->Draw(*page->Metafile(), 96);
  EXPECT_LT(tall, page->Metafile()->Data().size() + 256);
}

// A load that fails leaves nothing of the file behind: a file cut inside its
// footer (the 66 bytes of the file above) and one cut before its header
// leave the document that was shown before, with its page size, pages,
// header pen and fonts.
TEST_F(OldFiles, AFailedLoadLeavesTheDocumentShownBefore) {
  TPvPreview* p = MakePreview();
  const std::string dotted = DottedRulesFile(), old = RawFile(2.09L);
  struct Case {
    const char* name;
    std::string before, bad;
  } cases[] = {
      {"cut in the footer", old, dotted.substr(0, 66)},
      {"cut before the header", dotted, old.substr(0, 20)},
  };
  for (const Case& c : cases) {
    Load(p, c.before);
    const int32_t height = p->PageHeight()->AsUnits;
    const TPenStyle pen = p->Header()->Pen()->Style();
    const TColor penColor = p->Header()->Pen()->Color();
    const AnsiString font = p->Header()->CaptionLeftFont()->Name();
    const int pages = p->NumPages();
    const int objects = p->GetPage(1)->ObjectCount();
    EXPECT_THROW(Load(p, c.bad), EReadError) << c.name;
    EXPECT_EQ(p->PreviewState(), pvIdle) << c.name;
    EXPECT_EQ(p->PageHeight()->AsUnits, height) << c.name;
    EXPECT_EQ(p->Header()->Pen()->Style(), pen) << c.name;
    EXPECT_EQ(p->Header()->Pen()->Color(), penColor) << c.name;
    EXPECT_EQ(p->Header()->CaptionLeftFont()->Name(), font) << c.name;
    ASSERT_EQ(p->NumPages(), pages) << c.name;
    EXPECT_EQ(p->GetPage(1)->ObjectCount(), objects) << c.name;
    EXPECT_EQ(p->CurrentPage(), p->GetPage(p->CurrentPageNum())) << c.name;
  }
}

// Dashed line objects (wider than a pixel, so stepped dash by dash) running
// down a page a kilometre high: the page's recording holds each as a line
// with its pattern, not as its dashes, and the dashes show where the page
// is shown.
TEST_F(PreviewTest, LongDashedLinesAreRecordedAsLinesNotAsTheirDashes) {
  TPvPreview* p = MakePreview();
  p->Header()->SetVisible(false);
  p->Footer()->SetVisible(false);
  p->SetPageSize(210, 1000000, PvMillimeters);
  auto recorded = [&](int lines, int32_t length) {
    TPvPage* page = p->CurrentPage();
    page->Clear();
    for (int i = 0; i < lines; ++i) {
      auto line = std::make_unique<TPvLineObject>();
      line->X = line->X2 = 1000 + 500 * i;
      line->Y = 1000;
      line->Y2 = length;
      line->Pen = TPvPen{clBlack, psDash, 3, PvPenModeCopy};
      page->AddObject(std::move(line));
    }
    page->Draw(*page->Metafile(), 96);
    return page->Metafile()->Data().size();
  };
  const size_t one = recorded(1, 10000), longOne = recorded(1, 100000000), three = recorded(3, 100000000);
  // A kilometre of dashes is pieces of thousands of dashes each, a few
  // kilobytes, where every dash was a line of its own (hundreds of megabytes).
  EXPECT_LT(longOne, one + 16384);
  EXPECT_LT(three, 3 * longOne) << "each further line adds one line";
  // Where the page shows, the line is dashes (a player draws a line of too
  // many dashes solid).
  TBitmap b(200, 400);
  b.Canvas()->Draw(0, 0, p->CurrentPage()->Metafile());
  const int x = PvRound(1000 / 2540.0L * 96);
  int dark = 0, changes = 0;
  bool last = false;
  for (int y = 40; y < 400; ++y) {
    const bool d = b.Pixel(x, y) == clBlack;
    dark += d;
    changes += y > 40 && d != last;
    last = d;
  }
  EXPECT_GT(dark, 60);
  EXPECT_GT(changes, 8);
}

// Files of every generation with bytes changed at random (a fixed
// sequence): each either loads or raises the library's errors, and what it
// leaves is an idle preview whose pages render.
TEST_F(OldFiles, MutatedFilesLoadOrFailCleanly) {
  TPvPreview* p = MakePreview();
  auto* source = new TPvPreview(form_.get());
  FillDocument(source);
  TMemoryStream saved;
  source->SaveToStream(saved);
  const std::string files[] = {Bytes(saved), FirstFormFile(2.12L), FirstFormFile(2.13L), RawFile(2.09L)};
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int loaded = 0;
  for (const std::string& original : files) {
    for (int i = 0; i < 60; ++i) {
      std::string f = original;
      for (uint32_t n = 1 + next() % 4; n > 0 && f.size() > 10; --n) {
        // The version stays; the rest is fair game.
        size_t at = 10 + next() % (f.size() - 10);
        switch (next() % 4) {
          case 0:
            f[at] = char(next());
            break;
          case 1:
            f[at] = char(0xFF);
            break;
          case 2:
            f[at] = char(f[at] ^ (1 << (next() % 8)));
            break;
          default:
            f.resize(at);
            break;
        }
      }
      try {
        Load(p, f);
        ++loaded;
      } catch (const Exception&) {
      }
      ASSERT_EQ(p->PreviewState(), pvIdle);
      // A file without page blocks is a document of no pages.
      if (p->NumPages() > 0) {
        ASSERT_NE(p->CurrentPage(), nullptr);
      }
      p->SetZoom(100);
      for (int n = 1; n <= p->NumPages(); ++n) p->SetCurrentPageNum(n);
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
