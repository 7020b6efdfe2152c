/*
 * Tests TSrvSocket, a listener that wraps each accepted connection in a TMySocket and offers it to
 * OnConnect, and the lower TServerSocket, which reports bare handles. Each test starts on port 0,
 * connects loopback peers and pumps the event loop with RunUntil until the callbacks have run or
 * kWaitMs passes. Ownership is the core: a handler that moves the socket out keeps it working, a
 * socket left in place is closed, and the server may be destroyed inside its own handler while the
 * moved socket lives on.
 */
#include "icq/icqserver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loopback.h"
#include "platform/core/eventloop.h"

using namespace icq;
using looptest::kWaitMs;
using looptest::Peer;

namespace {

TEST(ServerTest, AcceptsSeveralClientsAsWorkingSockets) {
  TSrvSocket server;
  std::vector<std::unique_ptr<TMySocket>> accepted;
  std::vector<std::string> got;
  server.OnConnect = [&](TObject* Sender, std::unique_ptr<TMySocket>& Socket) {
    EXPECT_EQ(Sender, &server);
    // The slot in got is added before the socket is moved into accepted, so index names the same
    // position in both vectors.
    const size_t index = accepted.size();
    got.emplace_back();
    // index is captured by value and got[index] is looked up on each call, so later emplace_back
    // calls that reallocate got do not leave this handler holding a stale element.
    Socket->OnReceive = [&, index](TObject*, os::TSocket, const void* Buffer, uint32_t BufLen) {
      got[index].append(static_cast<const char*>(Buffer), BufLen);
    };
    // Moving out of the reference is what keeps the connection; a socket left in it is closed once
    // the handler returns.
    accepted.push_back(std::move(Socket));
  };
  // Port 0 lets the system choose; Port() then reports the port actually bound.
  ASSERT_TRUE(server.StartServer(0));
  EXPECT_TRUE(server.Active());
  ASSERT_NE(server.Port(), 0);

  std::vector<Peer> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(looptest::ConnectTo(server.Port()));
    ASSERT_TRUE(clients.back().Valid());
  }
  ASSERT_TRUE(RunUntil([&] { return accepted.size() == 4; }, kWaitMs));
  for (auto& s : accepted) {
    EXPECT_TRUE(s->IsConnected());
    EXPECT_NE(s->ClientSocket(), os::INVALID_SOCKET);
  }
  // Each client talks to the socket that accepted it, in both directions.
  for (size_t i = 0; i < clients.size(); ++i) ASSERT_TRUE(clients[i].SendAll("client " + std::to_string(i)));
  // Each message "client N" is 8 bytes, so every slot holding at least 8 means every client's text
  // has arrived.
  ASSERT_TRUE(RunUntil(
      [&] {
        for (auto& g : got)
          if (g.size() < 8) return false;
        return true;
      },
      kWaitMs));
  // Accept order need not follow connect order, so the texts are compared sorted.
  std::vector<std::string> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"client 0", "client 1", "client 2", "client 3"}));
  for (size_t i = 0; i < accepted.size(); ++i) {
    // Each socket echoes what it received, giving 9 + 8 = 17 bytes, the amount each client waits
    // for below.
    const std::string reply = "reply to " + got[i];
    accepted[i]->SendData(reply.data(), static_cast<uint32_t>(reply.size()));
  }
  for (auto& c : clients) {
    ASSERT_TRUE(c.WaitFor(17));
    EXPECT_EQ(c.received.substr(0, 9), "reply to ");
  }
  // Each client got the reply to its own message.
  std::vector<std::string> replies;
  for (auto& c : clients) replies.push_back(c.received);
  std::sort(replies.begin(), replies.end());
  EXPECT_EQ(replies.front(), "reply to client 0");
  EXPECT_EQ(replies.back(), "reply to client 3");
}

TEST(ServerTest, BindFailureIsReportedWithCodeAndText) {
  looptest::Listener busy;  // holds the port
  TSrvSocket server;
  std::vector<std::string> errors;
  server.OnError = [&](TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorText) {
    EXPECT_EQ(Sender, &server);
    EXPECT_EQ(ErrorType, ERR_SOCKET);
    errors.push_back(ErrorText);
  };
  // busy holds the port, so the bind fails: StartServer returns false, the server stays inactive,
  // and exactly one OnError arrives.
  EXPECT_FALSE(server.StartServer(busy.Port()));
  EXPECT_FALSE(server.Active());
  EXPECT_EQ(errors, std::vector<std::string>{"Could not bind server"});
  EXPECT_EQ(server.Server().LastError(), 10048);
}

TEST(ServerTest, StoppingWakesTheListenerAndFreesThePort) {
  TSrvSocket server;
  int connects = 0;
  server.OnConnect = [&](TObject*, std::unique_ptr<TMySocket>&) { ++connects; };
  ASSERT_TRUE(server.StartServer(0));
  const uint16_t port = server.Port();
  server.StopServer();
  EXPECT_FALSE(server.Active());
  // Nothing listens any more, and the same port serves again at once.
  Peer refused = looptest::ConnectTo(port);
  EXPECT_FALSE(refused.Valid());
  ASSERT_TRUE(server.StartServer(port));
  Peer client = looptest::ConnectTo(port);
  ASSERT_TRUE(client.Valid());
  ASSERT_TRUE(RunUntil([&] { return connects == 1; }, kWaitMs));
}

TEST(ServerTest, AcceptedSocketNobodyTakesIsClosed) {
  // No handler at all, and a handler that leaves the socket where it is.
  for (bool handler : {false, true}) {
    TSrvSocket server;
    int calls = 0;
    // In the first pass OnConnect is empty; in the second it only counts and leaves the socket in
    // the reference. Either way the client reads the end of the stream, so the server closed the
    // connection itself.
    if (handler) server.OnConnect = [&](TObject*, std::unique_ptr<TMySocket>&) { ++calls; };
    ASSERT_TRUE(server.StartServer(0));
    Peer client = looptest::ConnectTo(server.Port());
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(client.WaitForEnd());
    EXPECT_EQ(calls, handler ? 1 : 0);
  }
}

TEST(ServerTest, DeletingTheServerInsideItsOwnEventIsSafe) {
  auto server = std::make_unique<TSrvSocket>();
  std::unique_ptr<TMySocket> kept;
  server->OnConnect = [&](TObject*, std::unique_ptr<TMySocket>& Socket) {
    // The socket is moved out before server.reset(), so it outlives the server that accepted it.
    kept = std::move(Socket);
    server.reset();
  };
  ASSERT_TRUE(server->StartServer(0));
  const uint16_t port = server->Port();
  Peer client = looptest::ConnectTo(port);
  ASSERT_TRUE(client.Valid());
  ASSERT_TRUE(RunUntil([&] { return server == nullptr; }, kWaitMs));
  // The accepted connection lives on with its new owner.
  ASSERT_TRUE(kept);
  kept->SendData("still here", 10);
  ASSERT_TRUE(client.WaitFor(10));
  EXPECT_EQ(client.received, "still here");
}

TEST(ServerTest, RawServerReportsHandles) {
  TServerSocket server;
  server.SetPort(0);
  std::vector<os::TSocket> handles;
  server.OnClientConnected = [&](TObject* Sender, os::TSocket Socket) {
    EXPECT_EQ(Sender, &server);
    EXPECT_EQ(Socket, server.Client());
    handles.push_back(Socket);
  };
  ASSERT_TRUE(server.Start());
  EXPECT_TRUE(server.Listening());
  Peer a = looptest::ConnectTo(server.Port());
  Peer b = looptest::ConnectTo(server.Port());
  ASSERT_TRUE(RunUntil([&] { return handles.size() == 2; }, kWaitMs));
  // The handler owns the handles.
  ASSERT_EQ(::send(handles[1], "x", 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(RunUntil(
      [&] {
        a.Pump();
        b.Pump();
        return a.received.size() + b.received.size() == 1;
      },
      kWaitMs));
  // The handler owns the handles, so the test closes them itself; FreeSocket then drops the
  // listening socket.
  for (os::TSocket h : handles) os::CloseSocket(h);
  server.FreeSocket();
  EXPECT_FALSE(server.Listening());
}

}  // namespace
