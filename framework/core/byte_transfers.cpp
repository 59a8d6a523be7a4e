#include "framework/byte_transfers.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <new>

#include "framework/os/error_text.hpp"
#include "framework/os/files.hpp"
#include "framework/os/memfd.hpp"
#include "framework/os/random.hpp"

namespace ostrel::fw {

std::string too_large_text(std::size_t size, std::size_t limit) {
  return "byte transfer of " + std::to_string(size) + " bytes refused: at most " + std::to_string(limit) +
         " bytes go in one transfer";
}

ByteBuffer::ByteBuffer(std::size_t size) : data_(new std::uint8_t[size]), size_(size) {
  os::advise_huge_pages(data_.get(), size);
}

void ByteBufferRelease::operator()(std::uint8_t* p) const {
  if (mapped) {
    ::munmap(p, mapped);
  } else {
    delete[] p;
  }
}

ByteBuffer ByteBuffer::of_sealed_memfd(os::UniqueFd memfd, std::size_t size) {
  ByteBuffer out;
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

std::optional<std::string> Uploads::take(const std::string& id, std::size_t offset, std::size_t total,
                                         const Reader& read, TransferClock::time_point now) {
  expire(now);
  if (total > limits_.per_transfer) {
    open_.erase(id);
    return too_large_text(total, limits_.per_transfer);
  }
  auto it = open_.find(id);
  if (it == open_.end()) {
    if (held() + total > limits_.open_total) {
      return open_total_text(total, held(), limits_.open_total);
    }
    try {
      it = open_.emplace(id, Open{ByteBuffer(total), {}, 0, now}).first;
    } catch (const std::bad_alloc&) {
      return "byte transfer of " + std::to_string(total) + " bytes refused: not enough memory";
    }
  }
  Open& open = it->second;
  auto refuse = [&]() -> std::optional<std::string> {
    open_.erase(it);
    return "bad upload part";
  };
  if (open.data.size() != total || offset > total) return refuse();
  std::optional<std::size_t> got = read(std::span<std::uint8_t>(open.data.data() + offset, total - offset));
  if (!got) return refuse();
  const std::size_t end = offset + *got;
  if (*got > 0) {
    // Parts never overlap: a part sent twice would count twice and leave a gap unfilled.
    auto next = open.parts.lower_bound(offset);
    if (next != open.parts.end() && next->first < end) return refuse();
    if (next != open.parts.begin() && std::prev(next)->first + std::prev(next)->second > offset) return refuse();
    open.parts.emplace(offset, *got);
  }
  open.received += *got;
  open.touched = now;
  return std::nullopt;
}

std::optional<std::string> Uploads::put_whole(const std::string& id, ByteBuffer data, TransferClock::time_point now) {
  const std::size_t size = data.size();
  if (auto refused = refusal(size, now)) return refused;
  if (open_.contains(id)) return std::string("bad upload part");
  Open open{std::move(data), {}, size, now};
  if (size > 0) open.parts.emplace(0, size);
  open_.emplace(id, std::move(open));
  return std::nullopt;
}

std::variant<ByteBuffer, std::string> Uploads::finish(const std::string& id) {
  auto it = open_.find(id);
  if (it == open_.end()) return std::string("incomplete byte transfer");
  Open open = std::move(it->second);
  open_.erase(it);
  if (open.received != open.data.size()) return std::string("incomplete byte transfer");
  return std::move(open.data);
}

std::uint64_t PartedAnswers::put(std::shared_ptr<const std::vector<std::uint8_t>> data, TransferClock::time_point now) {
  expire(now);
  const std::uint64_t id = next_++;
  held_[id] = {std::move(data), 0, now};
  return id;
}

std::optional<PartedAnswers::Slice> PartedAnswers::slice(std::uint64_t id, std::size_t offset, std::size_t length) {
  auto it = held_.find(id);
  if (it == held_.end()) return std::nullopt;
  const auto& data = it->second.data;
  if (offset > data->size() || length > data->size() - offset) return std::nullopt;
  Slice s{data, std::span<const std::uint8_t>(data->data() + offset, length)};
  it->second.served += length;
  if (it->second.served >= data->size()) held_.erase(it);
  return s;
}

void PartedAnswers::expire(TransferClock::time_point now) {
  std::erase_if(held_, [&](const auto& kv) { return now - kv.second.created > limits_.lifetime; });
}

std::optional<std::string> store_memfd_upload(Uploads& uploads, os::UniqueFd fd, std::size_t announced, std::string& token) {
  std::size_t size = 0;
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
