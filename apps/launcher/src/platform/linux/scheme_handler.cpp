#include "platform/linux/scheme_handler.hpp"

#include <libsoup/soup.h>

#include <string>

#include "platform/shell/bridge.hpp"
#include "platform/shell/serve.hpp"

namespace corvale::platform::gtk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer ctx_ptr) {
  const auto& ctx = *static_cast<const AppContext*>(ctx_ptr);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto file = shell::serve_page_file(ctx.assets, ctx.csp, uri ? uri : "", path ? path : "");
  if (!file) {
    const auto& error = file.error();
    if (error.not_found) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
    return finish_with_error(request, G_IO_ERROR_FAILED, error.message.c_str());
  }
  // The body is handed over to the stream and freed with it.
  auto* body = new std::string(std::move(file->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_content_type(response, file->media_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : file->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* web, const AppContext& ctx) {
  std::string scheme(shell::app_scheme);
  webkit_web_context_register_uri_scheme(web, scheme.c_str(), &on_request,
                                         const_cast<AppContext*>(&ctx), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace corvale::platform::gtk
