// Who may use the IPC endpoint, how arguments are read, and the bounds of the byte transfers.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "framework/byte_transfers.hpp"
#include "framework/gtk/ipc_check.hpp"
#include "framework/invoke.hpp"
#include "framework/os/memfd.hpp"

namespace fw = ostrel::fw;
using fw::gtk::IpcCaller;

namespace {

// Checks the guards between a page and the host: which callers get through, how an Invoke's
// arguments are read, how deep JSON may nest, and how byte transfers are held. The two caller
// tests share this key and origin as the expected values and spoil an accepted caller in one place
// per refused row. The tests of Uploads and HeldAnswers set small limits and pass in times counted
// from a fixed t0, so expiry is reached without sleeping. A transfer goes in under a token and
// comes out once by that token, and it takes up room until it is collected or expires.
const std::string kKey = "00112233445566778899aabbccddeeff";
const std::string kOrigin = "ostrel://localhost";

// The wrong key is the right one shifted by a character with a "0" appended, so it keeps the
// length of 32 and must fail on its content. The look-alike host begins with the whole of kOrigin,
// so a bare prefix test would let it in; what follows the origin has to be checked too. The
// accepted rows show both valid endings: nothing at all, or a slash and a path.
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
  // The guard answers a reason for refusing, so an empty optional means accepted.
  for (const Case& c : cases) {
    EXPECT_EQ(!fw::gtk::refuse_ipc_caller(c.caller, kKey, kOrigin).has_value(), c.accepted) << c.caller.view_uri;
  }
}

// Messages use the same IpcCaller, with the method left empty. This guard must therefore not ask
// for POST, while key, web view and origin are checked as strictly as at the endpoint.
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

// Bytes can reach a command as a JSON list or as a raw body bound to one argument name, and both
// readers, the copying one and the view, have to agree on them.
TEST(InvokeArgs, ByteArraysAreCheckedElementByElement) {
  fw::Invoke inv;
  inv.command = "save_file";
  inv.args = fw::Json{{"data", {0, 255, 7}}};
  EXPECT_EQ(inv.arg_bytes("data"), (fw::Bytes{0, 255, 7}));
  // 256 and -1 lie just outside a byte and would turn into 0 and 255 if they were merely cast; the
  // rest are the wrong kind of element or no list at all. Each must throw rather than be
  // converted.
  for (const fw::Json& bad : {fw::Json::array({1, 256}), fw::Json::array({-1}), fw::Json::array({"x"}),
                              fw::Json::array({1.5}), fw::Json("abc"), fw::Json(nullptr)}) {
    inv.args = fw::Json{{"data", bad}};
    EXPECT_THROW(inv.arg_bytes("data"), fw::InvalidArgs) << bad.dump();
  }
  inv.args = fw::Json::object();
  // FAIL() is reached only when arg_string returns instead of throwing. The message takes the
  // command's name from inv.command, set at the top of the test.
  try {
    inv.arg_string("path");
    FAIL();
  } catch (const fw::InvalidArgs& e) {
    EXPECT_STREQ(e.what(), "Cannot run `save_file`: argument `path` is missing");
  }
  // args is still an empty object here, so the bytes can come only from the raw body. inv.binary
  // refers to this array without copying it, so the array has to outlive the calls that read it.
  const std::uint8_t raw[] = {9, 8};
  inv.binary_key = "data";
  inv.binary = raw;
  EXPECT_EQ(inv.arg_bytes("data"), (fw::Bytes{9, 8}));  // the raw body stands for the key it names
  // The view form hands out the raw body itself, and the checked JSON array only through its storage.
  fw::Bytes storage;
  // Equal pointers prove that the raw body is not copied, and the empty storage that the caller's
  // buffer was not needed.
  std::span<const std::uint8_t> view = inv.arg_byte_view("data", storage);
  EXPECT_EQ(view.data(), raw);
  EXPECT_EQ(view.size(), 2u);
  EXPECT_TRUE(storage.empty());
  // Without a binary key the reader turns to the JSON list and puts the checked bytes into
  // storage. The view then points into storage, so it is valid only while that buffer lives and is
  // not refilled.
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
  // Builds `depth` openings around a single 1 and closes them again: depth 2 gives [[1]] or
  // {"k":{"k":1}}.
  auto nested = [](std::size_t depth, char open, char close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    text += "1";
    return text + std::string(depth, close);
  };
  // The limit itself is still allowed, for lists and objects alike.
  EXPECT_NO_THROW(fw::parse_json(nested(fw::kMaxJsonDepth, '[', ']')));
  EXPECT_NO_THROW(fw::parse_json(nested(fw::kMaxJsonDepth, '{', '}')));
  // One level too many pins the limit exactly; 200000 levels must end in the same exception, not
  // in an exhausted stack.
  for (std::size_t depth : {fw::kMaxJsonDepth + 1, std::size_t{200000}}) {
    EXPECT_THROW(fw::parse_json(nested(depth, '[', ']')), fw::JsonTooDeep) << depth;
    EXPECT_THROW(fw::parse_json(nested(depth, '{', '}')), fw::JsonTooDeep) << depth;
  }
  // No bracket is ever closed here, so the depth has to be noticed on the way in, before the
  // missing end of the text can be reported as a parse error.
  EXPECT_THROW(fw::parse_json(std::string(200000, '[')), fw::JsonTooDeep);  // unclosed, too
  // Text that is merely malformed keeps the JSON library's own exception, so a caller can tell it
  // from nesting that is too deep.
  EXPECT_THROW(fw::parse_json("[1,"), fw::Json::parse_error);
  // The key "b" stays ahead of "a": members keep the order in which they were written.
  EXPECT_EQ(fw::parse_json(R"({"b":[1,{"c":null}],"a":2})").dump(), R"({"b":[1,{"c":null}],"a":2})");
}

// ------------------------------------------------------------------------------- the memfd bridge

std::shared_ptr<const std::vector<std::uint8_t>> pattern(std::size_t size) {
  auto data = std::make_shared<std::vector<std::uint8_t>>(size);
  // i * 31 alone repeats every 256 bytes. The shifted term adds one per block of 8192, so byte 0
  // is 0 and byte 8192 is 1, and swapped or repeated blocks show up in a comparison.
  for (std::size_t i = 0; i < size; ++i) (*data)[i] = static_cast<std::uint8_t>(i * 31 + (i >> 13));
  return data;
}

TEST(Uploads, BoundsEachTransferAndAllOpenOnes) {
  fw::TransferLimits limits;
  limits.per_transfer = 1000;
  limits.open_total = 1500;
  limits.lifetime = std::chrono::milliseconds(100);
  fw::Uploads uploads(limits);
  auto t0 = fw::TransferClock::now();

  // refusal only asks whether a size would fit; it reserves nothing, as the count of 1400 further
  // down confirms.
  EXPECT_EQ(uploads.refusal(1001, t0).value_or(""), "byte transfer of 1001 bytes refused: at most 1000 bytes go in one transfer");
  EXPECT_EQ(uploads.put_whole("a", fw::ByteBuffer(1000), t0), std::nullopt);
  EXPECT_EQ(uploads.put_whole("b", fw::ByteBuffer(400), t0), std::nullopt);
  // One more byte would fit (1401 of 1500), so it is the token, still in use, that causes this
  // refusal.
  EXPECT_EQ(uploads.put_whole("b", fw::ByteBuffer(1), t0).value_or(""), "bad upload part");  // a token is used once
  // 200 bytes are fine for a single transfer, but 1400 + 200 = 1600 exceeds the total of 1500.
  EXPECT_NE(uploads.put_whole("c", fw::ByteBuffer(200), t0).value_or("").find("already hold 1400 of at most 1500"),
            std::string::npos);
  // 1000 + 400: the refused puts have added nothing. Nor is the token "c" used up by its refusal,
  // since it is accepted next.
  EXPECT_EQ(uploads.held(), 1400u);
  // Abandoned transfers give their room back after a while.
  EXPECT_EQ(uploads.put_whole("c", fw::ByteBuffer(200), t0 + std::chrono::milliseconds(150)), std::nullopt);
  // At 150 ms both "a" and "b" are past their 100 ms, so the put first drops their 1400 bytes and
  // then adds its own 200.
  EXPECT_EQ(uploads.held(), 200u);
  // An expired token gets the same answer as one that never existed.
  EXPECT_EQ(std::get<std::string>(uploads.finish("a")), "unknown byte transfer");
}

// The opposite direction to Uploads: here the store makes up the token and hands it back through
// the second argument.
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

  // A token that is wrong in its last character finds nothing and leaves the real answer in place
  // for the next call.
  EXPECT_FALSE(held.take(a.substr(0, 31) + "x", t0));
  auto got = held.take(a, t0);
  ASSERT_TRUE(got);
  EXPECT_EQ(fw::os::bytes_of(*got), *pattern(800));
  EXPECT_FALSE(held.take(a, t0));  // once
  // Uncollected answers give their room back after a while.
  EXPECT_FALSE(held.take(b, t0 + std::chrono::milliseconds(150)));
  // "a" was taken and "b" dropped by the late take, so nothing is left to hold a file open.
  EXPECT_TRUE(held.empty());
}

// Makes a memory file with chosen seals and passes its ownership to the caller. The bytes go in
// before the seals, because F_SEAL_WRITE forbids later writes, and without MFD_ALLOW_SEALING the
// kernel would refuse to add seals at all.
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
  // Together these fix both length and content, so the sender cannot alter the file after it has
  // been checked.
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
  // Giving both ends of both ranges compares the lengths as well as the bytes.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.data(), got.data() + got.size()));
  EXPECT_EQ(std::get<std::string>(uploads.finish(token)), "unknown byte transfer");  // once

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
  // The third row is properly sealed but one byte longer than announced. The fourth agrees with
  // its announcement and fails on the limit alone. A refused file must leave the token empty, so
  // that no caller goes on with one.
  for (const Case& c : cases) {
    std::string t;
    auto error = fw::store_memfd_upload(uploads, memfd_of(*pattern(c.size), c.seals), c.announced, t);
    EXPECT_EQ(error.value_or(""), c.error);
    EXPECT_EQ(t, "");
  }
  EXPECT_TRUE(uploads.empty());

  // What the host hands out is sealed the same way, so the page reads exactly these bytes.
  fw::os::UniqueFd out = fw::os::sealed_memfd(bytes);
  // check_sealed_memfd reports the length it finds in the file, so the reader need not rely on a
  // number sent beside it.
  std::size_t size = 0;
  EXPECT_EQ(fw::os::check_sealed_memfd(out.get(), size), std::nullopt);
  EXPECT_EQ(size, bytes.size());
  // The kernel enforces the seals even on the descriptor that made the file: neither overwriting a
  // byte nor cutting 70000 bytes down to 1 succeeds.
  EXPECT_LT(::write(out.get(), "x", 1), 0);
  EXPECT_NE(::ftruncate(out.get(), 1), 0);
}

}  // namespace
