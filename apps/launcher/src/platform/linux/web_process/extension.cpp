// The program's module in the web view's own process, loaded by the web engine from the
// folder the shell names. It gives the C library's freed heap memory back to the system once
// a burst of the page's work is over (heap_trim.hpp). It is built without the sanitizers:
// the web process does not start with their runtimes.
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

#include "platform/linux/web_process/heap_trim.hpp"

namespace {

using corvale::platform::gtk::HeapTrim;

constexpr guint kReadingSeconds = 2;

// This process's resident bytes, from /proc/self/statm; 0 when it cannot be read.
std::size_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  if (got != 2) return 0;
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

gboolean on_reading(gpointer data) {
  auto* trim = static_cast<HeapTrim*>(data);
  const std::size_t now = resident_bytes();
  if (now != 0 && trim->reading(now)) {
    malloc_trim(0);
    trim->trimmed(resident_bytes());
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  const std::size_t now = resident_bytes();
  if (now == 0) return;
  // Lives as long as the process.
  g_timeout_add_seconds(kReadingSeconds, &on_reading, new HeapTrim(now));
}
