// Descriptions of persistent classes: the application's own schema, the
// layout of stored records and the Metatable's self-description.
#include "engine270/class.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/schema.h"
#include "engine270/query.h"

namespace {

// One row per field descriptor: long name, type code, stored offset, stored size and index flags.
// Rows are compared whole, so a wrong layout shows the exact row that differs.
struct FieldRow {
  std::string longName;
  int type, offs, size, index;
};

// Walks the descriptor's firstField/nextField list in list order. That list also holds structure
// components and array element descriptors, such as "lastUpdate.stamp" or "fields[]", so they
// appear as rows of their own.
std::vector<FieldRow> rows(const dbTableDescriptor& t) {
  std::vector<FieldRow> out;
  for (dbFieldDescriptor* fd = t.firstField; fd != nullptr; fd = fd->nextField) {
    out.push_back({fd->longName, fd->type, fd->dbsOffs, static_cast<int>(fd->dbsSize), fd->indexType});
  }
  return out;
}

// Needed for EXPECT_EQ on vectors of rows. Every member takes part, so any differing offset, size,
// type or flag counts as a mismatch.
bool operator==(const FieldRow& a, const FieldRow& b) {
  return a.longName == b.longName && a.type == b.type && a.offs == b.offs && a.size == b.size &&
         a.index == b.index;
}
// Lets gtest print a row that differs as readable text rather than raw bytes.
void PrintTo(const FieldRow& r, std::ostream* os) {
  *os << r.longName << " type " << r.type << " offs " << r.offs << " size " << r.size << " index " << r.index;
}

TEST(ClassDescriptor, UserLaysOutFieldsInOrderWithTheDateStampIndexed) {
  const dbTableDescriptor& t = User::dbDescriptor;
  EXPECT_EQ(t.name, "User");
  // Stored offsets start at 12, past the three-word record header that store() writes. Each string
  // takes 8 bytes, its {size, offs} pair. The structure row and its stamp share offset 12 and size
  // 4. The last byte field ends at 56, which is fixedSize.
  std::vector<FieldRow> expected = {
      {"lastUpdate", dbField::tpStructure, 12, 4, 0},
      {"lastUpdate.stamp", dbField::tpInt4, 12, 4, dbIndexed},
      {"UIN", dbField::tpInt4, 16, 4, dbHashed},
      {"Nick", dbField::tpString, 20, 8, 0},
      {"FirstName", dbField::tpString, 28, 8, 0},
      {"LastName", dbField::tpString, 36, 8, 0},
      {"Email", dbField::tpString, 44, 8, 0},
      {"Gender", dbField::tpInt1, 52, 1, 0},
      {"Age", dbField::tpInt1, 53, 1, 0},
      {"Authorize", dbField::tpBool, 54, 1, 0},
      {"newMessage", dbField::tpBool, 55, 1, 0},
  };
  EXPECT_EQ(rows(t), expected);
  EXPECT_EQ(t.fixedSize, 56u);
  // nFields counts all eleven rows below and nColumns one fewer.
  EXPECT_EQ(t.nColumns, 10u);
  EXPECT_EQ(t.nFields, 11u);
  // The hashed list holds UIN alone: its next link is null. The indexed list starts at the nested
  // stamp, not at the structure that holds it.
  ASSERT_NE(t.hashedFields, nullptr);
  EXPECT_EQ(t.hashedFields->longName, "UIN");
  EXPECT_EQ(t.hashedFields->nextHashedField, nullptr);
  ASSERT_NE(t.indexedFields, nullptr);
  EXPECT_EQ(t.indexedFields->longName, "lastUpdate.stamp");

  // The date's methods are components that queries can call, after its stamp.
  dbFieldDescriptor* date = t.find("lastUpdate");
  ASSERT_NE(date, nullptr);
  std::vector<std::string> components;
  // components is a circular list: the do-while takes the first entry before testing, and the loop
  // stops on coming back to it. The stamp reports type 3 and each method type 13.
  dbFieldDescriptor* c = date->components;
  do {
    components.push_back(c->name + ":" + std::to_string(c->type));
    c = c->next;
  } while (c != date->components);
  EXPECT_EQ(components, (std::vector<std::string>{"stamp:3", "year:13", "month:13", "day:13", "dayOfYear:13",
                                                  "dayOfWeek:13", "hour:13", "minute:13", "second:13"}));
  // A method component reports the offset of the structure it reads, 12, not an offset of its own.
  EXPECT_EQ(date->find("year")->dbsOffs, 12);
}

TEST(ClassDescriptor, ApplicationTablesAreAllDeclared) {
  std::vector<std::string> names;
  // chain() links every declared table descriptor through next. Only presence is checked, so the
  // order of the chain does not matter here.
  for (dbTableDescriptor* t = dbTableDescriptor::chain(); t != nullptr; t = t->next) names.push_back(t->name);
  for (const char* n : {"SearchRecord", "Setting", "User", "ICQMessage", "ChequeSetup", "Cheque"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  }
  EXPECT_EQ(Setting::dbDescriptor.nColumns, 10u);
  EXPECT_EQ(SearchRecord::dbDescriptor.nColumns, 21u);
  EXPECT_EQ(ChequeSetup::dbDescriptor.nColumns, 46u);
  // The column list starts at the first declared member, pageWidth.
  EXPECT_EQ(ChequeSetup::dbDescriptor.columns->name, "pageWidth");
  EXPECT_EQ(ChequeSetup::dbDescriptor.find("nameFont")->type, dbField::tpArray);
  // For an array, components is the element descriptor, named after the array with "[]" added.
  EXPECT_EQ(ChequeSetup::dbDescriptor.find("nameFont")->components->longName, "nameFont[]");
  EXPECT_EQ(ChequeSetup::dbDescriptor.hashedFields, nullptr);
  EXPECT_EQ(ChequeSetup::dbDescriptor.indexedFields, nullptr);

  dbFieldDescriptor* user = ICQMessage::dbDescriptor.find("user");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->type, dbField::tpReference);
  EXPECT_EQ(user->refTableName, "User");
  EXPECT_EQ(user->refTable, &User::dbDescriptor);
  EXPECT_EQ(Cheque::dbDescriptor.find("setup")->refTableName, "ChequeSetup");
  // Worked offset: 12 for the header, plus two 8-byte pairs, gives 28, which rounds up to the next
  // multiple of 8, 32.
  EXPECT_EQ(Cheque::dbDescriptor.find("amount")->dbsOffs, 32);  // after two strings, aligned to 8
}

// The Metatable's type codes appear as raw numbers. Element fields of "fields[]" count from 0
// inside a 44-byte element: tTree sits at 40 and is 4 bytes. The top-level fixedSize follows the
// fields pair at 20+8 = 28. The last field ends at 44+4 = 48, which is fixedSize.
TEST(ClassDescriptor, MetatableDescribesItself) {
  const dbTableDescriptor& t = dbMetatableDescriptor();
  std::vector<FieldRow> expected = {
      {"name", 7, 12, 8, 0},
      {"fields", 9, 20, 8, 0},
      {"fields[]", 19, 0, 44, 0},
      {"fields[].name", 7, 0, 8, 0},
      {"fields[].tableName", 7, 8, 8, 0},
      {"fields[].inverse", 7, 16, 8, 0},
      {"fields[].type", 3, 24, 4, 0},
      {"fields[].offset", 3, 28, 4, 0},
      {"fields[].size", 3, 32, 4, 0},
      {"fields[].hashTable", 8, 36, 4, 0},
      {"fields[].tTree", 8, 40, 4, 0},
      {"fixedSize", 3, 28, 4, 0},
      {"nRows", 3, 32, 4, 0},
      {"nColumns", 3, 36, 4, 0},
      {"firstRow", 8, 40, 4, 0},
      {"lastRow", 8, 44, 4, 0},
  };
  EXPECT_EQ(rows(t), expected);
  EXPECT_EQ(t.fixedSize, 48u);
  EXPECT_EQ(t.nFields, 16u);
  // Not one of the application's declared classes.
  for (dbTableDescriptor* d = dbTableDescriptor::chain(); d != nullptr; d = d->next) EXPECT_NE(d, &t);
}

// A record image: header, then what the descriptor stores.
std::vector<uint8_t> store(const dbTableDescriptor& t, const void* obj) {
  // columnsRecordSize returns the whole image size: header, fixed part and the variable part with
  // texts and array elements. The buffer is filled with 0xEE, so bytes the store leaves unwritten
  // keep a known filler. The header's first word is the total size and the other two are zero. It
  // is written before storeRecordFields fills the fields.
  size_t size = t.columnsRecordSize(obj);
  std::vector<uint8_t> rec(size, 0xEE);
  uint32_t hdr[3] = {static_cast<uint32_t>(size), 0, 0};
  std::memcpy(rec.data(), hdr, sizeof hdr);
  t.storeRecordFields(rec.data(), obj);
  return rec;
}

TEST(ClassDescriptor, StoresAndFetchesRecordsWithStringsAndArrays) {
  User u{};
  u.lastUpdate = DateTime(2003, 1, 1, 0, 0, 0);
  u.UIN = 123456;
  u.Nick = "nick";
  u.FirstName = nullptr;  // a null string is stored as an empty one
  u.LastName = "Last";
  u.Email = "";
  u.Gender = 2;
  u.Age = -1;
  u.Authorize = true;
  std::vector<uint8_t> rec = store(User::dbDescriptor, &u);
  // 56 fixed bytes, then "nick\0", "\0", "Last\0", "\0".
  EXPECT_EQ(rec.size(), 56u + 5 + 1 + 5 + 1);

  User back{};
  // The intact image must be accepted. It is also the baseline for the damaged images in the next
  // test.
  ASSERT_TRUE(User::dbDescriptor.fetchRecordFields(&back, rec.data()));
  EXPECT_EQ(back.lastUpdate.stamp, u.lastUpdate.stamp);
  EXPECT_EQ(back.UIN, 123456);
  EXPECT_STREQ(back.Nick, "nick");
  EXPECT_STREQ(back.FirstName, "");
  EXPECT_STREQ(back.LastName, "Last");
  EXPECT_EQ(back.Gender, 2);
  EXPECT_EQ(back.Age, -1);
  EXPECT_TRUE(back.Authorize);
  // Never set on u, so the zero stored for it comes back as false.
  EXPECT_FALSE(back.newMessage);
  // Fetched strings show the stored bytes.
  EXPECT_GE(reinterpret_cast<const uint8_t*>(back.Nick), rec.data());
  EXPECT_LT(reinterpret_cast<const uint8_t*>(back.Nick), rec.data() + rec.size());

  ChequeSetup cs{};
  const int8_t font[] = {1, 2, 3};
  // Three elements, so the stored array has length 3 and its last element reads back as 3.
  cs.nameFont.assign(font, 3);
  cs.name = "setup";
  cs.pageWidth = 210.5f;
  cs.chequeNo = 77;
  std::vector<uint8_t> crec = store(ChequeSetup::dbDescriptor, &cs);
  ChequeSetup cback{};
  const int8_t own[] = {9, 9};
  cback.nameFont.assign(own, 2);  // owned before the read: released by it
  ASSERT_TRUE(ChequeSetup::dbDescriptor.fetchRecordFields(&cback, crec.data()));
  ASSERT_EQ(cback.nameFont.length(), 3u);
  // After the fetch the array no longer owns its elements but points into crec. This means cback
  // is only usable while crec lives.
  EXPECT_FALSE(cback.nameFont.ownsElements());
  EXPECT_EQ(cback.nameFont[2], 3);
  EXPECT_GE(reinterpret_cast<const uint8_t*>(cback.nameFont.get()), crec.data());
  // The image array was never assigned, so it is stored and fetched as empty.
  EXPECT_EQ(cback.image.length(), 0u);
  EXPECT_STREQ(cback.name, "setup");
  EXPECT_EQ(cback.pageWidth, 210.5f);
  EXPECT_EQ(cback.chequeNo, 77);
}

TEST(ClassDescriptor, DamagedStringOrArrayIsRefusedOnFetch) {
  User u{};
  u.Nick = "nick";
  std::vector<uint8_t> rec = store(User::dbDescriptor, &u);
  // Nick's pair sits at 20 (see the User layout above). The record below is 64 bytes: 56 fixed,
  // "nick\0", and three one-byte empty strings.
  int nickOffs = User::dbDescriptor.find("Nick")->dbsOffs;
  User back{};
  struct Case {
    uint32_t size, offs;
  } cases[] = {{5, 4000}, {0, 56}, {100, 56}, {4, 56} /* no NUL at the end */};
  u.UIN = 77;
  u.Gender = 2;
  rec = store(User::dbDescriptor, &u);
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = rec;
    std::memcpy(bad.data() + nickOffs, &c, sizeof c);
    back = User{};
    // Gender lies at 52, after Nick, so the marker 9 shows the fetch stopped at the bad pair. UIN
    // at 16 lies before it and is read.
    back.Gender = 9;
    EXPECT_FALSE(User::dbDescriptor.fetchRecordFields(&back, bad.data())) << c.size << "," << c.offs;
    // The fields before the damaged one are read, the ones after it are not.
    EXPECT_EQ(back.UIN, 77);
    EXPECT_EQ(back.Gender, 9);
  }
  // A record that ends inside its fixed part: read up to the first field it cuts.
  std::vector<uint8_t> cut = rec;
  // Worked case: 20+4 = 24, so the record claims to end halfway through Nick's 8-byte pair. UIN,
  // at 16..20, still fits and is read; Nick is cut and keeps its null.
  uint32_t shortSize = uint32_t(nickOffs + 4);
  std::memcpy(cut.data(), &shortSize, sizeof shortSize);
  back = User{};
  back.Nick = nullptr;
  EXPECT_FALSE(User::dbDescriptor.fetchRecordFields(&back, cut.data()));
  EXPECT_EQ(back.UIN, 77);
  EXPECT_EQ(back.Nick, nullptr);
  // The same object fetched again from the intact image is filled past the point where the cut
  // stopped.
  EXPECT_TRUE(User::dbDescriptor.fetchRecordFields(&back, rec.data()));
  EXPECT_STREQ(back.Nick, "nick");
  EXPECT_EQ(back.Gender, 2);
}

// Structures with strings inside arrays: every {size, offs} pair counts from
// the element that holds it.
struct Part {
  const char* label;
  int32_t qty;
  DB_STRUCT(Part, DB_FIELD(label), DB_FIELD(qty));
};
struct Order {
  int64_t id;
  dbArray<Part> parts;
  dbArray<const char*> tags;
  // The index flags combine, so one field may be both hashed and indexed.
  DB_CLASS(Order, DB_FIELD(id, dbHashed | dbIndexed), DB_FIELD(parts), DB_FIELD(tags));
};

// Every kind of field, nested, at offsets where the stored and the
// application layouts part and meet again: a fetch copies it by a plan
// made once for the class.
struct Odd {
  // Three bytes with alignment 1, so the raw tag that follows starts right after it in the stored
  // record.
  uint8_t b[3];
};
// With padding, 8 bytes in the object at 4-byte alignment.
struct Tag {
  int32_t x;
  int8_t y;
};
struct Deep {
  int16_t x;
  dbReference<Order> ref;
  const char* note;
  DB_STRUCT(Deep, DB_FIELD(x), DB_FIELD(ref), DB_FIELD(note));
};
struct Inner {
  int8_t a;
  const char* s;
  int64_t b;
  Deep d;
  DB_STRUCT(Inner, DB_FIELD(a), DB_FIELD(s), DB_FIELD(b), DB_FIELD(d));
};
struct Wide {
  int32_t h1;
  int32_t h2;  // next to w8 in the object only
  int64_t w8;
  bool flag;
  int8_t tiny;
  Odd odd;
  Tag tag;  // next to odd in the record only
  int16_t shortv;
  const char* text;
  Inner inner;
  dbArray<int16_t> shorts;
  dbArray<Part> parts;
  dbArray<const char*> tags;
  double real;
  uint32_t u4;
  DateTime when;
  float f;
  int8_t last;
  // odd and tag are stored as raw bytes. Only these two and the layouts around h2, w8, odd and tag
  // are checked by offset below.
  DB_CLASS(Wide, DB_FIELD(h1), DB_FIELD(h2), DB_FIELD(w8), DB_FIELD(flag), DB_FIELD(tiny), DB_RAW(odd),
           DB_RAW(tag), DB_FIELD(shortv), DB_FIELD(text), DB_FIELD(inner), DB_FIELD(shorts), DB_FIELD(parts),
           DB_FIELD(tags), DB_FIELD(real), DB_FIELD(u4), DB_FIELD(when), DB_FIELD(f), DB_FIELD(last));
};

// Nested structures with texts and padding, and no array: stored by the
// class's plan.
struct Nested {
  int8_t flag;
  Inner inner;
  const char* tail;
  int16_t last;
  DB_CLASS(Nested, DB_FIELD(flag), DB_FIELD(inner), DB_FIELD(tail), DB_FIELD(last));
};

}  // namespace

DB_REGISTER(Order);
DB_REGISTER(Wide);
DB_REGISTER(Nested);

namespace {

// A class without arrays is stored by its plan, which must write the bytes
// the field-by-field store writes: the same texts in the same order, pairs
// and padding alike.
TEST(ClassDescriptor, StoreByPlanWritesWhatTheFieldWalkWrites) {
  User u{};
  u.lastUpdate = DateTime(2004, 2, 3, 4, 5, 6);
  u.UIN = -77;
  u.Nick = "nick";
  u.FirstName = nullptr;
  u.LastName = "";
  u.Email = "a@b.c";
  u.Age = 99;
  u.newMessage = true;
  SearchRecord sr{};
  sr.FirstNameEdit = "first";
  sr.AgeCB = 3;
  sr.KeyWordEdit = "key word";
  sr.OnlineCB = true;
  sr.delay = 1000;
  Nested n{};
  n.flag = -1;
  n.inner.a = 7;
  n.inner.s = "inner text";
  n.inner.b = int64_t(1) << 40;
  n.inner.d.x = -300;
  n.inner.d.ref = dbReference<Order>(8200);
  n.inner.d.note = nullptr;
  n.tail = "tail";
  n.last = 12345;
  // Holds a non-const descriptor because the test switches its storeByPlan flag.
  struct Case {
    dbTableDescriptor& t;
    const void* obj;
  } cases[] = {{User::dbDescriptor, &u}, {SearchRecord::dbDescriptor, &sr}, {Nested::dbDescriptor, &n}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t.name);
    // Checked before the flag is touched, so all three classes must start out using the plan.
    ASSERT_TRUE(c.t.storeByPlan);
    std::vector<uint8_t> byPlan = store(c.t, c.obj);
    // Turning the flag off forces the field-by-field store. It is turned back on right after, so
    // later tests see the class as declared.
    c.t.storeByPlan = false;
    std::vector<uint8_t> byWalk = store(c.t, c.obj);
    c.t.storeByPlan = true;
    EXPECT_EQ(byPlan, byWalk);
  }
  // Arrays, at any depth, keep the field-by-field store.
  EXPECT_FALSE(Order::dbDescriptor.storeByPlan);
  EXPECT_FALSE(Wide::dbDescriptor.storeByPlan);
}

TEST(ClassDescriptor, ArraysOfStructuresRoundTrip) {
  const dbTableDescriptor& t = Order::dbDescriptor;
  // Worked element size: the label pair's 8 bytes plus qty's 4 give 12, with qty at 8 counted from
  // the element's start.
  EXPECT_EQ(t.find("parts")->components->dbsSize, 12u);
  EXPECT_EQ(t.find("parts")->components->find("qty")->dbsOffs, 8);
  EXPECT_EQ(t.find("parts")->components->find("qty")->longName, "parts[].qty");
  EXPECT_EQ(t.find("id")->indexType, dbHashed | dbIndexed);
  Order o{};
  o.id = -5;
  // The null label is stored as an empty string and reads back as "".
  Part parts[] = {{"bolt", 3}, {nullptr, 4}, {"nut", 5}};
  o.parts.assign(parts, 3);
  const char* tags[] = {"x", "yz"};
  o.tags.assign(tags, 2);
  std::vector<uint8_t> rec = store(t, &o);
  Order back{};
  ASSERT_TRUE(t.fetchRecordFields(&back, rec.data()));
  EXPECT_EQ(back.id, -5);
  ASSERT_EQ(back.parts.length(), 3u);
  EXPECT_STREQ(back.parts[0].label, "bolt");
  EXPECT_STREQ(back.parts[1].label, "");
  EXPECT_STREQ(back.parts[2].label, "nut");
  EXPECT_EQ(back.parts[2].qty, 5);
  ASSERT_EQ(back.tags.length(), 2u);
  EXPECT_STREQ(back.tags[1], "yz");
  // Copying a record keeps what it owns and shares what it shows.
  Order copy = back;
  EXPECT_STREQ(copy.parts[0].label, "bolt");
  // An array may be assigned from its own elements.
  o.tags.assign(o.tags.get() + 1, 1);
  ASSERT_EQ(o.tags.length(), 1u);
  EXPECT_STREQ(o.tags[0], "yz");
  // Self-assignment must leave the element in place.
  o.tags = o.tags;
  EXPECT_STREQ(o.tags[0], "yz");
}

// What a fetch left in an object, with every text shown as its place in the
// record (or its bytes when it lies elsewhere) and arrays by their elements.
std::string Shown(const Wide& w, const std::vector<uint8_t>& rec) {
  std::string out;
  // A text is shown by its offset when it points into rec and by its bytes otherwise, or as
  // "null". Fetches into two different objects can then be compared as strings.
  auto text = [&](const char* s) {
    if (s == nullptr) return std::string("null");
    auto* p = reinterpret_cast<const uint8_t*>(s);
    if (p >= rec.data() && p < rec.data() + rec.size()) return "@" + std::to_string(p - rec.data());
    return "'" + std::string(s) + "'";
  };
  auto num = [&](auto v) { out += std::to_string(v) + ","; };
  num(w.h1);
  num(w.h2);
  num(w.w8);
  num(int(w.flag));
  num(w.tiny);
  for (uint8_t b : w.odd.b) num(b);
  num(w.tag.x);
  num(w.tag.y);
  num(w.shortv);
  out += text(w.text) + ",";
  num(w.inner.a);
  out += text(w.inner.s) + ",";
  num(w.inner.b);
  num(w.inner.d.x);
  num(w.inner.d.ref.getOid());
  out += text(w.inner.d.note) + ",";
  // Shows the length, whether the array owns its elements, and its offset in rec when it shows
  // record bytes.
  auto array = [&](const dbAnyArray& a) {
    out += "[" + std::to_string(a.length()) + (a.ownsElements() ? " own" : "");
    auto* p = static_cast<const uint8_t*>(a.base());
    if (!a.ownsElements() && p != nullptr) out += " @" + std::to_string(p - rec.data());
    out += "]";
  };
  array(w.shorts);
  for (size_t i = 0; i < w.shorts.length(); i++) {
    int16_t v;  // a damaged pair may show the stored elements at any address
    std::memcpy(&v, static_cast<const uint8_t*>(w.shorts.base()) + i * sizeof v, sizeof v);
    num(v);
  }
  array(w.parts);
  for (const Part& p : w.parts) out += text(p.label) + "/" + std::to_string(p.qty) + ",";
  array(w.tags);
  for (const char* t : w.tags) out += text(t) + ",";
  char real[64];
  // %a prints the exact binary value, so two fetches only match when the bits agree.
  std::snprintf(real, sizeof real, "%a,%a,", w.real, double(w.f));
  out += real;
  num(w.u4);
  num(w.when.stamp);
  num(w.last);
  return out;
}

// The copy by plan against the field-by-field copy it stands in for (which a
// fetch falls back to when the plan's fixed part does not fit the record):
// every field alike, for records intact, cut short anywhere and with damaged
// {size, offs} pairs, and the fields left alone where the copy stops.
TEST(ClassDescriptor, FetchByPlanEqualsTheFieldByFieldCopy) {
  // Non-const because fetchPlanEnd is switched below to force the field-by-field copy.
  dbTableDescriptor& t = Wide::dbDescriptor;
  // The layouts part and meet as the fields above say.
  EXPECT_EQ(t.find("h2")->dbsOffs + 4, 20);
  EXPECT_EQ(t.find("w8")->dbsOffs, 24);
  // Stored right after odd, 3 bytes on, while the object puts tag at 24.
  EXPECT_EQ(t.find("tag")->dbsOffs, t.find("odd")->dbsOffs + 3);
  EXPECT_EQ(t.find("tag")->appOffs, 24);
  // A fixed seed makes every round repeatable, so a failing round number can be replayed.
  std::mt19937 rng(77);
  static const char* const texts[] = {nullptr, "", "a", "\xE9t\xE9", "longer text with spaces", "\xFF"};
  auto pickText = [&] { return texts[rng() % 6]; };
  // The {size, offs} pairs of the fixed part a damage may hit.
  std::vector<size_t> pairs;
  for (dbFieldDescriptor* fd = t.firstField; fd != nullptr; fd = fd->nextField) {
    if ((fd->type == dbField::tpString || fd->type == dbField::tpArray) &&
        !(fd->attr & dbFieldDescriptor::ComponentOfArray))
      pairs.push_back(size_t(fd->dbsOffs));
  }
  ASSERT_EQ(pairs.size(), 6u);
  int damaged = 0, refused = 0;
  // One round in three stays intact (round % 3 == 0). The other two are damaged in one of three
  // ways.
  for (int round = 0; round < 3000; round++) {
    Wide w{};
    w.h1 = int32_t(rng());
    w.h2 = int32_t(rng());
    w.w8 = int64_t(uint64_t(rng()) << 32 | rng());
    w.tag = Tag{int32_t(rng()), int8_t(rng())};
    w.flag = rng() % 2;
    w.tiny = int8_t(rng());
    for (uint8_t& b : w.odd.b) b = uint8_t(rng());
    w.shortv = int16_t(rng());
    w.text = pickText();
    w.inner.a = int8_t(rng());
    w.inner.s = pickText();
    w.inner.b = int64_t(uint64_t(rng()) << 32 | rng());
    w.inner.d.x = int16_t(rng());
    w.inner.d.ref = dbReference<Order>(rng());
    w.inner.d.note = pickText();
    std::vector<int16_t> shorts(rng() % 4);
    for (int16_t& v : shorts) v = int16_t(rng());
    w.shorts.assign(shorts.data(), shorts.size());
    std::vector<Part> parts(rng() % 4);
    for (Part& p : parts) p = Part{pickText(), int32_t(rng())};
    w.parts.assign(parts.data(), parts.size());
    std::vector<const char*> tags(rng() % 4);
    for (const char*& s : tags) s = pickText();
    w.tags.assign(tags.data(), tags.size());
    w.real = double(int32_t(rng())) / 7;
    w.u4 = uint32_t(rng());
    w.when.stamp = int32_t(rng());
    w.f = float(int32_t(rng())) / 3;
    w.last = int8_t(rng());
    std::vector<uint8_t> rec = store(t, &w);
    if (round % 3 != 0) {
      damaged++;
      uint32_t size = uint32_t(rec.size());
      switch (rng() % 3) {
        case 0:  // the record ends anywhere
          // Worked range: rng() % (size - 11) gives 0..size-12, so the claimed size runs from 12,
          // just the header, up to the full record.
          size = uint32_t(12 + rng() % (rec.size() - 11));
          std::memcpy(rec.data(), &size, sizeof size);
          break;
        case 1: {  // a pair leaves the record or loses its NUL
          dbVarying v;
          size_t at = pairs[rng() % pairs.size()];
          std::memcpy(&v, rec.data() + at, sizeof v);
          switch (rng() % 4) {
            case 0:
              // The offset lands 0 to 3 bytes before the record's end, leaving too little room for
              // most texts or arrays.
              v.offs = size - rng() % 4;
              break;
            case 1:
              // The size grows by 1 to 3, which runs past the data or loses the NUL.
              v.size += 1 + rng() % 3;
              break;
            case 2:
              v.size = 0;
              break;
            default:
              // An offset near the top of 32 bits, where adding the size wraps around.
              v.offs = 0xFFFFFFF0u + rng() % 16;
              break;
          }
          std::memcpy(rec.data() + at, &v, sizeof v);
          break;
        }
        default:  // a byte inside the variable part
          // The variable part is never empty: the three texts take at least a byte each, even when
          // null. The new byte may equal the old one or fall inside a text, so the record may
          // still be accepted.
          rec[t.fixedSize + rng() % (rec.size() - t.fixedSize)] = uint8_t(rng());
          break;
      }
    }
    // Both start from the same object with a mark in every field.
    auto fresh = [&] {
      Wide o{};
      o.tiny = 99;
      o.text = "before";
      o.inner.s = "before";
      o.last = 42;
      o.when.stamp = 42;
      const int16_t own[] = {7};
      o.shorts.assign(own, 1);
      return o;
    };
    Wide byPlan = fresh(), byField = fresh();
    bool planned = t.fetchRecordFields(&byPlan, rec.data());
    // Saved and restored, so the class keeps its plan for the rest of the run.
    size_t end = t.fetchPlanEnd;
    t.fetchPlanEnd = SIZE_MAX;  // no record is that long: the field-by-field copy
    bool fielded = t.fetchRecordFields(&byField, rec.data());
    t.fetchPlanEnd = end;
    // Counted from the field-by-field copy. The assertion that follows makes both copies agree
    // anyway.
    refused += !fielded;
    ASSERT_EQ(planned, fielded) << "round " << round;
    ASSERT_EQ(Shown(byPlan, rec), Shown(byField, rec)) << "round " << round;
  }
  // A fair share of the damage must be refused, but not all of it, since some damage leaves a
  // valid record.
  EXPECT_GT(refused, damaged / 4);
  EXPECT_LT(refused, damaged);
}

TEST(ClassDescriptor, RealHelpersOrderTotallyAndSaturate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Negative and positive zero compare equal, NaN equals NaN and sorts above infinity.
  EXPECT_EQ(dbCompareReal(-0.0, 0.0), 0);
  EXPECT_EQ(dbCompareReal(nan, nan), 0);
  EXPECT_EQ(dbCompareReal(nan, inf), 1);
  EXPECT_EQ(dbCompareReal(-inf, nan), -1);
  EXPECT_EQ(dbCompareReal(1.0, 2.0), -1);
  // Normalizing turns negative zero into positive zero.
  EXPECT_FALSE(std::signbit(dbNormalizeReal(-0.0)));
  EXPECT_EQ(dbRealToInt64(nan), 0);
  EXPECT_EQ(dbRealToInt64(1e300), INT64_MAX);
  EXPECT_EQ(dbRealToInt64(-1e300), INT64_MIN);
  // Conversion truncates toward zero; out-of-range values and NaN saturate or become 0.
  EXPECT_EQ(dbRealToInt64(-2.9), -2);
  // The nearest double to this literal is 2^63, one past INT64_MAX, so it saturates too.
  EXPECT_EQ(dbRealToInt64(9223372036854775807.0), INT64_MAX);
}

}  // namespace

namespace {

struct Partial {
  int32_t a;
  int32_t forgotten;
  // Only a is described, so the described size, 4, falls short of sizeof(Partial), 8.
  DB_CLASS(Partial, DB_FIELD(a));
};

struct Tree {
  const char* label;
  dbReference<Tree> parent;
  dbArray<dbReference<Tree>> children;
  uint8_t key[6];
  // parent and children name each other as inverses, and parent also carries the cascade-delete
  // flag. key is 6 raw bytes, hashed.
  DB_CLASS(Tree, DB_FIELD(label), DB_RELATION(parent, "children", dbCascadeDelete),
           DB_RELATION(children, "parent"), DB_RAW(key, dbHashed));
};

}  // namespace

DB_REGISTER(Tree);

namespace {

dbFieldList describePartial() {
  return Partial::dbDescribeComponents();
}

TEST(ClassDescriptor, WarnsWhenMembersAreLeftOut) {
  testing::internal::CaptureStderr();
  { dbTableDescriptor t("Partial", nullptr, sizeof(Partial), &describePartial); }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: may be not all fields of the class 'Partial' were described\n");
  testing::internal::CaptureStderr();
  { dbTableDescriptor t("Partial", nullptr, sizeof(int32_t), &describePartial); }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ClassDescriptor, RelationsRawFieldsAndCascades) {
  const dbTableDescriptor& t = Tree::dbDescriptor;
  dbFieldDescriptor* parent = t.find("parent");
  dbFieldDescriptor* children = t.find("children");
  dbFieldDescriptor* key = t.find("key");
  EXPECT_EQ(parent->inverseRefName, "children");
  // The cascade flag is kept in indexType beside any index flags.
  EXPECT_EQ(parent->indexType, dbCascadeDelete);
  EXPECT_EQ(children->inverseRefName, "parent");
  EXPECT_EQ(children->components->refTableName, "Tree");
  // Both join the list of inverse fields.
  std::vector<std::string> inverse;
  for (dbFieldDescriptor* fd = t.inverseFields; fd != nullptr; fd = fd->nextInverseField)
    inverse.push_back(fd->name);
  EXPECT_EQ(inverse.size(), 2u);
  EXPECT_EQ(key->type, dbField::tpRawBinary);
  EXPECT_EQ(key->dbsSize, 6u);
  // Worked layout: label 12..20, parent 20..24, children pair 24..32, key 32..38. The total 38 is
  // rounded up to fixedSize 40.
  EXPECT_EQ(key->dbsOffs, 32);
  EXPECT_EQ(t.hashedFields, key);
  EXPECT_EQ(t.fixedSize, 40u);

  Tree node{};
  node.label = "n";
  const uint8_t k[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(node.key, k, 6);
  // A null reference, 0, sits between two real ones inside the array.
  dbReference<Tree> kids[] = {8200, 0, 8300};
  node.children.assign(kids, 3);
  node.parent = dbReference<Tree>(8194);
  std::vector<uint8_t> rec = store(t, &node);
  Tree back{};
  ASSERT_TRUE(t.fetchRecordFields(&back, rec.data()));
  EXPECT_EQ(std::memcmp(back.key, k, 6), 0);
  EXPECT_EQ(back.parent.getOid(), 8194u);
  ASSERT_EQ(back.children.length(), 3u);
  EXPECT_EQ(back.children[2].getOid(), 8300u);
}

struct WithMethod {
  int32_t v;
  int32_t twice() const { return 2 * v; }
};
// A method listed before any data field aborts the descriptor build with "Not empty record".
dbFieldList methodFirst() {
  using dbSelf = WithMethod;
  return engine::makeFieldList(DB_METHOD(twice), DB_FIELD(v));
}
// A method between data fields aborts with the other message.
dbFieldList methodBetween() {
  using dbSelf = WithMethod;
  return engine::makeFieldList(DB_FIELD(v), DB_METHOD(twice), DB_FIELD(v));
}

TEST(ClassDescriptorDeathTest, MethodsMustFollowTheDataFields) {
  // Each constructor runs in a child process, and its stderr must match the given text.
  EXPECT_DEATH(dbTableDescriptor("M1", nullptr, sizeof(WithMethod), &methodFirst), "Not empty record");
  EXPECT_DEATH(dbTableDescriptor("M2", nullptr, sizeof(WithMethod), &methodBetween),
               "Methods should be specified after variables");
}

}  // namespace
