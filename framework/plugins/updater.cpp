// The update plugin: "check" asks the configured feed for a newer version, "download_and_install"
// fetches, verifies and installs what the last check offered. Both run on the async runtime, so a slow
// or silent server never blocks the window; their answers and the download events are posted back to
// the main loop.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/app_handle.hpp"
#include "framework/os/executable_path.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/https_client.hpp"
#include "framework/plugins/minisign.hpp"
#include "framework/plugins/named_plugin.hpp"
#include "framework/plugins/update_feed.hpp"
#include "framework/plugins/update_install.hpp"

namespace ostrel::fw {

namespace {

// The feed answers a small JSON document; a check that takes longer than this has failed.
const update::HttpsLimits kCheckLimits{10, 30, 15};
// A package is some 14 MiB (a 36 MiB program): the size limit is a few times that, and a download that
// has not ended after the time limit has no sound reason to go on (a trickle would hold it for days).
const update::HttpsLimits kDownloadLimits{15, 20 * 60, 30, 64ull << 20};
constexpr std::size_t kMaxFeedAnswer = 1 << 20;
// The page redraws on every "Progress"; pieces that arrive closer together are sent as one.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

UpdaterSettings read_settings(const Context& context) {
  auto it = context.config.plugins.find("updater");
  if (it == context.config.plugins.end() || !it->second.is_object()) {
    throw std::runtime_error("the update plugin has no settings in this build");
  }
  UpdaterSettings s;
  const Json& c = it->second;
  if (auto e = c.find("endpoints"); e != c.end() && e->is_array()) {
    for (const Json& v : *e) {
      if (v.is_string()) s.endpoints.push_back(v.get<std::string>());
    }
  }
  if (auto k = c.find("pubkey"); k != c.end() && k->is_string()) s.pubkey = k->get<std::string>();
  if (s.endpoints.empty()) throw std::runtime_error("the update plugin has no endpoint in this build");
  if (s.pubkey.empty()) throw std::runtime_error("the update plugin has no public key in this build");
  return s;
}

// One round of the check against the configured endpoints; the first that answers decides.
std::optional<update::UpdateOffer> run_check(const UpdaterSettings& settings, const std::string& version,
                                             const std::atomic<bool>* cancel) {
  std::string failures;
  for (const std::string& endpoint : settings.endpoints) {
    try {
      const std::string url = update::request_url(endpoint, version);
      update::TextResponse r = update::https_get_text(url, kCheckLimits, kMaxFeedAnswer, cancel);
      if (r.status == 204) return std::nullopt;
      if (r.status != 200) throw update::HttpsError("the update feed answered HTTP status " + std::to_string(r.status));
      return update::read_release(r.body, version);
    } catch (const std::exception& e) {
      if (!failures.empty()) failures += "; ";
      failures += e.what();
    }
  }
  throw std::runtime_error(failures);
}

Json offer_json(const update::UpdateOffer& o) {
  return Json{{"version", o.version},
              {"currentVersion", o.current_version},
              {"date", o.date ? Json(*o.date) : Json(nullptr)},
              {"body", o.body ? Json(*o.body) : Json(nullptr)}};
}

class UpdaterPlugin final : public NamedPlugin {
 public:
  explicit UpdaterPlugin(std::string installed) : NamedPlugin("updater"), installed_(std::move(installed)) {}
  // Work in flight stops within a second, so closing the window never waits for a slow server.
  ~UpdaterPlugin() override {
    cancel_->store(true);
    *alive_ = false;
  }

  void initialize(AppHandle& app) override {
    // What the last install replaced, for the process plugin to put back when the restart fails.
    if (!app.state().try_get<update::InstalledUpdate>()) app.state().manage<update::InstalledUpdate>();
    if (installed_.empty()) {
      try {
        installed_ = os::installed_executable_path();
      } catch (const std::exception& e) {
        installed_error_ = e.what();
      }
    }
    // Only the running instance gets here (a second start has ended in the single-instance plugin), so
    // what an earlier install left beside the program is no one's work in progress.
    if (!installed_.empty()) update::sweep_leftovers(installed_);
  }

  bool handle(const std::string& command, const Invoke& inv, Respond respond) override {
    if (!inv.app) return false;
    if (command == "check") {
      check(*inv.app, std::move(respond));
      return true;
    }
    if (command == "download_and_install") {
      const Json& handler = inv.arg_json("onEvent");
      if (!handler.is_number_integer() && !handler.is_number_unsigned()) {
        throw InvalidArgs(invalid_args_text("onEvent", inv.command, "must be a callback id"));
      }
      install(*inv.app, inv.window_label, handler.get<int>(), std::move(respond));
      return true;
    }
    return false;
  }

 private:
  void check(AppHandle& app, Respond respond) {
    UpdaterSettings settings;
    try {
      settings = read_settings(app.context());
    } catch (const std::exception& e) {
      respond(CommandResult::error(e.what()));
      return;
    }
    const std::string version = app.context().config.version;
    app.spawn([this, &app, alive = alive_, cancel = cancel_, settings, version, respond = std::move(respond)]() mutable {
      std::variant<std::optional<update::UpdateOffer>, std::string> outcome;
      try {
        outcome = run_check(settings, version, cancel.get());
      } catch (const std::exception& e) {
        outcome = std::string("Ostrel could not check for updates: ") + e.what();
      }
      app.post_to_main([this, alive, outcome = std::move(outcome), respond = std::move(respond)] {
        if (!*alive) return;
        if (auto* error = std::get_if<std::string>(&outcome)) {
          respond(CommandResult::error(*error));
          return;
        }
        const auto& offer = std::get<0>(outcome);
        if (offer) offer_ = *offer;
        respond(offer ? CommandResult::json(offer_json(*offer)) : CommandResult::null());
      });
    });
  }

  void install(AppHandle& app, const std::string& window, int callback, Respond respond) {
    if (!offer_) {
      respond(CommandResult::error("There is no update to install: the update check has offered none"));
      return;
    }
    if (installing_) {
      respond(CommandResult::error("An update is already being installed"));
      return;
    }
    if (installed_.empty()) {
      respond(CommandResult::error("The installed executable cannot be found: " + installed_error_));
      return;
    }
    update::PublicKey key;
    try {
      key = update::parse_public_key(read_settings(app.context()).pubkey);
    } catch (const std::exception& e) {
      respond(CommandResult::error(std::string("The update key of this build cannot be used: ") + e.what()));
      return;
    }
    installing_ = true;

    // Events go to the page's callback on the main thread, in the order they were posted.
    auto send = [&app, alive = alive_, window, callback](Json event) {
      app.post_to_main([&app, alive, window, callback, event = std::move(event)] {
        if (*alive) app.run_page_callback(window, callback, event);
      });
    };
    app.spawn([this, &app, alive = alive_, cancel = cancel_, offer = *offer_, key, installed = installed_,
               name = app.context().package.crate_name, send, respond = std::move(respond)]() mutable {
      std::uint64_t pending = 0;
      auto last = std::chrono::steady_clock::now();
      auto flush = [&] {
        if (pending) send(Json{{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
        pending = 0;
        last = std::chrono::steady_clock::now();
      };
      update::DownloadEvents events;
      events.started = [&](std::optional<std::uint64_t> length) {
        send(Json{{"event", "Started"}, {"data", length ? Json{{"contentLength", *length}} : Json::object()}});
      };
      events.progress = [&](std::uint64_t n) {
        pending += n;
        if (std::chrono::steady_clock::now() - last >= kProgressInterval) flush();
      };
      events.finished = [&] {
        flush();
        send(Json{{"event", "Finished"}});
      };
      std::optional<std::string> failure;
      update::InstalledUpdate done;
      try {
        done = update::download_and_install(offer, key, installed, name, events, kDownloadLimits, cancel.get());
      } catch (const std::exception& e) {
        failure = std::string("The update to ") + offer.version + " failed: " + e.what();
      }
      app.post_to_main([this, &app, alive, failure = std::move(failure), done = std::move(done),
                        respond = std::move(respond)]() mutable {
        if (!*alive) return;
        installing_ = false;
        if (!failure) app.state().get<update::InstalledUpdate>() = std::move(done);
        respond(failure ? CommandResult::error(*failure) : CommandResult::null());
      });
    });
  }

  // Shared with the work in flight: `alive_` is read and cleared on the main thread only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<update::UpdateOffer> offer_;
  bool installing_ = false;
  std::string installed_;
  std::string installed_error_;
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options.installed_executable));
}

}  // namespace ostrel::fw
