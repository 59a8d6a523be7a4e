// Ostrel as the update tests run it: the real application, with the update plugin pointed at a local
// feed and a test key from the environment and the version this program was built as. Built only with
// the tests and never installed, so no shipped build reads these variables.
#include <cstdlib>
#include <string>

#include "framework/plugins/update_feed.hpp"
#include "src/lib/assembly.hpp"

#ifndef OSTREL_TEST_APP_VERSION
#error "OSTREL_TEST_APP_VERSION is set by the build"
#endif

int main() {
  return ostrel::run([](ostrel::fw::Context& context) {
    const char* endpoint = std::getenv("OSTREL_TEST_UPDATE_ENDPOINT");
    const char* pubkey = std::getenv("OSTREL_TEST_UPDATE_PUBKEY");
    ostrel::fw::Json& updater = context.config.plugins["updater"];
    if (endpoint) updater["endpoints"] = ostrel::fw::Json::array({endpoint});
    if (pubkey) updater["pubkey"] = pubkey;
    context.config.version = OSTREL_TEST_APP_VERSION;
    if (auto v = ostrel::fw::update::parse_semver(OSTREL_TEST_APP_VERSION)) context.package.version = *v;
  });
}
