#include "platform/shell/tray/tray.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>
// For the class layout only: the library itself is loaded at run time.
#include <libayatana-appindicator/app-indicator.h>

#include "platform/shell/app/app_core.hpp"
#include "platform/shell/tray/tray_icon_file.hpp"

namespace corv::shell {

namespace {

// The AppIndicator calls we use, resolved from whichever library name loads first.
struct AppIndicatorApi {
  using GetType = GType (*)();
  using SetStatus = void (*)(GObject*, int status);
  using SetMenu = void (*)(GObject*, GtkMenu*);
  using SetIconFull = void (*)(GObject*, const char* icon_name, const char* icon_desc);
  GetType get_type = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetIconFull set_icon_full = nullptr;
};
constexpr const char* kCategoryApplicationStatus = "ApplicationStatus";
constexpr int kStatusActive = APP_INDICATOR_STATUS_ACTIVE;

const AppIndicatorApi& load_app_indicator() {
  static const AppIndicatorApi api = [] {
    std::string errors;
    for (const char* name : kAppIndicatorLibraries) {
      void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
      if (!library) {
        const char* error = dlerror();
        errors += "\n";
        errors += error ? error : name;
        continue;
      }
      AppIndicatorApi loaded;
      loaded.get_type =
          reinterpret_cast<AppIndicatorApi::GetType>(dlsym(library, "app_indicator_get_type"));
      loaded.set_status =
          reinterpret_cast<AppIndicatorApi::SetStatus>(dlsym(library, "app_indicator_set_status"));
      loaded.set_menu =
          reinterpret_cast<AppIndicatorApi::SetMenu>(dlsym(library, "app_indicator_set_menu"));
      loaded.set_icon_full = reinterpret_cast<AppIndicatorApi::SetIconFull>(
          dlsym(library, "app_indicator_set_icon_full"));
      if (loaded.get_type && loaded.set_status && loaded.set_menu && loaded.set_icon_full) {
        return loaded;
      }
      errors += "\n";
      errors += name;
      errors += ": missing AppIndicator symbols";
      dlclose(library);
    }
    startup_stop("Failed to load ayatana-appindicator3 or appindicator3 dynamic library" + errors);
  }();
  return api;
}

// Without a tray host on the bus the indicator class falls back, after a moment, to an X11
// GtkStatusIcon: useless on Wayland (GTK criticals there) and, with many starts at once, a
// crash in its icon-theme search-path code. Our indicator class has no fallback, so the
// library keeps waiting for a tray host and registers with the first that appears.
void drop_fallback(gpointer klass, gpointer) {
  auto* indicator_class = static_cast<AppIndicatorClass*>(klass);
  indicator_class->fallback = nullptr;
  indicator_class->unfallback = nullptr;
}

GType indicator_type(const AppIndicatorApi& api) {
  static const GType type = [&api] {
    GTypeQuery parent;
    g_type_query(api.get_type(), &parent);
    if (parent.class_size < sizeof(AppIndicatorClass)) return G_TYPE_INVALID;
    return g_type_register_static_simple(parent.type, "CorvantileTrayIndicator", parent.class_size,
                                         drop_fallback, parent.instance_size, nullptr,
                                         GTypeFlags(0));
  }();
  return type;
}

struct MenuItemData {
  std::weak_ptr<AppCore> core;
  std::shared_ptr<MenuHandler> handler;
  std::string id;
};

void on_menu_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<MenuItemData*>(data);
  auto core = item->core.lock();
  if (core && *item->handler) (*item->handler)(ShellHandle(core), MenuSelection{item->id});
}

}  // namespace

ShellResult<MenuEntry> create_menu_entry(std::string id, std::string label, bool enabled,
                                         std::optional<std::string> accelerator) {
  if (id.empty()) return shell_error("a menu entry needs an identifier");
  return MenuEntry{std::move(id), std::move(label), enabled, std::move(accelerator)};
}

ShellResult<ShellMenu> create_menu(std::vector<MenuEntry> entries) {
  return ShellMenu{std::move(entries)};
}

ShellStatus ShellApp::create_tray(TraySpec tray_spec) const {
  const AppIndicatorApi& api = load_app_indicator();
  const RgbaImage& image = tray_spec.image;
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4) {
    return shell_error("tray image has no pixels");
  }
  std::string id = tray_spec.id.value_or(generated_tray_id());
  // Best effort: without a file of its own the tray is still registered, with no image.
  auto folder = write_tray_icon(context().settings.identifier, id, image);
  std::string icon_name = tray_icon_name(id);
  const char* theme_path = folder ? folder->c_str() : nullptr;

  auto handler = std::make_shared<MenuHandler>(std::move(tray_spec.on_menu_event));
  GtkWidget* menu = gtk_menu_new();
  for (const MenuEntry& entry : tray_spec.menu.entries) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    g_signal_connect_data(
        item, "activate", G_CALLBACK(on_menu_item_activate),
        new MenuItemData{core_, handler, entry.id},
        [](gpointer p, GClosure*) { delete static_cast<MenuItemData*>(p); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);

  GType type = indicator_type(api);
  if (type == G_TYPE_INVALID) return shell_error("the tray host library has an unknown layout");
  GObject* indicator = static_cast<GObject*>(
      g_object_new(type, "id", id.c_str(), "category", kCategoryApplicationStatus, "icon-name",
                   icon_name.c_str(), "icon-theme-path", theme_path, nullptr));
  // AppIndicator has no tooltip; the icon description is what hosts offer in its place.
  api.set_icon_full(indicator, icon_name.c_str(),
                    tray_spec.tooltip ? tray_spec.tooltip->c_str() : "");
  api.set_menu(indicator, GTK_MENU(menu));
  api.set_status(indicator, kStatusActive);
  core_->keep_tray(indicator);
  return Ok{};
}

}  // namespace corv::shell
