#include "framework/gtk/ipc_bytes.hpp"

#include <cstdio>

#include "framework/gtk/runtime.hpp"
#include "framework/os/loopback_outbox.hpp"

namespace ostrel::fw::gtk {

namespace {

Uploads uploads(transfer_limits());
PartedAnswers parted(transfer_limits());
os::LoopbackOutbox outbox;
guint sweep_source = 0;

// Parts of a transfer the page abandoned are dropped on a timer, not only when the next one comes.
void keep_sweeping() {
  if (sweep_source) return;
  sweep_source = g_timeout_add_seconds(10, [](gpointer) -> gboolean {
    uploads.expire();
    parted.expire();
    if (!uploads.empty() || !parted.empty()) return G_SOURCE_CONTINUE;
    sweep_source = 0;
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// Fills `into` from the stream; nullopt when the stream holds more than fits.
std::optional<std::size_t> read_into(GInputStream* in, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (in && got < into.size()) {
    gssize n = g_input_stream_read(in, into.data() + got, into.size() - got, nullptr, nullptr);
    if (n <= 0) return got;
    got += static_cast<std::size_t>(n);
  }
  std::uint8_t extra;
  if (in && g_input_stream_read(in, &extra, 1, nullptr, nullptr) > 0) return std::nullopt;
  return got;
}

}  // namespace

const TransferLimits& transfer_limits() {
  static const TransferLimits limits;
  return limits;
}

std::variant<std::vector<std::uint8_t>, std::string> read_body(GInputStream* body, const char* size_hint) {
  const std::size_t limit = transfer_limits().per_transfer;
  std::vector<std::uint8_t> out;
  // Made room for at once rather than grown piece by piece: each growth is a copy and, for a while,
  // twice the bytes. A hint above the limit is refused as the body would be.
  unsigned long long hint = 0;
  if (size_hint && std::sscanf(size_hint, "%llu", &hint) == 1) {
    if (hint > limit) return too_large_text(static_cast<std::size_t>(hint), limit);
    try {
      out.reserve(static_cast<std::size_t>(hint));
    } catch (const std::bad_alloc&) {
      return "byte transfer of " + std::to_string(hint) + " bytes refused: not enough memory";
    }
  }
  std::uint8_t buf[1 << 16];
  for (;;) {
    gssize n = body ? g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr) : 0;
    if (n <= 0) break;
    if (out.size() + static_cast<std::size_t>(n) > limit) return too_large_text(out.size() + n, limit);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

std::optional<std::string> take_upload_part(const char* spec, GInputStream* body) {
  char id[65] = {0};
  unsigned long long offset = 0, total = 0;
  if (!spec || std::sscanf(spec, "%64s %llu %llu", id, &offset, &total) != 3) return "bad upload part";
  auto error = uploads.take(id, offset, total, [body](std::span<std::uint8_t> into) { return read_into(body, into); });
  keep_sweeping();
  return error;
}

std::variant<ByteBuffer, std::string> finish_upload(const std::string& id) { return uploads.finish(id); }

Json park_answer(std::vector<std::uint8_t> data, const std::string& origin, Transport transport) {
  const std::size_t size = data.size();
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
  if (transport != Transport::Parts) {
    if (auto url = outbox.put(shared, origin)) return Json{{"url", *url}, {"size", size}};
  }
  // The outbox cannot listen here: the slower parts over the scheme still get the bytes across.
  const std::uint64_t id = parted.put(std::move(shared));
  keep_sweeping();
  return Json{{"id", id}, {"size", size}};
}

GBytes* answer_slice(const char* spec) {
  unsigned long long id = 0, offset = 0, length = 0;
  if (!spec || std::sscanf(spec, "%llu %llu %llu", &id, &offset, &length) != 3) return nullptr;
  auto slice = parted.slice(id, offset, length);
  if (!slice) return nullptr;
  auto* keep = new std::shared_ptr<const std::vector<std::uint8_t>>(std::move(slice->owner));
  return g_bytes_new_with_free_func(slice->bytes.data(), slice->bytes.size(), [](gpointer p) {
    delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p);
  }, keep);
}

void forget_byte_transfers() {
  uploads.clear();
  parted.clear();
  outbox.clear();
}

}  // namespace ostrel::fw::gtk
