/*
 * Runs the development self-test inside the live page when CORVALE_SELF_TEST is set.
 * add_start_script injects a document-start script that records the start-up join link, the first
 * announced link and the alerts. On the first finished load only, page_loaded runs check_page
 * through call, logs the JSON it returns and picks the next step by mode: restart once, join a
 * server, wait for a join, or quit. The last step of each mode asks the shell to exit through the
 * bridge.
 */
#include "platform/linux/self_test.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include "dayz-core/support/json.hpp"
#include "dayz-core/support/log.hpp"
#include "platform/linux/web_view.hpp"

namespace corvale::platform::gtk::self_test {

using zora_veve::log::field;

namespace {

constexpr std::string_view target = "corvale::platform::shell";

// Calls an async function body in the page and hands its result as text to `done`.
template <class F>
void call(MainWindow& window, const std::string& body, F done) {
  // With no view nothing runs and `done` is never called, so the self-test stops here without
  // exiting.
  if (!window.view()) return;
  // The callback goes on the heap so the C completion can reach it through the user-data pointer;
  // the completion takes it back into a unique_ptr and frees it after its single call.
  auto* boxed = new F(std::move(done));
  // The body runs as an async function, so the scripts below may use await and a top-level return;
  // -1 marks a NUL-terminated body.
  webkit_web_view_call_async_javascript_function(
      window.view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        std::unique_ptr<F> f(static_cast<F*>(p));
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            res, &error);
        std::string text;
        if (v) {
          gchar* s = jsc_value_to_string(v);
          text = s ? s : "";
          g_free(s);
          g_object_unref(v);
        } else {
          // A failed call still reaches `done`, as text starting with "error: ", with "?" when
          // WebKit gave no GError.
          text = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        }
        (*f)(text);
      },
      boxed);
}

void quit(MainWindow& window) {
  // Exit code 0 is asked for through the bridge, as the page would ask; if the view is gone,
  // run_script does nothing.
  window.run_script("window.__corvale.invoke('shell.exit', { code: 0 });");
}

constexpr const char* check_page = R"JS(
const c = window.__corvale;
const out = { origin: location.origin, root: document.getElementById('root') !== null };
out.start_link = await window.__corvaleSelfTest.start;
out.restarted = localStorage.getItem('corvale-self-test-restart') === '1';
out.stored = localStorage.getItem('corvale-self-test');
localStorage.setItem('corvale-self-test', 'kept');
// A download the page asks for is refused by the shell.
const link = document.createElement('a');
link.href = '/index.html';
link.download = 'corvale-self-test-download.html';
document.body.appendChild(link);
link.click();
link.remove();
try {
  const r = await fetch('/no/such/file');
  out.fallback_type = r.headers.get('content-type');
  out.csp = r.headers.get('content-security-policy');
} catch (e) { out.fetch_error = String(e); }
const rejected = async (cmd, args) => { try { await c.invoke(cmd, args); return null; } catch (e) { return e; } };
const h = window.webkit.messageHandlers.corvale;
h.postMessage({ id: 1, cmd: 'take_join_link' });
h.postMessage('not json');
h.postMessage(JSON.stringify({ id: 1, cmd: 'take_join_link', args: {} }));
out.reply = await c.invoke('take_join_link', {});
out.watch = await c.invoke('watch_server', { queryAddr: '127.0.0.1:2303', gamePort: 2302, name: 'x', standing: 'full' });
out.unknown = await rejected('no_such_command', {});
out.bad_args = await rejected('watch_server', {});
out.too_large = await rejected('watch_server', { queryAddr: 'x'.repeat(1024 * 1024), gamePort: 1, name: 'x', standing: 'full' });
out.version = await c.invoke('shell.app_version', {});
out.refused_url = await rejected('shell.open_url', { url: 'file:///etc/passwd' });
return JSON.stringify(out);
)JS";

constexpr const char* wait_for_join = R"JS(
return JSON.stringify({ joined: await window.__corvaleSelfTest.joined });
)JS";

// "alert": the link comes from a click on an alert's notification; the alerts the page
// received are reported with it.
constexpr const char* wait_for_alert_join = R"JS(
const joined = await window.__corvaleSelfTest.joined;
return JSON.stringify({ joined, alerts: window.__corvaleSelfTest.alerts });
)JS";

// "join-server": joins the server CORVALE_SELF_TEST_SERVER names through the bridge, as the
// page's join flow does, and logs the reply or the error.
void join_server(MainWindow& window) {
  const char* server = std::getenv("CORVALE_SELF_TEST_SERVER");
  // The variable's value goes into the script as a JSON string literal, so it arrives as a string
  // whatever it holds; when the variable is unset it is the empty string.
  std::string body = "const server = " +
                     zora_veve::json::to_json(std::string(server ? server : "")) + ";\n" + R"JS(
const args = { queryAddr: server, gamePort: 2302, password: null, settings: { windowed: true } };
try { return JSON.stringify({ reply: await window.__corvale.invoke('join_server', args) }); }
catch (e) { return JSON.stringify({ error: e }); }
)JS";
  // window is captured by reference, so the MainWindow must outlive the call.
  call(window, body, [&window](const std::string& result) {
    ZV_LOG(info, target, "self-test join_server", field("result", result));
    quit(window);
  });
}

// Set on the first run, so later loads in the same process do not repeat the check.
bool started = false;

}  // namespace

void page_loaded(MainWindow& window) {
  const char* mode = std::getenv("CORVALE_SELF_TEST");
  if (!mode || started) return;
  started = true;
  call(window, check_page, [&window, m = std::string(mode)](const std::string& result) {
    ZV_LOG(info, target, "self-test page", field("result", result));
    // JSON.stringify writes no spaces, so this text appears exactly when the flag was not yet
    // stored. On the first run the flag is set and the shell restarts; after the restart the same
    // check finds true and falls through to quit.
    if (m == "restart" && result.find("\"restarted\":false") != std::string::npos) {
      return window.run_script(
          "localStorage.setItem('corvale-self-test-restart', '1');"
          "window.__corvale.invoke('shell.restart', {});");
    }
    if (m == "join-server") return join_server(window);
    // "page" and any unknown mode end here.
    if (m != "join" && m != "alert") return quit(window);
    call(window, m == "join" ? wait_for_join : wait_for_alert_join,
         [&window](const std::string& joined) {
      ZV_LOG(info, target, "self-test join", field("result", joined));
      quit(window);
    });
  });
}

// Does nothing unless CORVALE_SELF_TEST is set.
void add_start_script(WebKitUserContentManager* content, const gchar* const* allow_list) {
  if (!std::getenv("CORVALE_SELF_TEST")) return;
  // The script reads window.__corvale at document start, so it needs the bridge script added
  // before it; defineProperty with a frozen value leaves __corvaleSelfTest neither writable nor
  // replaceable by the page.
  static constexpr const char* script = R"JS((() => {
  const c = window.__corvale;
  const start = c.invoke('take_join_link', {});
  const joined = new Promise((resolve) => {
    const off = c.listen('join-link', async () => { off(); resolve(await c.invoke('take_join_link', {})); });
  });
  const alerts = [];
  c.listen('alert', (payload) => alerts.push(payload));
  Object.defineProperty(window, '__corvaleSelfTest', { value: Object.freeze({ start, joined, alerts }) });
})();)JS";
  // Injected into the top frame only, and only on pages matching allow_list.
  WebKitUserScript* s =
      webkit_user_script_new(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, s);
  // The content manager keeps its own reference, so the local one is dropped.
  webkit_user_script_unref(s);
}

}  // namespace corvale::platform::gtk::self_test
