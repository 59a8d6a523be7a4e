// Full collections of the page's script heap, asked for by the web process's own anonymous memory.
//
// The script heap is collected in full by how much script memory is made, not by what the web process
// holds for it. Scrolling a long document, the text layers and drawings of the pages gone by waited
// for a full collection that did not come for the rest of the run (the collector counted 1.3 GB and
// only made eden collections), and the process grew by a gigabyte; WebKit's memory pressure handler
// only brings a collection forward, which did not always bring it. So the module looks at the
// process's anonymous memory every few seconds and collects past a floor, and again only once the
// memory has grown by a margin over what the last collection left.
#include "framework/web_extension/memory_watch.hpp"

#include <dlfcn.h>

#include "framework/os/process_memory.hpp"

namespace ostrel::fw::web_extension {
namespace {

constexpr guint kWatchSeconds = 5;
constexpr std::size_t kFloorKib = 400 * 1024;
constexpr std::size_t kMarginKib = 75 * 1024;

WebKitWebExtension* watched = nullptr;
guint64 page_id = 0;
bool has_page = false;
os::CollectionPolicy policy(kFloorKib, kMarginKib);

using Collect = void (*)(JSContextRef);

// JavaScriptCore's synchronous full collection, which it exports for its own tools; without it the
// public call, which only brings the next collection forward.
Collect full_collection() {
  static const Collect collect = [] {
    void* symbol = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
    return symbol ? reinterpret_cast<Collect>(symbol) : &JSGarbageCollect;
  }();
  return collect;
}

gboolean on_tick(gpointer) {
  const auto kib = os::own_anonymous_resident_kib();
  if (!kib || !policy.should_collect(*kib)) return G_SOURCE_CONTINUE;
  WebKitWebPage* page = has_page ? webkit_web_extension_get_page(watched, page_id) : nullptr;
  if (!page) return G_SOURCE_CONTINUE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) full_collection()(context);
  return G_SOURCE_CONTINUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  page_id = webkit_web_page_get_id(page);
  has_page = true;
}

}  // namespace

void start_memory_watch(WebKitWebExtension* extension) {
  watched = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_timeout_add_seconds(kWatchSeconds, on_tick, nullptr);
}

}  // namespace ostrel::fw::web_extension
