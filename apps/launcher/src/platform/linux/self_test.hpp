// Test support in development builds (CORVALE_SELF_TEST_HOOK): with CORVALE_SELF_TEST set, a
// fixed script checks the page through the bridge and logs what it saw. "page": then exit;
// "join": then wait for a join link, take it and exit; "alert": the same, reporting the alerts
// received too; "join-server": join a server through the bridge and exit; "restart": restart
// once, then exit.
// tests/e2e/shell_e2e.sh reads the log. Release builds do not contain it.
#pragma once

#include <webkit2/webkit2.h>

namespace corvale::platform::gtk {
class MainWindow;
}

namespace corvale::platform::gtk::self_test {

// Adds the script that runs before the page's own, so that its calls come first: it takes the
// start-up join link and the first link announced by "join-link".
void add_start_script(WebKitUserContentManager* content, const gchar* const* allow_list);
// Runs the check once, after the first document has loaded.
void page_loaded(MainWindow& window);

}  // namespace corvale::platform::gtk::self_test
