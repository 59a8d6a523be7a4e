#include "framework/os/loopback_outbox.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/os/random.hpp"

namespace ostrel::fw::os {

namespace {

using Clock = std::chrono::steady_clock;

// A request head larger than this is no request of ours.
constexpr std::size_t kMaxHead = 4096;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// The token of "GET /<token> HTTP/1.x" with no header announcing a body; empty for anything else.
std::string token_of(const std::string& head) {
  const std::size_t eol = head.find("\r\n");
  const std::string line = head.substr(0, eol);
  if (!line.starts_with("GET /")) return {};
  const std::size_t space = line.find(' ', 5);
  if (space == std::string::npos) return {};
  const std::string version = line.substr(space + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return {};
  std::string token = line.substr(5, space - 5);
  if (token.size() != 32 || token.find_first_not_of("0123456789abcdef") != std::string::npos) return {};
  std::size_t at = eol + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string field = lower(head.substr(at, end - at));
    if (field.starts_with("transfer-encoding:")) return {};
    if (field.starts_with("content-length:") && field.find_first_not_of(" \t0", 15) != std::string::npos) return {};
    at = end + 2;
  }
  return token;
}

std::string status_only(const char* status) {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

std::optional<uid_t> loopback_peer_uid(int fd) {
  sockaddr_in local{}, remote{};
  socklen_t n = sizeof local, m = sizeof remote;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &m) != 0 || local.sin_family != AF_INET) {
    return std::nullopt;
  }
  UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!nl) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  // The other end's socket: its own address is our remote one.
  query.request.id.idiag_sport = remote.sin_port;
  query.request.id.idiag_dport = local.sin_port;
  query.request.id.idiag_src[0] = remote.sin_addr.s_addr;
  query.request.id.idiag_dst[0] = local.sin_addr.s_addr;
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char buf[8192];
  ssize_t got = ::recv(nl.get(), buf, sizeof buf, 0);
  if (got < 0) return std::nullopt;
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, static_cast<unsigned>(got)); h = NLMSG_NEXT(h, got)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
    const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    if (msg->id.idiag_sport == remote.sin_port && msg->id.idiag_dport == local.sin_port) return msg->idiag_uid;
  }
  return std::nullopt;
}

struct LoopbackOutbox::Connection {
  UniqueFd fd;
  Clock::time_point last_progress;
  std::string head;                 // the request as read so far
  std::string reply;                // status line and headers still to write
  std::shared_ptr<const std::vector<std::uint8_t>> body;
  std::size_t sent = 0;             // bytes of `body` written
  bool draining = false;            // all written; waits for the peer to close
};

LoopbackOutbox::LoopbackOutbox(Limits limits) : limits_(limits) {}

LoopbackOutbox::~LoopbackOutbox() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (worker_.joinable()) worker_.join();
}

std::optional<std::string> LoopbackOutbox::put(std::shared_ptr<const std::vector<std::uint8_t>> data,
                                               const std::string& origin) {
  std::lock_guard lock(mutex_);
  if (!wake_) {
    wake_ = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_) return std::nullopt;
  }
  if (!listener_) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0 || ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return std::nullopt;
    }
    // Without a way to tell who connects the endpoint would serve anyone who guesses nothing but a port.
    UniqueFd probe(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!probe) return std::nullopt;
    listener_ = std::move(fd);
    port_ = ntohs(addr.sin_port);
  }
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      listener_.reset();
      port_ = 0;
      return std::nullopt;
    }
  }
  std::string token = random_hex(16);
  items_[token] = {std::move(data), origin, Clock::now() + limits_.unfetched};
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/" + token;
  wake();
  return url;
}

void LoopbackOutbox::clear() {
  {
    std::lock_guard lock(mutex_);
    items_.clear();
  }
  wake();
}

std::size_t LoopbackOutbox::waiting() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

int LoopbackOutbox::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

void LoopbackOutbox::wake() {
  if (!wake_) return;
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
}

std::optional<LoopbackOutbox::Item> LoopbackOutbox::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(token);
  if (it == items_.end()) return std::nullopt;
  Item item = std::move(it->second);
  items_.erase(it);  // single use
  return item;
}

void LoopbackOutbox::accept_all(std::vector<Connection>& open) {
  const uid_t me = ::geteuid();
  // Bounded per pass, so a flood of connections cannot hold up the transfers under way.
  for (int round = 0; round < 64; ++round) {
    int listener;
    {
      std::lock_guard lock(mutex_);
      listener = listener_.get();
    }
    if (listener < 0) return;
    UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;  // none left (or out of descriptors: the queue waits for the next pass)
    if (open.size() >= limits_.connections) continue;
    auto uid = loopback_peer_uid(fd.get());
    if (!uid || *uid != me) continue;
    // The answer's last short segment goes out at once instead of waiting on the peer's delayed ACK.
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    open.push_back(Connection{std::move(fd), Clock::now(), {}, {}, nullptr, 0, false});
  }
}

bool LoopbackOutbox::serve(Connection& c) {
  char buf[4096];
  if (c.draining) {
    // The peer sends nothing more after its one request: whatever comes (or its close) ends it.
    ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
  if (c.reply.empty() && !c.body) {
    for (;;) {
      ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
      if (n == 0) return false;
      if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) return false;
        break;
      }
      // No progress is counted here: the whole request must arrive within one stall period.
      c.head.append(buf, static_cast<std::size_t>(n));
      if (c.head.size() > kMaxHead) return false;
    }
    const std::size_t end = c.head.find("\r\n\r\n");
    if (end == std::string::npos) return true;  // more to come
    // Exactly one request and nothing after it: a body or a second request is refused unread.
    const std::string token = end + 4 == c.head.size() ? token_of(c.head.substr(0, end)) : std::string();
    std::optional<Item> item = token.empty() ? std::nullopt : take(token);
    if (!item) {
      c.reply = status_only(token.empty() ? "400 Bad Request" : "404 Not Found");
    } else {
      c.body = std::move(item->data);
      c.reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(c.body->size()) + "\r\nAccess-Control-Allow-Origin: " + item->origin +
                "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    }
  }
  while (!c.reply.empty()) {
    // The head rides with the first bytes of the body rather than in a packet of its own.
    ssize_t n = ::send(c.fd.get(), c.reply.data(), c.reply.size(), MSG_NOSIGNAL | (c.body ? MSG_MORE : 0));
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    c.last_progress = Clock::now();
    c.reply.erase(0, static_cast<std::size_t>(n));
  }
  while (c.body && c.sent < c.body->size()) {
    ssize_t n = ::send(c.fd.get(), c.body->data() + c.sent, c.body->size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    c.last_progress = Clock::now();
    c.sent += static_cast<std::size_t>(n);
  }
  c.body.reset();
  // Closing with unread input would reset the connection and could cut the answer short, so the
  // peer closes first.
  ::shutdown(c.fd.get(), SHUT_WR);
  c.draining = true;
  return true;
}

void LoopbackOutbox::run() {
  std::vector<Connection> open;
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = Clock::now();
    auto next = now + std::chrono::hours(1);
    int listener = -1;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      std::erase_if(items_, [now](const auto& kv) { return kv.second.deadline <= now; });
      for (const auto& [token, item] : items_) next = std::min(next, item.deadline);
      if (items_.empty() && listener_) {
        listener_.reset();
        port_ = 0;
      }
      listener = listener_.get();
    }
    std::erase_if(open, [&](const Connection& c) { return now - c.last_progress >= limits_.stalled; });
    for (const Connection& c : open) next = std::min(next, c.last_progress + limits_.stalled);

    fds.clear();
    fds.push_back({wake_.get(), POLLIN, 0});
    fds.push_back({listener, POLLIN, 0});  // a negative fd is skipped by poll
    for (const Connection& c : open) {
      const bool writing = !c.draining && (!c.reply.empty() || c.body);
      fds.push_back({c.fd.get(), static_cast<short>(writing ? POLLOUT : POLLIN), 0});
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(wait, 60000))) < 0 && errno != EINTR) {
      continue;
    }
    if (fds[0].revents) {
      std::uint64_t count;
      [[maybe_unused]] auto n = ::read(wake_.get(), &count, sizeof count);
    }
    std::vector<bool> done(open.size(), false);
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (fds[i + 2].revents) done[i] = !serve(open[i]);
    }
    std::size_t i = 0;
    std::erase_if(open, [&](const Connection&) { return done[i++]; });
    if (fds[1].revents) accept_all(open);
  }
}

}  // namespace ostrel::fw::os
