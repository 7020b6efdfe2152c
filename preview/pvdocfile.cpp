// Writing and reading the document file.
#include "preview/pvdocfile.h"

#include <cmath>

#include "platform/core/atomicfile.h"
#include "platform/core/clock.h"
#include "preview/pvcanvas.h"
#include "preview/pvlegacy.h"
#include "preview/pvpreview.h"

namespace pv {

namespace {

// Gives progress as a whole percentage clamped to 0..100, and reports 100 when no total is known.
// Example: page 3 of 7 gives 42.86, which rounds to 43.
int Percent(int done, int total) {
  if (total <= 0) return 100;
  long p = std::lround(double(done) / total * 100);
  return int(std::max(0L, std::min(100L, p)));
}

// Starts from the pen's current settings, so a key missing from the list leaves the pen unchanged.
void ReadPen(const TPvExtValueList& list, Extended key, TPen& pen) {
  TPvPen p = PenToPvPen(pen);
  if (list.GetPvPen(key, p)) PvPenToPen(pen, p);
}

}  // namespace

}  // namespace pv

namespace pv {

// A read that fails half-way leaves the preview as it was before the read
// began: its pages, page set-up, margins, shadow, header and footer.
// Nothing of a damaged file (a page size, a pen, a font, a page) stays
// behind to be drawn.
class DocumentFile::LoadGuard {
 public:
  // Takes a snapshot of everything a load overwrites. The page list is exchanged rather than
  // copied, so the old pages stay intact while the reader fills the fresh list. The current-page
  // pointer is cleared because it points into the list now held aside.
  explicit LoadGuard(TPvPreview& p)
      : p_(p),
        pages_(std::make_unique<TPvPageList>(&p)),
        margins_(nullptr),
        header_(nullptr),
        footer_(nullptr),
        shadow_(nullptr) {
    // The reader fills a list of its own; the old pages wait aside.
    std::swap(p.pages_, pages_);
    current_ = p.currentPage_;
    currentNum_ = p.currentPageNum_;
    p.currentPage_ = nullptr;
    width_ = p.pageWidth_->AsUnits;
    height_ = p.pageHeight_->AsUnits;
    paper_ = p.paperSize_;
    orientation_ = p.orientation_;
    margins_.Assign(*p.margins_);
    shadow_.Assign(*p.Shadow());
    header_.Assign(*p.header_);
    footer_.Assign(*p.footer_);
  }
  // Runs after the load's state guard has given the state back.
  ~LoadGuard() {
    // After Done the new document stays, and the snapshot and old page list are destroyed with the
    // guard.
    if (done_) return;
    // Puts the preview back into the loading state while the snapshot is written back, and leaves
    // it before the page checks and the refresh.
    TPvPreview::TStateGuard restoring(p_, pvLoading);
    std::swap(p_.pages_, pages_);
    p_.currentPage_ = current_;
    p_.currentPageNum_ = currentNum_;
    p_.pageWidth_->AsUnits = width_;
    p_.pageHeight_->AsUnits = height_;
    p_.paperSize_ = paper_;
    p_.orientation_ = orientation_;
    p_.margins_->Assign(margins_);
    p_.Shadow()->Assign(shadow_);
    p_.header_->Assign(header_);
    p_.footer_->Assign(footer_);
    restoring.Restore();
    // The preview is not left without a page: an empty page is made if none came back, and a
    // missing current page falls back to the last page.
    if (p_.NumPages() == 0) {
      p_.NewPage();
    } else if (!p_.CurrentPage()) {
      p_.SetCurrentPageNum(p_.NumPages());
    }
    p_.ResizePages();
    p_.UpdatePreview();
  }
  void Done() { done_ = true; }

 private:
  TPvPreview& p_;
  bool done_ = false;
  std::unique_ptr<TPvPageList> pages_;
  TPvPage* current_ = nullptr;
  int currentNum_ = 1;
  int32_t width_ = 0, height_ = 0;
  TPvPaperSize paper_ = A4;
  TPvOrientation orientation_ = pvPortrait;
  TPvMargins margins_;
  TPvHeader header_;
  TPvFooter footer_;
  TPvShadow shadow_;
};

// Writes blocks in a fixed order, each opened by key 10.0 giving its kind: 2 page set-up, 3
// margins, 4 shadow, 5 date and page count, 6 header, 7 footer. Then, for each page, comes a
// kind-1 marker followed by that page's objects in their own stream format. LoadKeyed depends on
// each marker coming before the objects it owns.
void DocumentFile::Save(TPvPreview& p, TStream& s) {
  TPvPreview::TStateGuard saving(p, pvSaving);
  FloatToStream(s, PvFileVersion);
  TPvExtValueList list;

  list.AddIntVal(10.0L, 2);
  list.AddIntVal(2.01L, p.PageWidth()->AsUnits);
  list.AddIntVal(2.02L, p.PageHeight()->AsUnits);
  list.AddIntVal(2.03L, p.PaperSize());
  list.AddIntVal(2.04L, p.Orientation());
  list.SaveToStream(s);

  TPvMargins& m = *p.Margins();
  list.AddIntVal(10.0L, 3);
  list.AddIntVal(3.01L, m.Left()->AsUnits);
  list.AddIntVal(3.02L, m.Top()->AsUnits);
  list.AddIntVal(3.03L, m.Right()->AsUnits);
  list.AddIntVal(3.04L, m.Bottom()->AsUnits);
  list.AddBoolVal(3.05L, m.Visible());
  list.AddBoolVal(3.06L, m.ShowPrinterMargins());
  list.AddPvPen(3.07L, PenToPvPen(*m.Pen()));
  list.AddPvPen(3.08L, PenToPvPen(*m.PrinterMarginPen()));
  list.SaveToStream(s);

  list.AddIntVal(10.0L, 4);
  list.AddIntVal(4.01L, p.Shadow()->Color());
  list.AddIntVal(4.02L, p.Shadow()->Width());
  list.AddBoolVal(4.03L, p.Shadow()->Visible());
  list.SaveToStream(s);

  list.AddIntVal(10.0L, 5);
  // floor drops the time of day, so only the whole day number of the save is stored.
  list.AddExtVal(5.01L, std::floor(Extended(Now())));
  list.AddIntVal(5.02L, p.NumPages());
  list.SaveToStream(s);

  auto band = [&](TPvHeaderFooter& hf, int kind, Extended showLine, Extended visible) {
    list.AddIntVal(10.0L, kind);
    list.AddBoolVal(showLine, hf.ShowLine());
    list.AddBoolVal(visible, hf.Visible());
    list.AddStrVal(50.01L, hf.Captions(0)->SaveToString());
    list.AddStrVal(50.02L, hf.Captions(1)->SaveToString());
    list.AddStrVal(50.03L, hf.Captions(2)->SaveToString());
    list.AddPvPen(1005.0L, PenToPvPen(*hf.Pen()));
    list.SaveToStream(s);
  };
  band(*p.Header(), 6, 6.03L, 6.04L);
  band(*p.Footer(), 7, 7.03L, 7.04L);

  // Progress is reported after each page's objects are written, so the last call reports 100.
  const int count = p.NumPages();
  for (int n = 1; n <= count; ++n) {
    list.AddIntVal(10.0L, 1);
    list.SaveToStream(s);
    TPvPage* page = p.pages_->GetPage(n);
    for (int i = 0; i < page->ObjectCount(); ++i) page->Objects(i)->SaveToStream(s);
    if (p.OnSaveProgress) p.OnSaveProgress(&p, Percent(n, count));
  }
}

void DocumentFile::LoadFile(TPvPreview& p, const AnsiString& FileName) {
  // A load is refused in any state other than idle.
  if (p.PreviewState() != pvIdle) return;
  TMemoryStream mem;
  mem.LoadFromFile(FileName);
  mem.SetPosition(0);
  Extended version = FloatFromStream(mem);
  // No generation of the file has such a version: the file is invalid, and
  // the document and the version of the last load stay as they were.
  if (!std::isfinite(version)) throw EReadError("Stream read error");
  // The global version is set before the handler runs, so BeforeLoad and the readers see the
  // version of the file being read. Only a read that throws puts the old value back.
  const Extended previous = PvCurrentFileVersion;
  PvCurrentFileVersion = version;
  bool load = true;
  // The handler can veto the load by clearing load.
  if (p.BeforeLoad) p.BeforeLoad(&p, version, load);
  if (!load) return;
  try {
    // The version chooses the reader: the raw reader below the first keyed version, and the
    // current keyed form above the last first-form version.
    if (version >= PvFirstKeyedVersion) {
      LoadKeyed(p, mem, version > PvLastFirstFormVersion);
    } else {
      LoadRaw(p, mem);
    }
  } catch (...) {
    // The document read before is still the one shown.
    PvCurrentFileVersion = previous;
    throw;
  }
}

void DocumentFile::LoadRaw(TPvPreview& p, TStream& s) {
  // The guard is declared before the state guard so that it is destroyed after it, which its
  // destructor expects.
  LoadGuard guard(p);
  TPvPreview::TStateGuard loading(p, pvLoading);
  p.DeleteAllPages(false);
  // Any orientation byte other than landscape reads as portrait. In this layout the height comes
  // before the width.
  p.orientation_ = ByteFromStream(s) == pvLandscape ? pvLandscape : pvPortrait;
  p.PageHeight()->AsUnits = PvDocumentLength(IntFromStream(s));
  p.PageWidth()->AsUnits = PvDocumentLength(IntFromStream(s));
  p.Header()->LoadFromStream(s);
  p.Footer()->LoadFromStream(s);
  int32_t count = IntFromStream(s);
  // Each page holds at least its object count.
  if (count < 0 || int64_t(count) * 4 > s.Size() - s.Position()) throw EReadError("Stream read error");
  for (int32_t n = 0; n < count; ++n) {
    p.NewPage();
    p.CurrentPage()->LoadFromStream(s);
  }
  // Done comes before the state is restored, so the checks below work on the newly read document.
  // If anything above throws, the guard puts the old document back.
  guard.Done();
  loading.Restore();
  if (p.NumPages() == 0) p.NewPage();
  p.ResizePages();
  p.RedrawPages();
  p.UpdatePreview();
}

// Reads value-list blocks until the stream ends, and each block's key 10.0 chooses what it
// updates. list refers to whichever list type matches the form, so shared cases read through list
// and form-specific ones through ext or first.
void DocumentFile::LoadKeyed(TPvPreview& p, TStream& s, bool current) {
  LoadGuard guard(p);
  TPvPreview::TStateGuard loading(p, pvLoading);
  p.DeleteAllPages(false);
  int loaded = 0, expected = 0;
  TPvExtValueList ext;
  TPvValueList first;
  TPvBaseValueList& list = current ? static_cast<TPvBaseValueList&>(ext) : first;
  while (s.Position() < s.Size()) {
    list.LoadFromStream(s);
    // A block without a kind key is skipped by default: in the current form -1 becomes a large
    // unsigned value, and in the first form it is 0.
    uint32_t kind = uint32_t(list.GetIntValueDef(10.0L, current ? -1 : 0));
    switch (kind) {
      case 1:
        p.NewPage();
        ++loaded;
        // Until a kind-5 block has given the page count, expected is 0 and Percent reports 100.
        if (p.OnLoadProgess) p.OnLoadProgess(&p, Percent(loaded, expected));
        break;
      case 2:
        p.PageSetupFromValues(list, PvCurrentFileVersion);
        break;
      case 3: {
        TPvMargins& m = *p.Margins();
        if (current) {
          m.Left()->AsUnits = PvDocumentLength(ext.GetIntValue(3.01L));
          m.Top()->AsUnits = PvDocumentLength(ext.GetIntValue(3.02L));
          m.Right()->AsUnits = PvDocumentLength(ext.GetIntValue(3.03L));
          m.Bottom()->AsUnits = PvDocumentLength(ext.GetIntValue(3.04L));
          m.SetVisible(ext.GetBoolValue(3.05L));
          m.SetShowPrinterMargins(ext.GetBoolValue(3.06L));
          ReadPen(ext, 3.07L, *m.Pen());
          ReadPen(ext, 3.08L, *m.PrinterMarginPen());
        } else {
          m.LoadFromValues(first);
        }
        break;
      }
      case 4:
        p.Shadow()->LoadFromValues(list);
        break;
      case 5:
        (void)list.GetExtValue(5.01L);
        expected = list.GetIntValue(5.02L);
        break;
      case 6:
      case 7: {
        if (!current) break;
        TPvHeaderFooter& hf = kind == 6 ? static_cast<TPvHeaderFooter&>(*p.Header()) : *p.Footer();
        hf.SetShowLine(ext.GetBoolValue(kind == 6 ? 6.03L : 7.03L));
        hf.SetVisible(ext.GetBoolValue(kind == 6 ? 6.04L : 7.04L));
        hf.Captions(0)->LoadFromString(ext.GetStrValue(50.01L));
        hf.Captions(1)->LoadFromString(ext.GetStrValue(50.02L));
        hf.Captions(2)->LoadFromString(ext.GetStrValue(50.03L));
        ReadPen(ext, 1005.0L, *hf.Pen());
        break;
      }
      // Kind 10 is one page object whose type comes from key 10.01. A block without that key, or
      // one CreatePvObject cannot build, is skipped.
      case 10: {
        if (!list.HasIntValue(10.01L)) break;
        std::unique_ptr<TPvBaseObject> o =
            CreatePvObject(list.GetIntValue(10.01L), current ? PvFillRectId : PvPolyBezierId);
        if (!o) break;
        if (current) {
          o->LoadFromValuesNew(ext);
        } else {
          o->LoadFromValues(first);
          // Files up to PvLastRawGraphicVersion keep a graphic's picture in the stream right after
          // its value list, so it must be read here before the next block.
          if (PvCurrentFileVersion <= PvLastRawGraphicVersion)
            if (auto* g = dynamic_cast<TPvGraphicObject*>(o.get())) g->LoadGraphicFromStream(s);
        }
        // An object before the first page marker gets a page rather than being lost.
        if (!p.CurrentPage()) p.NewPage();
        p.CurrentPage()->AddObject(std::move(o));
        break;
      }
      default:
        break;
    }
  }
  // Unlike LoadRaw, this does not add a page to an empty result or resize the pages; it only
  // refreshes the preview.
  guard.Done();
  loading.Restore();
  p.UpdatePreview();
}

// Shows an error and returns -1 in two cases: a file that cannot be opened, and a file whose
// leading Extended is missing or not finite.
Extended DocumentFile::FileVersion(TPvPreview& p, const AnsiString& FileName) {
  TMemoryStream mem;
  try {
    mem.LoadFromFile(FileName);
  } catch (const Exception&) {
    ShowPvError(&p, PvErrOpenFile);
    return -1.0L;
  }
  mem.SetPosition(0);
  try {
    const Extended version = FloatFromStream(mem);
    if (std::isfinite(version)) return version;
  } catch (const Exception&) {
  }
  ShowPvError(&p, PvErrFileVersion);
  return -1.0L;
}

}  // namespace pv

void TPvPreview::SaveToFile(const AnsiString& FileName) {
  // The old document stays until the new one is whole: a save that fails
  // half way (a full disk, a progress handler that raises) loses nothing.
  TAtomicFileStream f(FileName);
  // Commit is reached only when SaveToStream finishes, so an exception leaves the target as it
  // was.
  SaveToStream(f);
  f.Commit();
}

void TPvPreview::SaveToStream(TStream& Stream) {
  pv::DocumentFile::Save(*this, Stream);
}

void TPvPreview::LoadFromFile(const AnsiString& FileName) {
  pv::DocumentFile::LoadFile(*this, FileName);
}

void TPvPreview::LoadFromStream(TStream& Stream) {
  // LoadFromStream reads the first keyed form and LoadFromStreamNew the current one, and neither
  // checks the stream's version.
  pv::DocumentFile::LoadKeyed(*this, Stream, false);
}

void TPvPreview::LoadFromStreamNew(TStream& Stream) {
  pv::DocumentFile::LoadKeyed(*this, Stream, true);
}

Extended TPvPreview::GetFileVersion(const AnsiString& FileName) {
  return pv::DocumentFile::FileVersion(*this, FileName);
}
