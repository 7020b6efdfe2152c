// A stand-in for the database in the query tests: records kept in memory as
// stored images, reached by object id, and an error handler that records
// what it is told. Errors that end the program in the real handler throw
// here, so that a test can see them.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine270/class.h"
#include "engine270/compiler.h"
#include "engine270/interpret.h"

struct ReportedError {
  int cls;
  std::string msg;
  int arg;
};

// Thrown by the stand-in handler for the classes that end the program.
struct FatalQueryError {
  ReportedError error;
};

class RecordStore : public dbRecordAccess {
 public:
  // Stores `obj` as a new record of `table` (ids from 8194 on) and returns its id.
  oid_t insert(dbTableDescriptor& table, const void* obj) {
    size_t size = table.columnsRecordSize(obj);
    std::vector<uint8_t> rec(size, 0xCD);
    oid_t oid = nextOid++;
    Chain& chain = chains[&table];
    uint32_t hdr[3] = {static_cast<uint32_t>(size), 0, chain.last};
    std::memcpy(rec.data(), hdr, sizeof hdr);
    table.storeRecordFields(rec.data(), obj);
    records[oid] = std::move(rec);
    if (chain.last != 0) std::memcpy(records[chain.last].data() + 4, &oid, sizeof oid);
    if (chain.first == 0) chain.first = oid;
    chain.last = oid;
    ids[&table].push_back(oid);
    return oid;
  }
  const std::vector<oid_t>& all(dbTableDescriptor& table) { return ids[&table]; }
  std::vector<uint8_t>& image(oid_t oid) { return records.at(oid); }

  const uint8_t* getRecord(oid_t oid) override {
    auto it = records.find(oid);
    return it == records.end() ? nullptr : it->second.data();
  }
  oid_t getFirstRecord(dbTableDescriptor* table) override { return chains[table].first; }
  oid_t getLastRecord(dbTableDescriptor* table) override { return chains[table].last; }
  void handleError(int cls, const char* msg, int arg) override {
    ReportedError e{cls, msg != nullptr ? msg : "", arg};
    errors.push_back(e);
    if (cls != QueryError && cls != DatabaseOpenError && cls != NoError) throw FatalQueryError{e};
  }

  std::vector<ReportedError> errors;

 private:
  struct Chain {
    oid_t first = 0, last = 0;
  };
  oid_t nextOid = 8194;
  std::map<oid_t, std::vector<uint8_t>> records;
  std::map<dbTableDescriptor*, Chain> chains;
  std::map<dbTableDescriptor*, std::vector<oid_t>> ids;
};
