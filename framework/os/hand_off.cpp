/*
 * Passes a working directory and arguments to another process over a socket as one length-prefixed
 * frame. The sender encodes the frame, writes it and waits for a one-byte answer; the receiver
 * feeds chunks to a reader until its state is complete, then takes the message. One connection
 * carries one frame, so surplus bytes make it invalid. The helpers at the end read this process's
 * own directory and arguments.
 */
#include "framework/os/hand_off.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>

#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"
#include "framework/os/unicode.hpp"
#include "framework/os/unix_socket.hpp"

namespace ostrel::fw::os {

namespace {

constexpr std::size_t kHeader = 8;

// Lowest byte first whatever the host's order: 258 becomes 02 01 00 00. get_u32 reverses it, and
// its caller must have checked that four bytes are there.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get_u32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

}  // namespace

// Directory "/a" with the argument "x" gives a payload of 5 bytes, "/a", NUL, "x", NUL, and a
// frame of 13. Ending fields with NUL, rather than separating them, keeps an empty last argument.
std::string encode_hand_off(std::uint32_t tag, const std::string& cwd, const std::vector<std::string>& args) {
  std::string payload;
  payload.append(cwd).push_back('\0');
  for (const std::string& a : args) payload.append(a).push_back('\0');
  std::string frame;
  put_u32(frame, tag);
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  return frame + payload;
}

HandOffReader::State HandOffReader::feed(const void* data, std::size_t size) {
  if (state_ != State::incomplete) {
    if (size > 0) state_ = State::invalid;
    return state_;
  }
  bytes_.append(static_cast<const char*>(data), size);
  if (bytes_.size() < kHeader) return state_;
  std::size_t length = get_u32(bytes_, 4);
  // Checked as soon as the header is in, so an oversized claim is refused before its payload is
  // collected.
  if (length > kMaxHandOffPayload) return state_ = State::invalid;
  if (bytes_.size() < kHeader + length) return state_;
  state_ = bytes_.size() == kHeader + length ? State::complete : State::invalid;
  return state_;
}

HandOffMessage HandOffReader::message() const {
  HandOffMessage m;
  // Before completion, or after invalid input, the caller gets a default message rather than a
  // half-parsed one.
  if (state_ != State::complete) return m;
  m.tag = get_u32(bytes_, 0);
  std::vector<std::string> fields;
  for (std::size_t start = kHeader; start < bytes_.size();) {
    std::size_t end = bytes_.find('\0', start);
    if (end == std::string::npos) end = bytes_.size();
    fields.push_back(replace_invalid_utf8(std::string_view(bytes_).substr(start, end - start)));
    start = end + 1;
  }
  if (!fields.empty()) {
    m.cwd = std::move(fields.front());
    m.args.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  }
  return m;
}

HandOffOutcome exchange_hand_off(int fd, const std::string& frame, std::chrono::milliseconds limit) {
  // Our arguments name our files: they go to a process of our own user only.
  std::optional<uid_t> uid = peer_uid(fd);
  if (!uid || *uid != geteuid()) return HandOffOutcome::unanswered;
  // 1500 ms splits into 1 s and 500000 µs; a send that runs out of this time fails with EAGAIN,
  // reported below as timed out.
  timeval send_limit{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  try {
    write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
  } catch (const SystemError& e) {
    return e.code() == EAGAIN || e.code() == EWOULDBLOCK ? HandOffOutcome::timed_out : HandOffOutcome::unanswered;
  }
  // The answer gets the full limit again, counted from the end of sending.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Rounded up, so 0.4 ms left still polls for 1 ms instead of counting as expired.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return HandOffOutcome::timed_out;
    unsigned char answer = 0;
    ssize_t n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A peer that closes without answering gives n == 0, which is unanswered, not timed out.
    return n == 1 && answer == kHandOffHandled ? HandOffOutcome::handled : HandOffOutcome::unanswered;
  }
}

std::string current_directory() {
  std::string buf(PATH_MAX, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::vector<std::string> own_arguments() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Stepping past each NUL keeps empty arguments: "a", NUL, NUL, "b", NUL yields three.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace ostrel::fw::os
