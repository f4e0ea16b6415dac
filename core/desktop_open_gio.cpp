// The logon script opened through GIO in the launcher's process: what the
// desktop's opener would do for it, less that opener's own start (see
// desktop_open.h and docs/performance.md).
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <string>

#include "core/desktop_open.h"

namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

bool NeedsTerminal(GAppInfo* app) {
  return G_IS_DESKTOP_APP_INFO(app) && g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(app), "Terminal");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool MorvaneOpenLogonScript(const char* path, const char* terminal) {
  Object<GFile> file(g_file_new_for_path(path));
  Object<GFileInfo> info(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
  if (type == nullptr || !g_content_type_equals(type, morvane::kLogonScriptType)) return false;
  Object<GAppInfo> app(g_app_info_get_default_for_type(type, FALSE));
  if (!app) return false;
  if (terminal != nullptr && NeedsTerminal(app.get())) {
    // The generic opener's rule: its terminal runs the entry's command line,
    // whose field codes GIO still fills in.
    const char* command = g_app_info_get_commandline(app.get());
    if (command == nullptr) return false;
    const std::string line = std::string(terminal) + " " + command;
    app.reset(g_app_info_create_from_commandline(line.c_str(), g_app_info_get_name(app.get()), G_APP_INFO_CREATE_NONE,
                                                 nullptr));
    if (!app) return false;
  }
  GList files = {file.get(), nullptr, nullptr};
  GError* error = nullptr;
  const bool started = g_app_info_launch(app.get(), &files, nullptr, &error);
  std::unique_ptr<GError, ErrorFree> owned(error);
  return started;
}
