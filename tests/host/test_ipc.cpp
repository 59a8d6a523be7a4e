// Who may use the IPC endpoint, and how arguments are read.
#include <gtest/gtest.h>

#include "framework/gtk/ipc_check.hpp"
#include "framework/invoke.hpp"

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
}

}  // namespace
