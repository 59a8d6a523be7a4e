#pragma once
// Byte arrays that cross the memfd bridge apart from their command: arguments the page hands over ahead
// of it, and answers the page takes after it. Both are held only for a while and within fixed bounds,
// since a page can hand over any size and then walk away. Not thread-safe: the bridge keeps them on the
// main thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "framework/os/memfd.hpp"
#include "framework/os/unique_fd.hpp"

namespace ostrel::fw {

using TransferClock = std::chrono::steady_clock;

// Frees a ByteBuffer's bytes: unmaps `mapped` bytes, or deletes what new[] made when it is 0.
struct ByteBufferRelease {
  std::size_t mapped = 0;
  void operator()(std::uint8_t* p) const;
};

// A byte buffer allocated without being cleared: a reserved transfer costs memory only as it fills.
// Or the bytes of a sealed memory file, mapped read-only and kept open, so that a command can have the
// kernel copy them on (`file()`) without their passing through our memory at all.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::size_t size);
  // Maps `size` bytes of `memfd`, which must be sealed against shrinking and writing (a mapping of a
  // file that shrinks faults). Throws SystemError.
  static ByteBuffer of_sealed_memfd(os::UniqueFd memfd, std::size_t size);
  // Writable only when allocated; a mapped memory file is read-only.
  std::uint8_t* data() { return file_ ? nullptr : data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }
  // The memory file the bytes are mapped from, -1 when they were allocated.
  int file() const { return file_.get(); }

 private:
  using Release = ByteBufferRelease;
  std::unique_ptr<std::uint8_t[], Release> data_;
  std::size_t size_ = 0;
  os::UniqueFd file_;
};

struct TransferLimits {
  std::size_t per_transfer = std::size_t{1} << 30;  // far above the largest document anyone opens
  std::size_t open_total = std::size_t{2} << 30;    // all unfinished transfers together
  std::chrono::milliseconds lifetime{120000};       // unfinished or uncollected for longer: dropped
};

// Byte arguments handed over ahead of their command, each taken once by the command that names it.
class Uploads {
 public:
  explicit Uploads(TransferLimits limits = {}) : limits_(limits) {}

  // Holds the whole byte argument `data` as transfer `id`, already complete; an error text when a cap
  // refuses it.
  std::optional<std::string> put_whole(const std::string& id, ByteBuffer data, TransferClock::time_point now = TransferClock::now());
  // Why a whole transfer of `size` bytes would be refused by a cap now, if it would.
  std::optional<std::string> refusal(std::size_t size, TransferClock::time_point now = TransferClock::now());
  // The bytes of `id`, which stop being held; an error text when unknown.
  std::variant<ByteBuffer, std::string> finish(const std::string& id);
  void expire(TransferClock::time_point now = TransferClock::now());
  void clear() { open_.clear(); }
  bool empty() const { return open_.empty(); }
  std::size_t held() const;

 private:
  struct Open {
    ByteBuffer data;
    TransferClock::time_point touched;
  };
  TransferLimits limits_;
  std::map<std::string, Open> open_;
};

// Answers held for the page to take once each, by a random token handed out with the command's answer
// (the memfd bridge), as the sealed memory files they are handed over in; within the same caps as
// uploads, since a page may leave them uncollected.
class HeldAnswers {
 public:
  explicit HeldAnswers(TransferLimits limits = {}) : limits_(limits) {}
  // Holds `data` and sets `token`; an error text when a cap refuses it.
  std::optional<std::string> put(os::SealedFile data, std::string& token, TransferClock::time_point now = TransferClock::now());
  // The file held under `token`, which stops being held; nullopt when unknown, already taken or expired.
  std::optional<os::SealedFile> take(const std::string& token, TransferClock::time_point now = TransferClock::now());
  void expire(TransferClock::time_point now = TransferClock::now());
  void clear() { held_.clear(); }
  bool empty() const { return held_.empty(); }
  std::size_t held() const;

 private:
  struct Held {
    os::SealedFile data;
    TransferClock::time_point created;
  };
  TransferLimits limits_;
  std::map<std::string, Held> held_;
};

// A byte argument handed over whole as the memory file `fd`, announced as `announced` bytes: held in
// `uploads` under a fresh `token` (taken once, by the command that names it), mapped rather than copied.
// An error text when the file is not sealed, is not the size announced, or a cap refuses it.
std::optional<std::string> store_memfd_upload(Uploads& uploads, os::UniqueFd fd, std::size_t announced, std::string& token);

// The refusal texts, shared with the single-body path.
std::string too_large_text(std::size_t size, std::size_t limit);

}  // namespace ostrel::fw
