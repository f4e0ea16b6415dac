// The main window and error boxes on GTK 3, through its C API: the module the
// program loads when its window is first needed (see gtk_module.h). The only
// file of the program that includes a toolkit.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "launcher/gtk_module.h"
#include "launcher/window.h"

namespace morvane {

namespace {

// The window's geometry is fixed in pixels, so the button must fit 75 x 25
// with the desktop's font: the theme's padding is cut down to what leaves
// room for "Start VPN", and a caption that still doesn't fit is ellipsized
// rather than allowed to grow the button.
constexpr char kButtonCss[] = "button { padding: 1px 3px; min-height: 0; min-width: 0; }";

// How long a window closed during its first show waits to be drawn once.
constexpr guint kFlashTimeoutMs = 1000;

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

// `text` as GTK takes it: invalid UTF-8 (and zero bytes) each become U+FFFD.
std::unique_ptr<gchar, GFreeDeleter> ValidUtf8(const Text& text) {
  return std::unique_ptr<gchar, GFreeDeleter>(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

Text DescribeVariable(const char* name) {
  const char* value = std::getenv(name);
  return Text(name) + (value == nullptr ? " unset" : value[0] == '\0' ? " empty" : "=" + Text(value));
}

class GtkMainWindow final : public Window {
 public:
  ~GtkMainWindow() override {
    if (click_source_ != 0) g_source_remove(click_source_);
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void Create(WindowEvents& events) override {
    events_ = &events;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, kWindowCaption);
    // A tool window: small caption, only a Close button, fixed size.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_resizable(window, FALSE);
    g_signal_connect(window_, "realize", G_CALLBACK(OnRealize), nullptr);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect_after(window_, "draw", G_CALLBACK(OnDraw), this);

    GtkWidget* client = gtk_fixed_new();
    gtk_widget_set_size_request(client, kClientWidth, kClientHeight);
    gtk_container_add(GTK_CONTAINER(window_), client);

    GtkWidget* start = gtk_button_new_with_label(kStartCaption);
    gtk_widget_set_name(start, "start");
    gtk_widget_set_size_request(start, kStartWidth, kStartHeight);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(start));
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kButtonCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(start), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    g_signal_connect(start, "clicked", G_CALLBACK(OnClicked), this);
    gtk_fixed_put(GTK_FIXED(client), start, kStartLeft, kStartTop);
    gtk_widget_show_all(client);
  }

  void Show() override {
    if (!shown_) Centre();
    shown_ = true;
    gtk_widget_show(window_);
  }

  void RunLoop() override {
    if (!closed_) {
      in_loop_ = true;
      gtk_main();
      in_loop_ = false;
    } else {
      FlashOnce();
    }
    gtk_widget_destroy(window_);
    window_ = nullptr;
    gdk_display_flush(gdk_display_get_default());
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (in_loop_) {
      gtk_widget_hide(window_);
      gtk_main_quit();
    }
    events_->Closed();
  }

  void ErrorBox(const Text& text, const Text& title) override {
    auto valid_text = ValidUtf8(text);
    auto valid_title = ValidUtf8(title);
    // Modal to the main window, which is disabled meanwhile; "%s" so that the
    // message is never read as markup or a format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", valid_text.get());
    gtk_window_set_title(GTK_WINDOW(dialog), valid_title.get());
    // GTK 3's message dialogs show no icon by themselves.
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(icon);
    // Before the first show the main window is not on screen to centre on.
    gtk_window_set_position(GTK_WINDOW(dialog),
                            gtk_widget_get_mapped(window_) ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

 private:
  // The whole primary screen, without regard to panels, and the window's own
  // size: the frame a window manager adds is not known before the window is
  // mapped.
  void Centre() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle screen;
    gdk_monitor_get_geometry(monitor, &screen);
    GtkRequisition size;
    gtk_widget_get_preferred_size(window_, nullptr, &size);
    gtk_window_move(GTK_WINDOW(window_), screen.x + std::max(0, (screen.width - size.width) / 2),
                    screen.y + std::max(0, (screen.height - size.height) / 2));
  }

  // Lets a window that was closed before it came up be drawn once, so it is
  // on screen for a moment; gives up when nothing draws it.
  void FlashOnce() {
    bool timed_out = false;
    guint timeout = g_timeout_add(kFlashTimeoutMs, OnFlashTimeout, &timed_out);
    while (!drawn_ && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(timeout);
  }

  static gboolean OnFlashTimeout(gpointer timed_out) {
    *static_cast<bool*>(timed_out) = true;
    return G_SOURCE_REMOVE;
  }

  static void OnRealize(GtkWidget* widget, gpointer) {
    // Only what a tool window offers: no minimise, maximise or resize.
    GdkWindow* window = gtk_widget_get_window(widget);
    gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE));
  }

  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkMainWindow*>(self)->Close();
    return TRUE;
  }

  static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer self) {
    static_cast<GtkMainWindow*>(self)->drawn_ = true;
    return FALSE;
  }

  // The click's work waits until the click itself has been handled. Pressed
  // through the accessibility bus, a handler that runs an error box would
  // hold that bus until the box is closed, so a screen reader could neither
  // read the box nor press its button.
  static void OnClicked(GtkButton*, gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    if (window->click_source_ == 0) window->click_source_ = g_idle_add(OnClickedLater, self);
  }

  static gboolean OnClickedLater(gpointer self) {
    auto* window = static_cast<GtkMainWindow*>(self);
    window->click_source_ = 0;
    if (!window->closed_) window->events_->StartClicked();
    return G_SOURCE_REMOVE;
  }

  WindowEvents* events_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool shown_ = false;
  bool closed_ = false;
  bool in_loop_ = false;
  bool drawn_ = false;
  guint click_source_ = 0;
};

Window* OpenGtkWindow(Text& problem) {
  // No arguments: the program reads no command line, not even GTK's options.
  if (!gtk_init_check(nullptr, nullptr)) {
    problem = "cannot open a display (" + DescribeVariable("DISPLAY") + ", " + DescribeVariable("WAYLAND_DISPLAY") +
              ")";
    return nullptr;
  }
  // The button's caption needs the fonts, and Pango reads the font
  // configuration on a thread of its own from the moment its font map is
  // made. Made now, that reading runs while GTK loads its theme, instead of
  // after it, when the window is first laid out.
  pango_cairo_font_map_get_default();
  // GTK names the program after its file, and the accessibility bridge hands
  // that name on as UTF-8: a file name in another encoding would break it.
  const gchar* name = g_get_prgname();
  if (name != nullptr && !g_utf8_validate(name, -1, nullptr)) g_set_prgname(ValidUtf8(name).get());
  return new GtkMainWindow();
}

}  // namespace

}  // namespace morvane

extern "C" [[gnu::visibility("default")]] morvane::Window* MorvaneOpenGtkWindow(morvane::Text& problem) {
  static_assert(std::is_same_v<decltype(&MorvaneOpenGtkWindow), morvane::OpenGtkWindowFunction>);
  return morvane::OpenGtkWindow(problem);
}
