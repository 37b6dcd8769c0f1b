/*
 * Answers every request on the application's scheme for WebKitGTK: on_request hands addresses that
 * name a reply path to serve_reply, and anything else to serve_page_file over the asset table.
 * register_app_scheme allocates one Scheme on the heap, which WebKit deletes through the destroy
 * callback. The view is read through the stored slot at each request, so the slot may be filled
 * after registration. Every successful answer goes through respond, with status 200.
 */
#include "platform/linux/scheme_handler.hpp"

#include <libsoup/soup.h>

#include <string>

#include "dayz-core/support/log.hpp"
#include "platform/shell/bridge.hpp"
#include "platform/shell/csp.hpp"
#include "platform/shell/reply_store.hpp"
#include "platform/shell/serve.hpp"

namespace corvale::platform::gtk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// view points at the window's view slot rather than at a view, so serve_reply sees the current
// one, or null before it exists.
struct Scheme {
  const AppContext* ctx;
  ReplyTaker take_reply;
  WebKitWebView** view;
};

void respond(WebKitURISchemeRequest* request, std::string text, const std::string& media_type,
             const std::vector<std::pair<std::string, std::string>>& extra) {
  // The body is handed over to the stream and freed with it.
  auto* body = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // The memory stream holds its own reference to the bytes, so dropping this one does not free the
  // body.
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : extra) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A large reply, once, to the application's page that is showing in the window: for another
// view or page, a wrong token, or an address already fetched, nothing.
void serve_reply(const Scheme& scheme, WebKitURISchemeRequest* request, std::string_view uri) {
  WebKitWebView* view = *scheme.view;
  const gchar* page = view ? webkit_web_view_get_uri(view) : nullptr;
  std::optional<std::string> body;
  // All of these must hold before take_reply runs, so a refused request never uses up the waiting
  // reply; a request from another view, or while the view shows a page outside the app, is turned
  // away.
  if (view && webkit_uri_scheme_request_get_web_view(request) == view && page &&
      shell::is_app_uri(page) && scheme.take_reply) {
    body = scheme.take_reply(uri);
  }
  if (!body) {
    ZV_LOG(warn, "corvale::platform::shell", "request for a reply that is not waiting refused");
    return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
  }
  ZV_LOG(debug, "corvale::platform::shell", "large reply fetched by the page",
         zora_veve::log::field("bytes", body->size()));
  // A compressed reply starts with gzip's magic number, which no JSON text does.
  const std::string type = body->starts_with("\x1f\x8b") ? "application/gzip" : "application/json";
  // no-store keeps the one-time body out of any cache, so a second fetch of the same address must
  // go back to take_reply, which answers it only once.
  respond(request, std::move(*body), type,
          {{"Content-Type", type},
           {"Cache-Control", "no-store"},
           {"Content-Security-Policy", shell::policy_text(scheme.ctx->csp, {})}});
}

void on_request(WebKitURISchemeRequest* request, gpointer scheme_ptr) {
  const auto& scheme = *static_cast<const Scheme*>(scheme_ptr);
  const auto& ctx = *scheme.ctx;
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  // Only app-scheme addresses whose path is a reply path count as replies; any other request,
  // including one with a null address or path, falls through to the asset table with empty strings
  // in their place.
  if (uri && shell::is_app_uri(uri) && path && shell::ReplyStore::is_reply_path(path)) {
    return serve_reply(scheme, request, uri);
  }
  auto file = shell::serve_page_file(ctx.assets, ctx.csp, uri ? uri : "", path ? path : "");
  if (!file) {
    const auto& error = file.error();
    // A missing asset maps to NOT_FOUND; any other failure reaches WebKit as a generic failure
    // carrying its own message.
    if (error.not_found) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
    return finish_with_error(request, G_IO_ERROR_FAILED, error.message.c_str());
  }
  respond(request, std::move(file->body), file->media_type, file->headers);
}

}  // namespace

void register_app_scheme(WebKitWebContext* web, const AppContext& ctx, ReplyTaker take_reply,
                         WebKitWebView** view) {
  std::string scheme(shell::app_scheme);
  webkit_web_context_register_uri_scheme(
      web, scheme.c_str(), &on_request, new Scheme{&ctx, std::move(take_reply), view},
      [](gpointer p) { delete static_cast<Scheme*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace corvale::platform::gtk
