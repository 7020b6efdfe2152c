// The generator of the operator's benchmark: a database of the program's own
// classes (app/schema.h), filled as months of searching leave it. Users are
// stored as searches find them, twenty to a page and a page a second, so that
// stamps repeat as they do in the field; one user has a long history of
// messages, all of today; the broadcast queue holds messages to as many other
// users, none sent yet.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/records.h"
#include "app/schema.h"
#include "engine270/cursor.h"

namespace appbench {

struct Shape {
  uint32_t users = 1000000;
  uint32_t history = 100000;  // messages with one user
  uint32_t queued = 100000;   // broadcast messages waiting
};

// What the generator made: the user with the long history and a queued
// message, both as the program refers to them.
struct Made {
  dbReference<User> talker;
  uint32_t talkerUin = 0;
  dbReference<ICQMessage> queuedMessage;
  double seconds = 0;
};

// Fills the program's database (its file in the current folder, which must
// not exist yet) through the global database object, and closes it again.
inline Made Generate(const Shape& shape) {
  auto started = std::chrono::steady_clock::now();
  app::useDeclaredTables();
  if (!db.open(app::kDatabaseName)) throw std::runtime_error("cannot create the benchmark database");
  Made made;
  Setting setting;
  setting.totalList = 100;
  setting.col2 = setting.col6 = 100;
  setting.col3 = 300;
  setting.col4 = setting.col5 = 150;
  setting.leftBoxWidth = 241;
  setting.playSound = true;
  app::insertSetting(setting);
  app::commit();

  std::mt19937 rng(20240601);
  std::unordered_set<uint32_t> taken;
  const int32_t firstStamp = int32_t(dbDateTime::now().stamp) - int32_t(shape.users / 20) - 86400;
  std::vector<dbReference<User>> users;
  users.reserve(shape.users);
  std::string nick, first, last, email;
  static const char* const kFirst[] = {"Anna", "Boris", "Chen", "Dana", "Erik", "Fatima", "Goran", "Hana"};
  static const char* const kLast[] = {"Ivanova", "Jensen", "Kowalski", "Lopez", "Murphy", "Novak", "Olsen"};
  for (uint32_t i = 0; i < shape.users; i++) {
    uint32_t uin;
    do {
      uin = 10000 + rng() % 700000000;
    } while (!taken.insert(uin).second);
    nick = "user" + std::to_string(rng() % 100000);
    first = kFirst[rng() % 8];
    last = kLast[rng() % 7];
    email = nick + "@mail" + std::to_string(rng() % 50) + ".example";
    User u;
    u.lastUpdate = DateTime(dbDateTime(firstStamp + int32_t(i / 20)));
    u.UIN = int32_t(uin);
    u.Nick = nick.c_str();
    u.FirstName = first.c_str();
    u.LastName = last.c_str();
    u.Email = email.c_str();
    u.Gender = int8_t(1 + rng() % 2);
    u.Age = int8_t(18 + rng() % 50);
    u.Authorize = rng() % 2 == 0;
    u.newMessage = rng() % 50 == 0;
    users.push_back(insert(u));
    if (i % 5000 == 4999) app::commit();
  }
  app::commit();

  // The long history, spread over today: the dialog opens on today.
  made.talker = users[users.size() / 2];
  {
    dbCursor<User> c;
    made.talkerUin = uint32_t(c.at(made.talker)->UIN);
  }
  const int32_t today = dbDateTime::today().stamp;
  std::string text;
  for (uint32_t i = 0; i < shape.history; i++) {
    text = (i % 3 == 0 ? "Hello, are you still looking for a job in " : "Thanks, I will write again about ") +
           std::to_string(i);
    ICQMessage m;
    m.user = made.talker;
    m.transDate = DateTime(dbDateTime(today + int32_t(uint64_t(i) * 86339 / shape.history)));
    m.msg = text.c_str();
    m.replyMsg = i % 2 == 0;
    m.sent = true;
    insert(m);
    if (i % 5000 == 4999) app::commit();
  }
  app::commit();

  // The queue, stored as the broadcast stores it (last recipient first).
  const std::string offer = "A special offer for the members of our club, this week only.";
  for (uint32_t i = 0; i < shape.queued; i++) {
    ICQMessage m;
    m.user = users[(shape.queued - 1 - i) % users.size()];
    m.transDate = DateTime(dbDateTime(today + 43200));
    m.msg = offer.c_str();
    m.replyMsg = true;
    m.sent = false;
    dbReference<ICQMessage> ref = insert(m);
    if (i == 0) made.queuedMessage = ref;
    if (i % 5000 == 4999) app::commit();
  }
  app::commit();
  db.close();
  made.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return made;
}

}  // namespace appbench
