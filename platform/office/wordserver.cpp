/*
 * Keeps word-processor documents in memory as lists of tables and writes them out as .docx on
 * SaveAs. The application owns one Documents collection, and each document is a shared TDocState
 * whose Tables vector holds shared TDocTable objects. Table, cell, range and paragraph-format
 * objects are made anew on every member call; each holds the shared table plus a raw pointer to
 * one of its cells. A client first calls Documents.Add and then Range, passes that range to
 * Tables.Add, and reaches text through Cell, Range and InsertAfter. Every Invoke matches the
 * member name with IsMember and raises RaiseUnknownName for any other name.
 */
#include "platform/office/wordserver.h"

#include "platform/office/dispatch.h"
#include "platform/office/docxfile.h"

namespace office {

namespace {

// Given to every Fail here, so each error names this server.
const char* const kSource = "word.application";

// TDocument and every TTables made from it share this one state, so tables added through any
// Tables object are the ones SaveAs writes.
struct TDocState {
  TDocumentData data;
};

class TParagraphFormat : public IDispatchObject {
 public:
  explicit TParagraphFormat(std::shared_ptr<TDocTable> table, TDocCell* cell)
      : table_(std::move(table)), cell_(cell) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind Kind, const TOleArgs& Args) override {
    if (!IsMember(Member, "Alignment")) RaiseUnknownName(Member);
    // Any call kind except a property put reads the alignment.
    if (Kind != DISPATCH_PROPERTYPUT) return Variant(static_cast<int>(cell_->Alignment));
    const int value = TCallArgs(Args).PutValue().AsInteger();
    // The range check keeps the cast below a valid enumerator, from paLeft to paJustify.
    if (value < paLeft || value > paJustify) Fail(kSource, "The alignment must be between 0 and 3");
    cell_->Alignment = static_cast<TParagraphAlignment>(value);
    return Variant();
  }

 private:
  // Even after Quit drops the document, this pointer keeps the table, and with it the cell, in
  // existence.
  std::shared_ptr<TDocTable> table_;  // keeps the cell alive
  TDocCell* cell_;
};

class TCellRange : public IDispatchObject {
 public:
  TCellRange(std::shared_ptr<TDocTable> table, TDocCell* cell) : table_(std::move(table)), cell_(cell) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) override {
    if (IsMember(Member, "InsertAfter")) {
      // InsertAfter appends, so inserting "ab" and then "c" leaves "abc".
      cell_->Text += TCallArgs(Args).Need(0, "Text").AsString();
      return Variant();
    }
    // The call kind is ignored here, so every call to Text returns the text.
    if (IsMember(Member, "Text")) return Variant(cell_->Text);
    if (IsMember(Member, "ParagraphFormat")) return NewObject<TParagraphFormat>(table_, cell_);
    RaiseUnknownName(Member);
  }

 private:
  std::shared_ptr<TDocTable> table_;
  TDocCell* cell_;
};

class TCell : public IDispatchObject {
 public:
  TCell(std::shared_ptr<TDocTable> table, TDocCell* cell) : table_(std::move(table)), cell_(cell) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs&) override {
    if (IsMember(Member, "Range")) return NewObject<TCellRange>(table_, cell_);
    RaiseUnknownName(Member);
  }

 private:
  std::shared_ptr<TDocTable> table_;
  TDocCell* cell_;
};

class TTable : public IDispatchObject {
 public:
  explicit TTable(std::shared_ptr<TDocTable> table) : table_(std::move(table)) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) override {
    if (!IsMember(Member, "Cell")) RaiseUnknownName(Member);
    TCallArgs args(Args);
    const int row = args.Need(0, "Row").AsInteger(), col = args.Need(1, "Column").AsInteger();
    if (row < 1 || row > table_->Rows || col < 1 || col > table_->Cols)
      Fail(kSource, "The table has no cell at row " + IntToStr(row) + ", column " + IntToStr(col));
    // Row and Column count from 1 and At from 0, so Cell(2, 3) reads At(1, 2).
    return NewObject<TCell>(table_, &table_->At(row - 1, col - 1));
  }

 private:
  std::shared_ptr<TDocTable> table_;
};

// A place in the document; only where it starts matters here.
class TDocRange : public IDispatchObject {
 public:
  explicit TDocRange(int start) : start_(start) {}
  int Start() const { return start_; }

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs&) override {
    if (IsMember(Member, "Start")) return Variant(start_);
    RaiseUnknownName(Member);
  }

 private:
  int start_;
};

class TTables : public IDispatchObject {
 public:
  explicit TTables(std::shared_ptr<TDocState> doc) : doc_(std::move(doc)) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) override {
    TCallArgs args(Args);
    auto& tables = doc_->data.Tables;
    if (IsMember(Member, "Count")) return Variant(static_cast<int>(tables.size()));
    if (IsMember(Member, "Item")) {
      const int i = args.Need(0, "Index").AsInteger();
      // The lower bound is checked first, so a negative index is never cast to a huge size_t.
      if (i < 1 || size_t(i) > tables.size()) Fail(kSource, "The document has no table " + IntToStr(i));
      return NewObject<TTable>(tables[size_t(i - 1)]);
    }
    if (!IsMember(Member, "Add")) RaiseUnknownName(Member);
    // Only a range made by Document.Range of this server passes; any other dispatch object casts
    // to null and fails.
    auto* range = dynamic_cast<TDocRange*>(args.Need(0, "Range").AsDispatch().get());
    if (!range) Fail(kSource, "Tables.Add needs a range of the document");
    const int rows = args.Need(1, "NumRows").AsInteger(), cols = args.Need(2, "NumColumns").AsInteger();
    // The product is taken in 64 bits so that it cannot overflow: 50000 by 50000 is 2.5e9 and is
    // refused.
    if (rows < 1 || cols < 1 || int64_t(rows) * cols > INT32_MAX)
      Fail(kSource, "A table needs at least one row and one column");
    auto table = std::make_shared<TDocTable>(rows, cols);
    // A start of exactly 0 puts the table first; any other start, negative ones included, appends
    // it.
    tables.insert(range->Start() == 0 ? tables.begin() : tables.end(), table);
    return NewObject<TTable>(table);
  }

 private:
  std::shared_ptr<TDocState> doc_;
};

class TDocument : public IDispatchObject {
 public:
  explicit TDocument(std::shared_ptr<TDocState> doc) : doc_(std::move(doc)) {}

  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs& Args) override {
    TCallArgs args(Args);
    if (IsMember(Member, "Range")) {
      const Variant* start = args.Find(0, "Start");
      // With no Start the range begins at 0, and no End argument is ever read.
      return NewObject<TDocRange>(start ? start->AsInteger() : 0);
    }
    if (IsMember(Member, "Tables")) return NewObject<TTables>(doc_);
    if (IsMember(Member, "SaveAs")) {
      WriteDocx(doc_->data, args.Need(0, "FileName").AsString(), kSource);
      return Variant();
    }
    RaiseUnknownName(Member);
  }

 private:
  std::shared_ptr<TDocState> doc_;
};

class TDocuments : public IDispatchObject {
 public:
  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs&) override {
    if (IsMember(Member, "Count")) return Variant(static_cast<int>(docs_.size()));
    if (IsMember(Member, "Add")) {
      // Each Add appends an empty document, and only Quit removes documents, so Count only grows
      // until then.
      docs_.push_back(std::make_shared<TDocState>());
      return NewObject<TDocument>(docs_.back());
    }
    RaiseUnknownName(Member);
  }
  void CloseAll() { docs_.clear(); }

 private:
  std::vector<std::shared_ptr<TDocState>> docs_;
};

class TApplication : public IDispatchObject {
 public:
  Variant Invoke(const AnsiString& Member, TInvokeKind, const TOleArgs&) override {
    // Every call returns the same collection, so Count and Add made through separate Documents
    // calls see the same list.
    if (IsMember(Member, "Documents")) return Variant(std::shared_ptr<IDispatchObject>(docs_));
    // Unsaved documents are dropped: there is nobody to ask.
    if (IsMember(Member, "Quit")) {
      // Documents still held by a client keep their state, and the application remains usable
      // after Quit.
      docs_->CloseAll();
      return Variant();
    }
    RaiseUnknownName(Member);
  }

 private:
  std::shared_ptr<TDocuments> docs_ = std::make_shared<TDocuments>();
};

}  // namespace

// Each call yields an application with its own separate document list.
std::shared_ptr<IDispatchObject> NewWordApplication() {
  return std::make_shared<TApplication>();
}

}  // namespace office
