// The local OSCAR server as a program, for trying the application and for tests
// that start it as a child process. Control lines are read from standard input.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "tests/servers/local_server.h"

namespace {

// Writes to standard error, which leaves standard output for the LISTENING line and the control
// answers.
void Usage() {
  std::fprintf(stderr,
               "usage: oscar_server [--host ADDR] [--login-port N] [--bos-port N] [--seed N]\n"
               "                    [--people N] [--account UIN:PASSWORD[:NICK]]... [--delay MS]\n"
               "                    [--drop RATE] [--max-logins-per-minute N] [--no-register]\n"
               "                    [--no-motd] [--silent-bos] [--static-directory]\n"
               "Defaults: 127.0.0.1, login port 5190, a free BOS port, seed 1, 3000 people and the\n"
               "accounts 100001:password and 100002:password when none is given.\n"
               "--no-motd: the families are answered without a message of the day, as servers in\n"
               "use today do. --silent-bos: the BOS server answers nothing after its families.\n"
               "--static-directory: every search is answered with its first page, however often it\n"
               "is asked again.\n"
               "Standard input takes control lines; type 'help' for them.\n");
}

}  // namespace

int main(int argc, char** argv) {
  using oscartest::LocalServerOptions;
  LocalServerOptions options;
  // Only the login port gets a default here; every other field keeps its LocalServerOptions
  // default unless an option sets it.
  options.login_port = 5190;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      // Takes the next argument and moves i past it, throwing if none is left. That exception,
      // like the ones from stoul, stoi and stod on bad numbers, lands in the catch below, which
      // exits with status 2.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--host")
        options.host = value();
      else if (arg == "--login-port")
        options.login_port = static_cast<uint16_t>(std::stoul(value()));
      else if (arg == "--bos-port")
        options.bos_port = static_cast<uint16_t>(std::stoul(value()));
      else if (arg == "--seed")
        options.seed = std::stoull(value());
      else if (arg == "--people")
        options.directory_size = std::stoul(value());
      else if (arg == "--delay")
        options.reply_delay_ms = std::stoi(value());
      else if (arg == "--drop")
        options.drop_rate = std::stod(value());
      else if (arg == "--max-logins-per-minute")
        options.max_logins_per_minute = std::stoi(value());
      else if (arg == "--no-register")
        options.allow_registration = false;
      else if (arg == "--no-motd")
        options.message_of_the_day = false;
      else if (arg == "--silent-bos")
        options.silent_after_families = true;
      else if (arg == "--static-directory")
        options.static_directory = true;
      else if (arg == "--account") {
        std::string spec = value();
        auto a = oscartest::ParseAccountSpec(spec);
        if (!a) throw std::invalid_argument("bad account '" + spec + "', expected UIN:PASSWORD[:NICK]");
        options.accounts.push_back(*a);
      } else if (arg == "--help" || arg == "-h") {
        Usage();
        return 0;
      } else {
        throw std::invalid_argument("unknown option " + arg);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "oscar_server: %s\n", e.what());
    Usage();
    return 2;
  }
  // The two demo accounts are added only when no --account was given. A single --account therefore
  // replaces both of them.
  if (options.accounts.empty()) {
    options.accounts.push_back({100001, "password", "demo1"});
    options.accounts.push_back({100002, "password", "demo2"});
  }

  // Block the stop signals before any thread starts, so that only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Threads inherit the mask of the thread that creates them. Masking here, before LocalServer and
  // the control thread exist, keeps every thread from taking SIGINT or SIGTERM.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::unique_ptr<oscartest::LocalServer> server;
  try {
    // A failure to start, such as a port already taken, exits with status 1, which keeps it apart
    // from a usage error's status 2.
    server = std::make_unique<oscartest::LocalServer>(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "oscar_server: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "oscar_server: login %s:%u, bos %s:%u, seed %llu, %zu people\n", options.host.c_str(),
               server->LoginPort(), options.host.c_str(), server->BosPort(),
               static_cast<unsigned long long>(options.seed), server->directory().people().size());
  for (const auto& a : options.accounts) std::fprintf(stderr, "oscar_server: account %u\n", a.uin);
  // Machine-readable line for a parent process that asked for free ports.
  std::printf("LISTENING %u %u\n", server->LoginPort(), server->BosPort());
  std::fflush(stdout);

  // Control lines until standard input ends; the server keeps running after that.
  // The mutex keeps a control line from running while the server is being stopped.
  std::mutex control_mu;
  // Each control line runs while holding control_mu. If the thread takes the mutex after main has
  // reset the server, it sees null and returns without touching it.
  std::thread control([&server, &control_mu] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard<std::mutex> lock(control_mu);
      if (!server) return;
      std::string answer = server->Control(line);
      if (!answer.empty()) std::printf("%s\n", answer.c_str());
      std::fflush(stdout);
    }
  });
  // The thread is detached because getline can block until standard input ends. Joining it would
  // keep the process from exiting on a signal.
  control.detach();

  int sig = 0;
  sigwait(&stop, &sig);
  std::fprintf(stderr, "oscar_server: stopping on signal %d\n", sig);
  // Taking the mutex first waits for any control line in progress to finish before the server is
  // destroyed.
  std::lock_guard<std::mutex> lock(control_mu);
  server.reset();
  return 0;
}
