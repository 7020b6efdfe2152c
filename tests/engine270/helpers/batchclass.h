// A declared class with hash and tree indices, inserted in batches by the
// records helper and checked by the tests after the helper was killed.
#pragma once

#include <cstdint>
#include <string>

#include "engine270/class.h"
#include "engine270/database.h"

namespace enginetest {

struct Batch {
  int32_t key;  // unique over the whole table
  int32_t batch;
  const char* name;  // "k" and the key
  DB_CLASS(Batch, DB_FIELD(key, dbHashed | dbIndexed), DB_FIELD(batch), DB_FIELD(name, dbHashed));
};

struct BatchCheck {
  uint32_t nRows = 0;
  std::string problem;  // empty when the chain and every index agree
};
// Inside a transaction: walks the table, and checks that both hash indices
// find every record by its key, and that the tree holds exactly the records,
// in key order.
BatchCheck CheckBatches(dbDatabase& db);

}  // namespace enginetest
