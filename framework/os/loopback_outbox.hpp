#pragma once
// Large answers for the page, each fetched once over loopback HTTP: the web view's network stack reads
// a socket in large pieces, where a custom-scheme response moves a few KiB per main-loop pass.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/os/unique_fd.hpp"

namespace ostrel::fw::os {

// Loopback is reachable by every local user, so the endpoint listens only while an answer waits,
// closes at once any connection from another user id and any beyond a small number, serves one
// complete GET without body per single-use 128-bit token, and closes connections that stall.
class LoopbackOutbox {
 public:
  struct Limits {
    std::chrono::milliseconds unfetched{30000};  // an answer not asked for by then is dropped
    std::chrono::milliseconds stalled{10000};    // a connection that moves nothing for this long is closed
    std::size_t connections = 8;                 // open at once; more are closed as they arrive
  };

  explicit LoopbackOutbox(Limits limits);
  LoopbackOutbox() : LoopbackOutbox(Limits{}) {}
  ~LoopbackOutbox();
  LoopbackOutbox(const LoopbackOutbox&) = delete;
  LoopbackOutbox& operator=(const LoopbackOutbox&) = delete;

  // The address that serves `data` once, with `origin` allowed to read it; nullopt when the endpoint
  // cannot listen or cannot tell who connects (the caller then uses another way).
  std::optional<std::string> put(std::shared_ptr<const std::vector<std::uint8_t>> data, const std::string& origin);
  // Drops every answer still waiting (the page that asked for them is gone).
  void clear();
  std::size_t waiting() const;
  // The port listened on, 0 while nothing waits.
  int port() const;

 private:
  struct Item {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::string origin;
    std::chrono::steady_clock::time_point deadline;
  };
  struct Connection;

  void run();
  void accept_all(std::vector<Connection>& open);
  // False when the connection is done and is to be closed.
  bool serve(Connection& c);
  std::optional<Item> take(const std::string& token);
  void wake();

  const Limits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, Item> items_;
  UniqueFd listener_;
  int port_ = 0;
  UniqueFd wake_;
  std::thread worker_;
  bool stopping_ = false;
};

// The user id owning the other end of a connected loopback TCP socket, from the kernel's socket table;
// nullopt when it cannot be told.
std::optional<uid_t> loopback_peer_uid(int fd);

}  // namespace ostrel::fw::os
