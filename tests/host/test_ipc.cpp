// Who may use the IPC endpoint, how arguments are read, and the bounds of the byte transfers: the
// loopback outbox over real sockets, with connections from another user made by a child process.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "framework/byte_transfers.hpp"
#include "framework/gtk/ipc_check.hpp"
#include "framework/invoke.hpp"
#include "framework/os/loopback_outbox.hpp"
#include "framework/os/memfd.hpp"

namespace fw = ostrel::fw;
using fw::gtk::IpcCaller;

namespace {

const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kOrigin = "ostrel://localhost";

TEST(IpcCaller, OnlyTheMainPageOnTheLocalOriginWithTheKeyGetsThrough) {
  struct Case {
    IpcCaller caller;
    bool accepted;
  } cases[] = {
      {{"POST", kKey, true, "ostrel://localhost/index.html"}, true},
      {{"POST", kKey, true, "ostrel://localhost"}, true},
      {{"GET", kKey, true, "ostrel://localhost/index.html"}, false},
      {{"POST", "", true, "ostrel://localhost/index.html"}, false},
      {{"POST", kKey.substr(1) + "0", true, "ostrel://localhost/index.html"}, false},
      {{"POST", kKey, false, "ostrel://localhost/index.html"}, false},           // another web view
      {{"POST", kKey, true, "https://example.com/"}, false},                     // a foreign page
      {{"POST", kKey, true, "ostrel://localhost.evil.example/index.html"}, false},
      {{"POST", kKey, true, "about:blank"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!fw::gtk::refuse_ipc_caller(c.caller, kKey, kOrigin).has_value(), c.accepted) << c.caller.view_uri;
  }
}

TEST(IpcCaller, TheBytesBridgeTakesOnlyTheMainPageOnTheLocalOriginWithTheKey) {
  struct Case {
    IpcCaller caller;
    bool accepted;
  } cases[] = {
      {{"", kKey, true, "ostrel://localhost/index.html"}, true},  // a message has no method
      {{"", "", true, "ostrel://localhost/index.html"}, false},
      {{"", kKey, false, "ostrel://localhost/index.html"}, false},  // another web view
      {{"", kKey, true, "ostrel://localhost.evil.example/"}, false},
      {{"", kKey, true, "about:blank"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!fw::gtk::refuse_page_caller(c.caller, kKey, kOrigin).has_value(), c.accepted) << c.caller.view_uri;
  }
}

TEST(InvokeArgs, ByteArraysAreCheckedElementByElement) {
  fw::Invoke inv;
  inv.command = "save_file";
  inv.args = fw::Json{{"data", {0, 255, 7}}};
  EXPECT_EQ(inv.arg_bytes("data"), (fw::Bytes{0, 255, 7}));
  for (const fw::Json& bad : {fw::Json::array({1, 256}), fw::Json::array({-1}), fw::Json::array({"x"}),
                              fw::Json::array({1.5}), fw::Json("abc"), fw::Json(nullptr)}) {
    inv.args = fw::Json{{"data", bad}};
    EXPECT_THROW(inv.arg_bytes("data"), fw::InvalidArgs) << bad.dump();
  }
  inv.args = fw::Json::object();
  try {
    inv.arg_string("path");
    FAIL();
  } catch (const fw::InvalidArgs& e) {
    EXPECT_STREQ(e.what(), "Cannot run `save_file`: argument `path` is missing");
  }
  const std::uint8_t raw[] = {9, 8};
  inv.binary_key = "data";
  inv.binary = raw;
  EXPECT_EQ(inv.arg_bytes("data"), (fw::Bytes{9, 8}));  // the raw body stands for the key it names
  // The view form hands out the raw body itself, and the checked JSON array only through its storage.
  fw::Bytes storage;
  std::span<const std::uint8_t> view = inv.arg_byte_view("data", storage);
  EXPECT_EQ(view.data(), raw);
  EXPECT_EQ(view.size(), 2u);
  EXPECT_TRUE(storage.empty());
  inv.binary_key.reset();
  inv.args = fw::Json{{"data", {4, 5, 6}}};
  view = inv.arg_byte_view("data", storage);
  EXPECT_EQ(view.data(), storage.data());
  EXPECT_EQ(storage, (fw::Bytes{4, 5, 6}));
  inv.args = fw::Json{{"data", {1, 300}}};
  EXPECT_THROW(inv.arg_byte_view("data", storage), fw::InvalidArgs);
}

// ------------------------------------------------------------------------------------------- JSON

TEST(ParseJson, RefusesNestingBeyondTheLimitWhileParsing) {
  auto nested = [](std::size_t depth, char open, char close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    text += "1";
    return text + std::string(depth, close);
  };
  EXPECT_NO_THROW(fw::parse_json(nested(fw::kMaxJsonDepth, '[', ']')));
  EXPECT_NO_THROW(fw::parse_json(nested(fw::kMaxJsonDepth, '{', '}')));
  for (std::size_t depth : {fw::kMaxJsonDepth + 1, std::size_t{200000}}) {
    EXPECT_THROW(fw::parse_json(nested(depth, '[', ']')), fw::JsonTooDeep) << depth;
    EXPECT_THROW(fw::parse_json(nested(depth, '{', '}')), fw::JsonTooDeep) << depth;
  }
  EXPECT_THROW(fw::parse_json(std::string(200000, '[')), fw::JsonTooDeep);  // unclosed, too
  EXPECT_THROW(fw::parse_json("[1,"), fw::Json::parse_error);
  EXPECT_EQ(fw::parse_json(R"({"b":[1,{"c":null}],"a":2})").dump(), R"({"b":[1,{"c":null}],"a":2})");
}

// ------------------------------------------------------------------------------- parted uploads

fw::Uploads::Reader bytes_of(std::vector<std::uint8_t> part) {
  return [part](std::span<std::uint8_t> into) -> std::optional<std::size_t> {
    if (part.size() > into.size()) return std::nullopt;
    std::copy(part.begin(), part.end(), into.begin());
    return part.size();
  };
}

TEST(Uploads, BoundsEachTransferAndAllOpenOnes) {
  fw::TransferLimits limits;
  limits.per_transfer = 1000;
  limits.open_total = 1500;
  limits.lifetime = std::chrono::milliseconds(100);
  fw::Uploads uploads(limits);
  auto t0 = fw::TransferClock::now();

  EXPECT_EQ(uploads.take("a", 0, 1001, bytes_of({1}), t0).value_or(""),
            "byte transfer of 1001 bytes refused: at most 1000 bytes go in one transfer");
  EXPECT_EQ(uploads.take("a", 0, 1000, bytes_of({1, 2}), t0), std::nullopt);
  EXPECT_EQ(uploads.take("b", 0, 400, bytes_of({1}), t0), std::nullopt);
  EXPECT_NE(uploads.take("c", 0, 200, bytes_of({1}), t0).value_or("").find("already hold 1400 of at most 1500"),
            std::string::npos);
  EXPECT_EQ(uploads.held(), 1400u);
  // Abandoned transfers give their room back after a while.
  EXPECT_EQ(uploads.take("c", 0, 200, bytes_of({1}), t0 + std::chrono::milliseconds(150)), std::nullopt);
  EXPECT_EQ(uploads.held(), 200u);

  // The default bounds refuse an absurd reservation with a text, not an exception.
  fw::Uploads plain;
  EXPECT_NE(plain.take("x", 0, 100000000000000ull, bytes_of({1})).value_or(""), "");
  EXPECT_TRUE(plain.empty());
}

TEST(Uploads, AssemblesDisjointPartsInAnyOrderAndRefusesTheRest) {
  fw::Uploads uploads;
  EXPECT_EQ(uploads.take("t", 3, 6, bytes_of({4, 5, 6})), std::nullopt);
  EXPECT_EQ(uploads.take("t", 0, 6, bytes_of({1, 2, 3})), std::nullopt);
  auto done = uploads.finish("t");
  ASSERT_TRUE(std::holds_alternative<fw::ByteBuffer>(done));
  auto bytes = std::get<fw::ByteBuffer>(done).span();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(uploads.empty());

  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> parts;  // offsets into a 6-byte transfer
  } refused[] = {
      {"the same part twice", {{0, {1, 2, 3}}, {0, {1, 2, 3}}}},
      {"overlapping parts", {{0, {1, 2, 3}}, {2, {3, 4, 5, 6}}}},
      {"a part beyond the end", {{4, {1, 2, 3}}}},
      {"an offset beyond the end", {{7, {}}}},
  };
  for (const Case& c : refused) {
    std::optional<std::string> error;
    for (const auto& [offset, part] : c.parts) error = uploads.take("r", offset, 6, bytes_of(part));
    EXPECT_EQ(error.value_or(""), "bad upload part") << c.what;
    EXPECT_TRUE(uploads.empty()) << c.what;
  }
  EXPECT_EQ(uploads.take("g", 0, 6, bytes_of({1, 2})), std::nullopt);
  EXPECT_EQ(uploads.take("g", 0, 7, bytes_of({1})).value_or(""), "bad upload part");  // another total
  EXPECT_EQ(uploads.take("h", 0, 6, bytes_of({1, 2})), std::nullopt);
  EXPECT_EQ(std::get<std::string>(uploads.finish("h")), "incomplete byte transfer");
  EXPECT_EQ(std::get<std::string>(uploads.finish("never")), "incomplete byte transfer");
}

// ------------------------------------------------------------------------------- the memfd bridge

std::shared_ptr<const std::vector<std::uint8_t>> pattern(std::size_t size) {
  auto data = std::make_shared<std::vector<std::uint8_t>>(size);
  for (std::size_t i = 0; i < size; ++i) (*data)[i] = static_cast<std::uint8_t>(i * 31 + (i >> 13));
  return data;
}

TEST(HeldAnswers, EachAnswerIsTakenOnceByItsTokenWithinTheCaps) {
  fw::TransferLimits limits;
  limits.per_transfer = 1000;
  limits.open_total = 1500;
  limits.lifetime = std::chrono::milliseconds(100);
  fw::HeldAnswers held(limits);
  auto t0 = fw::TransferClock::now();

  auto sealed = [](std::size_t size) { return fw::os::SealedFile{fw::os::sealed_memfd(*pattern(size)), size}; };
  std::string a, b, c;
  EXPECT_EQ(held.put(sealed(800), a, t0), std::nullopt);
  EXPECT_EQ(held.put(sealed(600), b, t0), std::nullopt);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(held.put(sealed(1001), c, t0).value_or(""), "byte transfer of 1001 bytes refused: at most 1000 bytes go in one transfer");
  EXPECT_NE(held.put(sealed(200), c, t0).value_or("").find("already hold 1400 of at most 1500"), std::string::npos);

  EXPECT_FALSE(held.take(a.substr(0, 31) + "x", t0));
  auto got = held.take(a, t0);
  ASSERT_TRUE(got);
  EXPECT_EQ(fw::os::bytes_of(*got), *pattern(800));
  EXPECT_FALSE(held.take(a, t0));  // once
  // Uncollected answers give their room back after a while.
  EXPECT_FALSE(held.take(b, t0 + std::chrono::milliseconds(150)));
  EXPECT_TRUE(held.empty());
}

fw::os::UniqueFd memfd_of(const std::vector<std::uint8_t>& bytes, int seals) {
  fw::os::UniqueFd fd(::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (seals) {
    EXPECT_EQ(::fcntl(fd.get(), F_ADD_SEALS, seals), 0);
  }
  return fd;
}

TEST(MemfdUploads, OnlyASealedFileOfTheAnnouncedSizeBecomesAnUploadTakenOnce) {
  const std::vector<std::uint8_t> bytes = *pattern(70000);
  constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  fw::TransferLimits limits;
  limits.per_transfer = 100000;
  fw::Uploads uploads(limits);

  std::string token;
  EXPECT_EQ(fw::store_memfd_upload(uploads, memfd_of(bytes, kSealed), bytes.size(), token), std::nullopt);
  auto done = fw::Uploads(limits).finish(token);  // another page's uploads know nothing of it
  EXPECT_TRUE(std::holds_alternative<std::string>(done));
  done = uploads.finish(token);
  ASSERT_TRUE(std::holds_alternative<fw::ByteBuffer>(done));
  const auto& got = std::get<fw::ByteBuffer>(done);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.data(), got.data() + got.size()));
  EXPECT_EQ(std::get<std::string>(uploads.finish(token)), "incomplete byte transfer");  // once

  struct Case {
    int seals;
    std::size_t announced;
    std::size_t size;
    const char* error;
  } cases[] = {
      {0, 70000, 70000, "the byte transfer's memory file is not sealed"},
      {F_SEAL_SHRINK | F_SEAL_GROW, 70000, 70000, "the byte transfer's memory file is not sealed"},  // still writable
      {kSealed, 69999, 70000, "bad upload part"},
      {kSealed, 100001, 100001, "byte transfer of 100001 bytes refused: at most 100000 bytes go in one transfer"},
  };
  for (const Case& c : cases) {
    std::string t;
    auto error = fw::store_memfd_upload(uploads, memfd_of(*pattern(c.size), c.seals), c.announced, t);
    EXPECT_EQ(error.value_or(""), c.error);
    EXPECT_EQ(t, "");
  }
  EXPECT_TRUE(uploads.empty());

  // What the host hands out is sealed the same way, so the page reads exactly these bytes.
  fw::os::UniqueFd out = fw::os::sealed_memfd(bytes);
  std::size_t size = 0;
  EXPECT_EQ(fw::os::check_sealed_memfd(out.get(), size), std::nullopt);
  EXPECT_EQ(size, bytes.size());
  EXPECT_LT(::write(out.get(), "x", 1), 0);
  EXPECT_NE(::ftruncate(out.get(), 1), 0);
}

// ------------------------------------------------------------------------------ loopback outbox

struct Url {
  int port = 0;
  std::string token;
};
Url parse_url(const std::string& url) {
  Url u;
  const std::string prefix = "http://127.0.0.1:";
  EXPECT_TRUE(url.starts_with(prefix)) << url;
  const std::size_t slash = url.find('/', prefix.size());
  u.port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
  u.token = url.substr(slash + 1);
  return u;
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closes the connection within `ms` (it reads EOF or a reset).
bool closed_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Sends `request` and reads everything until the server closes.
std::string http_exchange(int port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0) return "no connection";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 5000) > 0) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string get(const Url& u) { return http_exchange(u.port, "GET /" + u.token + " HTTP/1.1\r\nHost: x\r\n\r\n"); }

std::size_t open_descriptors() {
  std::size_t n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

template <class F>
bool eventually(F f, int ms = 2000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

TEST(LoopbackOutbox, ServesEachAnswerOnceAndListensOnlyWhileOneWaits) {
  fw::os::LoopbackOutbox outbox;
  EXPECT_EQ(outbox.port(), 0);
  auto data = pattern(3 * 1024 * 1024 + 7);
  Url u = parse_url(outbox.put(data, "ostrel://localhost").value());
  EXPECT_EQ(u.token.size(), 32u);
  EXPECT_EQ(outbox.port(), u.port);

  const std::string reply = get(u);
  const std::size_t head_end = reply.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << reply.substr(0, 200);
  const std::string head = reply.substr(0, head_end);
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK")) << head;
  EXPECT_NE(head.find("Access-Control-Allow-Origin: ostrel://localhost"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(data->size())), std::string::npos) << head;
  ASSERT_EQ(reply.size(), head_end + 4 + data->size());
  EXPECT_EQ(std::memcmp(reply.data() + head_end + 4, data->data(), data->size()), 0);

  // Nothing waits any more: the port is closed.
  EXPECT_TRUE(eventually([&] { return outbox.port() == 0; }));
  EXPECT_EQ(connect_to(u.port), -1);
  // While another answer waits, the used token is unknown.
  Url other = parse_url(outbox.put(pattern(10), "ostrel://localhost").value());
  EXPECT_TRUE(get(Url{other.port, u.token}).starts_with("HTTP/1.1 404"));
  EXPECT_TRUE(get(other).starts_with("HTTP/1.1 200"));
}

TEST(LoopbackOutbox, RefusesAnythingButOneGetWithoutBodyAndClosesStalledConnections) {
  fw::os::LoopbackOutbox::Limits limits;
  limits.stalled = std::chrono::milliseconds(300);
  limits.connections = 4;
  fw::os::LoopbackOutbox outbox(limits);
  Url u = parse_url(outbox.put(pattern(1000), "ostrel://localhost").value());
  const std::string t = u.token;
  struct Case {
    const char* what;
    std::string request;
    const char* reply;
  } cases[] = {
      {"a POST with a body", "POST /" + t + " HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400"},
      {"a GET announcing a body", "GET /" + t + " HTTP/1.1\r\nContent-Length: 10\r\n\r\n", "HTTP/1.1 400"},
      {"a chunked GET", "GET /" + t + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 400"},
      {"two requests at once", "GET /" + t + " HTTP/1.1\r\n\r\nGET /" + t + " HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"another path", "GET /" + t + "/x HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      {"a wrong token", "GET /" + std::string(32, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404"},
      {"a head too large", "GET /" + t + " HTTP/1.1\r\nX: " + std::string(8000, 'x') + "\r\n\r\n", ""},
      {"a head never finished", "GET /" + t + " HTTP/1.1\r\n", ""},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = http_exchange(u.port, c.request);
    EXPECT_TRUE(reply.starts_with(c.reply)) << c.what << ": " << reply.substr(0, 80);
    if (!*c.reply) {
      EXPECT_TRUE(reply.empty()) << c.what;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.what;
  }
  // More connections than allowed: the extra one is closed at once, the others once they stall.
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(connect_to(u.port));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int extra = connect_to(u.port);
  EXPECT_TRUE(closed_within(extra, 200));
  for (int fd : idle) EXPECT_TRUE(closed_within(fd, 1000));
  for (int fd : idle) ::close(fd);
  ::close(extra);
  // None of it used the answer up.
  EXPECT_TRUE(get(u).starts_with("HTTP/1.1 200"));
}

TEST(LoopbackOutbox, DropsUnfetchedAnswersOnATimerAndWhenCleared) {
  fw::os::LoopbackOutbox::Limits limits;
  limits.unfetched = std::chrono::milliseconds(200);
  fw::os::LoopbackOutbox outbox(limits);
  Url u = parse_url(outbox.put(pattern(100), "ostrel://localhost").value());
  EXPECT_EQ(outbox.waiting(), 1u);
  EXPECT_TRUE(eventually([&] { return outbox.waiting() == 0 && outbox.port() == 0; }));
  EXPECT_EQ(connect_to(u.port), -1);

  fw::os::LoopbackOutbox lasting;
  u = parse_url(lasting.put(pattern(100), "ostrel://localhost").value());
  lasting.put(pattern(100), "ostrel://localhost");
  lasting.clear();
  EXPECT_EQ(lasting.waiting(), 0u);
  EXPECT_TRUE(eventually([&] { return lasting.port() == 0; }));
  EXPECT_EQ(connect_to(u.port), -1);
}

// Another local user floods the endpoint with connections and sends a large body: each is closed as
// it arrives, the host's descriptors stay put and its own fetch still gets through.
TEST(LoopbackOutbox, ClosesEveryConnectionFromAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  fw::os::LoopbackOutbox outbox;
  auto data = pattern(1 << 20);
  Url u = parse_url(outbox.put(data, "ostrel://localhost").value());
  outbox.put(pattern(10), "ostrel://localhost");  // keeps the endpoint listening after the fetch
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const std::size_t before = open_descriptors();
  const int kFlood = 200;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    std::vector<int> fds;
    for (int i = 0; i < kFlood; ++i) {
      int fd = connect_to(u.port);
      if (fd < 0) continue;
      const std::string head = i % 2 ? "GET /" + u.token : "POST /" + u.token + " HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n";
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      fds.push_back(fd);
    }
    char c = 1;
    [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
    [[maybe_unused]] auto r = ::read(go[0], &c, 1);
    int closed = 0;
    for (int fd : fds) closed += closed_within(fd, 1000);
    ::_exit(closed == kFlood ? 0 : 1 + closed % 99);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(open_descriptors(), before + 2);
  const std::string reply = get(u);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply.substr(0, 80);
  EXPECT_EQ(reply.size() - reply.find("\r\n\r\n") - 4, data->size());
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 100) << "could not become another user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "connections left open";
  EXPECT_LE(open_descriptors(), before);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

}  // namespace
