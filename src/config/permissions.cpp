/*
 * Builds a fixed list of granted commands into a lookup table and answers permission questions
 * from it. A caller first asks check_command whether a command may run for a window and page, then
 * passes the decision to resolve_scope, which gathers the numbered scopes of the matching grants
 * and the plug-in's global scope. Path variables are expanded only in that second step, so the
 * table itself stays independent of the user's folders. The table is built on first use and not
 * changed afterwards; a command without an entry in it is refused.
 */
#include "config/permissions.h"

namespace zuv::config {

namespace {

// One row of the source list. A plug-in may have several rows: `fs` has two because mkdir carries
// scope 4 while open, write and write_file carry scope 3.
struct PluginCommands {
  const char* plugin;  // nullptr: the host's own commands
  std::vector<const char*> commands;
  // The default is one grant without a scope. An empty list would give the command an entry
  // without grants, and check_command would refuse it.
  std::vector<std::optional<int>> grants{std::nullopt};  // one grant per entry
};

// Every grant is for window `main` and for the application's own pages only.
const std::vector<PluginCommands>& granted_commands() {
  // Adding a command here is what makes it callable. A scope number used in a row needs its entry
  // in build_table, because resolve_scope skips numbers it cannot find.
  static const std::vector<PluginCommands> list = {
      {nullptr, {"app_ready", "list_printers", "open_pdf_window", "pdf_html", "print_html"}},
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "framework_version"}},
      {"dialog", {"save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"mkdir"}, {4}},
      {"fs", {"open", "write", "write_file"}, {3}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url"}, {std::nullopt, 1}},
      {"opener", {"open_path"}, {2}},
      {"opener", {"reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window-state", {"filename", "restore_state", "save_window_state"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
      // Protected per-user storage of this program (session tokens, station secret).
      {"secrets", {"get", "set", "delete"}},
  };
  return list;
}

ScopeEntry path(const char* p) { return {QStringLiteral("path"), QString::fromLatin1(p)}; }
ScopeEntry url(const char* u) { return {QStringLiteral("url"), QString::fromLatin1(u)}; }

// Flattens the rows into one entry per command, then fills in the scopes that the grants refer to
// by number.
PermissionTable build_table() {
  PermissionTable t;
  for (const PluginCommands& group : granted_commands()) {
    for (const char* cmd : group.commands) {
      // The key has to equal the command string the page sends: {"fs", {"mkdir"}} becomes
      // "plugin:fs|mkdir", while a host command such as "app_ready" is its own key.
      const QString key = group.plugin
                              ? QStringLiteral("plugin:%1|%2").arg(QLatin1String(group.plugin), QLatin1String(cmd))
                              : QString::fromLatin1(cmd);
      // operator[] creates the entry or extends an existing one, so grants add up if two rows name
      // the same command.
      auto& grants = t.allowed[key];
      for (const auto& scope : group.grants) {
        // The row for open_url lists nullopt and 1, so it gets two grants: one that merely allows
        // the command and one that also brings scope 1.
        grants.push_back(Grant{{QStringLiteral("main")}, true, scope});
      }
    }
  }
  t.command_scopes[1] = {{url("https://*"), url("mailto:*")}, {}};
  t.command_scopes[2] = {{path("$APPCACHE/**")}, {}};
  t.command_scopes[3] = {{path("$APPCACHE/**"), path("$DOWNLOAD/**"), path("$DOCUMENT/**"), path("$DESKTOP/**")}, {}};
  t.command_scopes[4] = {{path("$APPCACHE/**")}, {}};
  // Global scopes go by plug-in name and are added for any command of that plug-in, on top of the
  // numbered ones.
  t.global_scopes[QStringLiteral("opener")] = {{url("mailto:*"), url("tel:*"), url("http://*"), url("https://*")}, {}};
  t.app_manifest = {
      {QStringLiteral("allow-app-ready"), QStringLiteral("app_ready")},
      {QStringLiteral("allow-list-printers"), QStringLiteral("list_printers")},
      {QStringLiteral("allow-open-pdf-window"), QStringLiteral("open_pdf_window")},
      {QStringLiteral("allow-pdf-html"), QStringLiteral("pdf_html")},
      {QStringLiteral("allow-print-html"), QStringLiteral("print_html")},
  };
  return t;
}

// A variable stands only at the start of a pattern; an empty folder never expands (the entry
// is dropped instead of turning "$DESKTOP/**" into "/**").
std::optional<QString> expand(const QString& pattern, const PathVariables& vars) {
  static const std::pair<const char*, QString PathVariables::*> names[] = {
      {"$APPCACHE", &PathVariables::app_cache},
      {"$DOWNLOAD", &PathVariables::download},
      {"$DOCUMENT", &PathVariables::document},
      {"$DESKTOP", &PathVariables::desktop},
  };
  for (const auto& [name, member] : names) {
    const QLatin1String var(name);
    // The character after the name must be '/' or the end, so a pattern "$DOWNLOADS/x" is not
    // mistaken for "$DOWNLOAD" followed by "S/x".
    if (pattern.startsWith(var) && (pattern.size() == var.size() || pattern[var.size()] == QLatin1Char('/'))) {
      const QString& folder = vars.*member;
      if (folder.isEmpty()) return std::nullopt;
      return folder + pattern.mid(var.size());
    }
  }
  // URL patterns and text without a known variable pass through unchanged.
  return pattern;
}

void append_expanded(std::vector<ScopeEntry>& out, const std::vector<ScopeEntry>& in, const PathVariables& vars) {
  for (const auto& e : in) {
    if (auto p = expand(e.pattern, vars)) out.push_back({e.key, *p});
  }
}

}  // namespace

const PermissionTable& permission_table() {
  static const PermissionTable table = build_table();
  return table;
}

// The decision starts as a refusal and turns only when a grant fits both the page and the window
// label. The loop does not stop at the first match, because later grants may add scopes.
AclDecision check_command(const PermissionTable& table, const QString& command, const QString& window_label,
                          bool own_page) {
  AclDecision d;
  const auto it = table.allowed.constFind(command);
  if (it == table.allowed.constEnd()) return d;
  for (const Grant& g : *it) {
    if (g.local_only && !own_page) continue;
    bool label_ok = false;
    for (const QString& pattern : g.windows) {
      // Path mode is off, so '*' in a label pattern also matches '/'. A grant with no window
      // patterns matches no window.
      label_ok = label_ok || glob_match(pattern, window_label, false);
    }
    if (!label_ok) continue;
    d.allowed = true;
    if (g.scope) d.scopes.push_back(*g.scope);
  }
  return d;
}

ResolvedScope resolve_scope(const PermissionTable& table, const QString& plugin, const AclDecision& decision,
                            const PathVariables& vars) {
  ResolvedScope out;
  for (int n : decision.scopes) {
    const auto it = table.command_scopes.find(n);
    if (it == table.command_scopes.end()) continue;
    append_expanded(out.allow, it->second.allow, vars);
    append_expanded(out.deny, it->second.deny, vars);
  }
  const auto g = table.global_scopes.find(plugin);
  if (g != table.global_scopes.end()) {
    append_expanded(out.allow, g->second.allow, vars);
    append_expanded(out.deny, g->second.deny, vars);
  }
  return out;
}

// For "plugin:fs|write_file" the bar is at 9 and the prefix is 7 long, so the two characters from
// 7 on, "fs", are returned. A name with the prefix but no bar yields an empty string, just like a
// host command.
QString plugin_of(const QString& command) {
  static const QLatin1String prefix("plugin:");
  if (!command.startsWith(prefix)) return {};
  const qsizetype bar = command.indexOf(QLatin1Char('|'), prefix.size());
  if (bar < 0) return {};
  return command.mid(prefix.size(), bar - prefix.size());
}

}  // namespace zuv::config
