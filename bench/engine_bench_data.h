// Records, measures and scratch space shared by the stores of the database
// benchmark. Every store is loaded with the same people, generated from their
// position alone, so that any store can be checked against any other.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace enginebench {

// One person as the application stores it: the date of the last update
// (tree-indexed), the UIN (hash-indexed), four texts and four small flags.
struct Person {
  int32_t stamp = 0;
  int32_t uin = 0;
  std::string nick, first, last, email;
  int8_t gender = 0;
  int8_t age = 0;
  bool authorize = false;
  bool newMessage = false;
};

// A record as a store hands it back: texts are views of the store's bytes.
struct PersonView {
  int32_t stamp;
  int32_t uin;
  const char* nick;
  const char* first;
  const char* last;
  const char* email;
  int8_t gender;
  int8_t age;
  bool authorize;
  bool newMessage;
};

// What every reader folds a record into, so that no field goes unread and
// stores can be compared.
inline uint64_t Fold(int32_t stamp, int32_t uin, size_t nick, size_t first, size_t last, size_t email,
                     int gender, int age, bool authorize, bool newMessage) {
  uint64_t h = uint64_t(uint32_t(stamp)) * 31 + uint32_t(uin);
  h = h * 131 + nick * 7 + first * 11 + last * 13 + email * 17;
  return h * 3 + uint64_t(gender) * 5 + uint64_t(age) * 19 + (authorize ? 23 : 0) + (newMessage ? 29 : 0);
}
inline uint64_t Fold(const PersonView& p) {
  return Fold(p.stamp, p.uin, std::strlen(p.nick), std::strlen(p.first), std::strlen(p.last),
              std::strlen(p.email), p.gender, p.age, p.authorize, p.newMessage);
}
inline uint64_t Fold(const Person& p) {
  return Fold(p.stamp, p.uin, p.nick.size(), p.first.size(), p.last.size(), p.email.size(), p.gender, p.age,
              p.authorize, p.newMessage);
}

// The people of a run of n records. UINs are spread over the range real
// numbers come from (even ones only, so that people added later can take odd
// ones), as a directory search finds them; stamps are a permutation of their
// range, so a stamp range of k values holds exactly k people.
class People {
 public:
  static constexpr int32_t kUinLow = 10000;
  static constexpr int32_t kUinHigh = 700000000;
  static constexpr int32_t kStampBase = 1000000000;
  static constexpr int kDomains = 100;

  explicit People(uint32_t n) : n_(n), uins_(n) {
    stampStep_ = Coprime(n, 7919);
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int32_t> pick(kUinLow / 2, kUinHigh / 2 - 1);
    std::unordered_set<int32_t> seen;
    seen.reserve(n);
    for (uint32_t i = 0; i < n; i++) {
      int32_t u;
      do u = pick(rng) * 2;
      while (!seen.insert(u).second);
      uins_[i] = u;
    }
  }
  uint32_t size() const { return n_; }
  int32_t uinOf(uint32_t i) const { return uins_[i]; }
  int32_t stampOf(uint32_t i) const { return kStampBase + int32_t((uint64_t(i) * stampStep_) % n_); }
  Person at(uint32_t i) const { return Make(i, uinOf(i), stampOf(i)); }
  // A UIN that nobody has.
  static int32_t Missing() { return kUinLow + 1; }

  // A person outside what was loaded (for inserts that must not disturb the
  // ranges the readers use): an odd UIN, a stamp below the loaded ones.
  static Person Extra(uint32_t k) {
    return Make(k * 2654435761u, kUinHigh + 1 + 2 * int32_t(k % 500000000),
                kStampBase - 1 - int32_t(k % 900000000));
  }

  static Person Make(uint32_t i, int32_t uin, int32_t stamp) {
    static const char* const kFirst[] = {"Anna",  "Boris",   "Chen", "Dmitri", "Elena", "Farid",
                                         "Greta", "Hiro",    "Ines", "Jonas",  "Katya", "Luis",
                                         "Mira",  "Nikolai", "Olga", "Pavel"};
    static const char* const kLast[] = {"Ivanova", "Smith", "Kowalski", "Nakamura", "Garcia", "Petrov",
                                        "Schmidt", "Rossi", "Novak",    "Dubois",   "Jensen", "Horvat"};
    uint32_t h = i * 2246822519u + 374761393u;
    h ^= h >> 15;
    h *= 2654435761u;
    h ^= h >> 13;
    Person p;
    p.stamp = stamp;
    p.uin = uin;
    p.nick = "nick" + std::to_string(i);
    p.first = kFirst[h % 16];
    p.last = kLast[(h >> 4) % 12];
    p.email = p.nick + "@host" + std::to_string((h >> 8) % kDomains) + ".example.org";
    p.gender = int8_t((h >> 16) % 3);
    p.age = int8_t((h >> 18) % 100);
    p.authorize = (h >> 25) & 1;
    p.newMessage = (h >> 26) & 1;
    return p;
  }

 private:
  static uint32_t Coprime(uint32_t n, uint32_t start) {
    uint32_t a = start;
    while (std::gcd(a, n) != 1) a++;
    return a;
  }
  uint32_t n_;
  uint32_t stampStep_;
  std::vector<int32_t> uins_;
};

// Resident set of this process, in bytes.
inline uint64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
}

// Bytes of a file, or of every file directly inside a directory.
inline uint64_t DiskBytes(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return uint64_t(st.st_size);
  uint64_t total = 0;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      total += DiskBytes(path + "/" + e->d_name);
    }
    closedir(d);
  }
  return total;
}

// A scratch directory on the disk the benchmark was pointed at
// (VEX_BENCH_DIR, else the system's temporary directory), removed with its
// contents at the end. Durability costs are only real on a disk file system.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("VEX_BENCH_DIR");
    if (base == nullptr || *base == 0) base = std::getenv("TMPDIR");
    if (base == nullptr || *base == 0) base = "/tmp";
    std::string pattern = std::string(base) + "/vexdbbench-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr)
      throw std::runtime_error("cannot create a directory under " + std::string(base));
    path_ = buf.data();
  }
  ~ScratchDir() { RemoveTree(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  static void RemoveTree(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
          if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
          RemoveTree(path + "/" + e->d_name);
        }
        closedir(d);
      }
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }

 private:
  std::string path_;
};

}  // namespace enginebench
