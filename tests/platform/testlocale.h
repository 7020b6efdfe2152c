// A German locale for tests that read the locale, compiled from the system's
// locale sources into a temporary folder of the test program (the machine
// need not have it installed), and a scope that makes the environment name it.
// Only the categories the format settings read are German; the rest are POSIX.
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace testlocale {

constexpr const char* kGerman = "xx_DE.UTF-8";

// The folder holding the compiled locale, made at first use; empty when the
// locale sources are missing.
inline const std::string& LocaleFolder() {
  struct Folder {
    std::string path;
    Folder() {
      char pattern[] = "/tmp/vex_locale_XXXXXX";
      if (mkdtemp(pattern) == nullptr) return;
      const std::filesystem::path dir = pattern;
      std::ofstream(dir / "german.src") << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                           "LC_COLLATE\ncopy \"POSIX\"\nEND LC_COLLATE\n"
                                           "LC_MESSAGES\ncopy \"POSIX\"\nEND LC_MESSAGES\n"
                                           "LC_NUMERIC\ncopy \"de_DE\"\nEND LC_NUMERIC\n"
                                           "LC_MONETARY\ncopy \"de_DE\"\nEND LC_MONETARY\n"
                                           "LC_TIME\ncopy \"de_DE\"\nEND LC_TIME\n";
      // Warnings about the categories left out make the status 1; the
      // compiled folder is what tells.
      const std::string command = "localedef -c -i '" + (dir / "german.src").string() + "' -f UTF-8 '" +
                                  (dir / kGerman).string() + "' >/dev/null 2>&1";
      (void)std::system(command.c_str());
      std::error_code ec;
      if (std::filesystem::exists(dir / kGerman / "LC_TIME", ec))
        path = dir.string();
      else
        std::filesystem::remove_all(dir, ec);
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  return folder.path;
}

// While it lives, the environment names the German locale (LC_ALL, LOCPATH).
class GermanEnvironment {
 public:
  GermanEnvironment() : all_(Get("LC_ALL")), path_(Get("LOCPATH")) {
    setenv("LOCPATH", LocaleFolder().c_str(), 1);
    setenv("LC_ALL", kGerman, 1);
  }
  ~GermanEnvironment() {
    Restore("LC_ALL", all_);
    Restore("LOCPATH", path_);
  }
  GermanEnvironment(const GermanEnvironment&) = delete;
  GermanEnvironment& operator=(const GermanEnvironment&) = delete;

 private:
  static std::optional<std::string> Get(const char* name) {
    const char* v = getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  std::optional<std::string> all_, path_;
};

// While it lives, the environment names the German locale and the program
// runs under it; the locale the program had comes back afterwards.
class GermanLocale {
 public:
  GermanLocale() : applied_(setlocale(LC_ALL, "") != nullptr) {}
  ~GermanLocale() { setlocale(LC_ALL, before_.c_str()); }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;
  // Whether the program runs under it.
  bool Applied() const { return applied_; }

 private:
  GermanEnvironment environment_;
  std::string before_ = setlocale(LC_ALL, nullptr);
  bool applied_;
};

}  // namespace testlocale
