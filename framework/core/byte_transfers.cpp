/*
 * Keeps byte arguments and answers in memory until they are collected once, under caps on size and
 * age. An upload arrives through `store_memfd_upload`, which checks the file, maps it and puts it
 * in `Uploads`, from where `finish` moves it out. `HeldAnswers` does the same in the other
 * direction, with `put` handing out the token that `take` later needs. Old entries are dropped
 * only when one of these calls sweeps them; no timer runs here.
 */
#include "framework/byte_transfers.hpp"

#include <sys/mman.h>

#include <cerrno>

#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"
#include "framework/os/huge_pages.hpp"
#include "framework/os/memfd.hpp"
#include "framework/os/random.hpp"

namespace ostrel::fw {

std::string too_large_text(std::size_t size, std::size_t limit) {
  return "byte transfer of " + std::to_string(size) + " bytes refused: at most " + std::to_string(limit) +
         " bytes go in one transfer";
}

// The array form of new without parentheses leaves the bytes uninitialised, so they must be
// written before they are read.
ByteBuffer::ByteBuffer(std::size_t size) : data_(new std::uint8_t[size]), size_(size) {
  os::advise_huge_pages(data_.get(), size);
}

void ByteBufferRelease::operator()(std::uint8_t* p) const {
  // `mapped` is both the choice of how to free and the length that munmap needs.
  if (mapped) {
    ::munmap(p, mapped);
  } else {
    delete[] p;
  }
}

ByteBuffer ByteBuffer::of_sealed_memfd(os::UniqueFd memfd, std::size_t size) {
  ByteBuffer out;
  // mmap refuses a length of 0, so an empty file stays unmapped: `data()` is null while `file()`
  // still names it.
  if (size > 0) {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, memfd.get(), 0);
    if (p == MAP_FAILED) throw os::SystemError(errno);
    out.data_ = std::unique_ptr<std::uint8_t[], Release>(static_cast<std::uint8_t*>(p), Release{size});
  }
  out.size_ = size;
  out.file_ = std::move(memfd);
  return out;
}

static std::string open_total_text(std::size_t size, std::size_t held, std::size_t limit) {
  return "byte transfer of " + std::to_string(size) + " bytes refused: the transfers under way already hold " +
         std::to_string(held) + " of at most " + std::to_string(limit) + " bytes";
}

// Why `size` more bytes beside the `held` ones break a cap, if they do.
static std::optional<std::string> cap_refusal(std::size_t size, std::size_t held, const TransferLimits& limits) {
  if (size > limits.per_transfer) return too_large_text(size, limits.per_transfer);
  if (held + size > limits.open_total) return open_total_text(size, held, limits.open_total);
  return std::nullopt;
}

std::optional<std::string> Uploads::refusal(std::size_t size, TransferClock::time_point now) {
  // Sweeping first keeps abandoned transfers from counting against the total.
  expire(now);
  return cap_refusal(size, held(), limits_);
}

std::size_t Uploads::held() const {
  std::size_t sum = 0;
  for (const auto& [id, open] : open_) sum += open.data.size();
  return sum;
}

void Uploads::expire(TransferClock::time_point now) {
  std::erase_if(open_, [&](const auto& kv) { return now - kv.second.touched > limits_.lifetime; });
}

std::optional<std::string> Uploads::put_whole(const std::string& id, ByteBuffer data, TransferClock::time_point now) {
  const std::size_t size = data.size();
  if (auto refused = refusal(size, now)) return refused;
  // An id already in use is refused, and the transfer held under it stays as it was.
  if (open_.contains(id)) return std::string("bad upload part");
  open_.emplace(id, Open{std::move(data), now});
  return std::nullopt;
}

std::variant<ByteBuffer, std::string> Uploads::finish(const std::string& id) {
  auto it = open_.find(id);
  if (it == open_.end()) return std::string("unknown byte transfer");
  // Moved out before the erase, which would otherwise release the bytes along with the entry.
  ByteBuffer data = std::move(it->second.data);
  open_.erase(it);
  return data;
}

std::optional<std::string> store_memfd_upload(Uploads& uploads, os::UniqueFd fd, std::size_t announced, std::string& token) {
  std::size_t size = 0;
  // `size` is taken from the file itself; the announced number serves only as a cross-check.
  if (auto error = os::check_sealed_memfd(fd.get(), size)) return error;
  if (size != announced) return std::string("bad upload part");
  // Refused before any room is made for it.
  if (auto refused = uploads.refusal(size)) return refused;
  std::string id = os::random_hex(16);
  // Mapped, not read: copying 100 MB into fresh memory took 38-243 ms here, and a save copies the
  // memory file's bytes into its file in the kernel.
  ByteBuffer data;
  try {
    data = ByteBuffer::of_sealed_memfd(std::move(fd), size);
  } catch (const os::SystemError&) {
    return "byte transfer of " + std::to_string(size) + " bytes refused: not enough memory";
  }
  // The caps are checked again in here. `token` is set only on success, so after a refusal the
  // caller's string is unchanged.
  auto error = uploads.put_whole(id, std::move(data));
  if (!error) token = std::move(id);
  return error;
}

std::optional<std::string> HeldAnswers::put(os::SealedFile data, std::string& token, TransferClock::time_point now) {
  expire(now);
  if (auto refused = cap_refusal(data.size, held(), limits_)) return refused;
  token = os::random_hex(16);
  held_[token] = {std::move(data), now};
  return std::nullopt;
}

std::optional<os::SealedFile> HeldAnswers::take(const std::string& token, TransferClock::time_point now) {
  // Sweeping before the lookup makes an expired token look the same as an unknown one.
  expire(now);
  auto it = held_.find(token);
  if (it == held_.end()) return std::nullopt;
  os::SealedFile data = std::move(it->second.data);
  held_.erase(it);
  return data;
}

void HeldAnswers::expire(TransferClock::time_point now) {
  std::erase_if(held_, [&](const auto& kv) { return now - kv.second.created > limits_.lifetime; });
}

std::size_t HeldAnswers::held() const {
  std::size_t sum = 0;
  for (const auto& [token, h] : held_) sum += h.data.size;
  return sum;
}

}  // namespace ostrel::fw
