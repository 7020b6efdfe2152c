// A process that inserts records of a declared class with indices, batch by
// batch, until it is killed. Commands on standard input, answers on output.
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine270/table.h"
#include "tests/engine270/helpers/batchclass.h"

using namespace enginetest;

int main() {
  std::unique_ptr<dbDatabase> db;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "open") {
      std::string name, file;
      in >> name >> file;
      db = std::make_unique<dbDatabase>();
      dbUseClasses(*db, {&Batch::dbDescriptor});
      std::cout << (db->open(name.c_str(), file.c_str()) ? "opened" : "openfailed") << std::endl;
    } else if (cmd == "loop") {
      // loop <rows per batch> <first key>: batches until killed.
      int n = 0, key = 0;
      in >> n >> key;
      for (int b = 0;; b++) {
        for (int i = 0; i < n; i++, key++) {
          std::string name = "k" + std::to_string(key);
          Batch rec{key, b, name.c_str()};
          insertRecord(db.get(), &Batch::dbDescriptor, &rec);
        }
        db->commit();
        std::cout << "committed" << std::endl;
      }
    }
  }
  return 0;
}
