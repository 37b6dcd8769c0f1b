// Build tool: writes the application icon as a PNG file for the desktop's icon theme.
//   corvale_write_icon OUT_PNG
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>

#include "config/app_config.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvale_write_icon OUT_PNG\n");
    return 2;
  }
  auto icon = corvale::config::default_icon();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               icon.width, icon.height, icon.width * 4, nullptr,
                                               nullptr);
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "write_icon: %s\n", error ? error->message : "cannot write the icon");
    return 1;
  }
  g_object_unref(pixbuf);
  return 0;
}
