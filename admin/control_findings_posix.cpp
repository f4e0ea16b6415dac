// Who besides root controls a deployment, on POSIX: the one rule of
// trusted_path_posix.h, applied to each file every user's launcher or the
// connect helper reads. Each row is one function of the table at the end.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/trusted/paths.h"
#include "core/trusted/settings_fields.h"
#include "core/trusted/site_table.h"
#include "core/trusted/trusted_file_posix.h"
#include "admin/control_findings.h"
#include "admin/installation.h"
#include "admin/trusted_path_posix.h"

namespace morvane::admin {

namespace {

struct Context {
  const SettingsFile& settings;
  const LauncherRecord& record;
  std::size_t fwsite_line;
  std::vector<Finding>& findings;
  std::set<Text> reported;  // a folder on the way to several files, once
};

// A finding for each component of `path` that `trust` doesn't cover. `what`
// names the file ("the settings file"), `stake` what its controller gets.
void ReportPath(Context& context, const Text& path, Trust trust, const Text& what, const Text& stake) {
  const WalkedPath walked = JudgePath(path, trust);
  for (const Untrusted& untrusted : walked.untrusted) {
    if (!context.reported.insert(untrusted.path).second) continue;
    const Text role =
        untrusted.path == walked.path ? "this is " + what : "this lies on the way to " + what + " " + walked.path;
    context.findings.push_back(
        {untrusted.path, 1, untrusted.why + "; " + role + ", so " + stake + "; " + untrusted.fix});
  }
}

void SettingsFileRow(Context& context) {
  ReportPath(context, context.settings.path, Trust{}, "the settings file",
             "whoever controls it can change every user's settings and passwords");
}

void TemplateRow(Context& context) {
  ReportPath(context, context.record.scriptfile, Trust{}, "the template",
             "whoever controls it can add a line that runs in every user's logon script");
}

// The connect helper's site table, read by the helper's own rules (it
// follows no link, and trusts root alone): whatever it refuses, it refuses
// every user for, in the words check shows.
void SiteTableRow(Context& context) {
  struct stat info;
  if (lstat(kSiteTable, &info) != 0) return;
  const Trust root_only{.root_only = true};
  const Text refuses = "the connect helper refuses every user: ";
  std::vector<Site> sites;
  try {
    sites = ParseSiteTable(ReadTrustedFile(kSiteTable, root_only, kMaxTableSize), kSiteTable);
  } catch (const SiteTableError& error) {
    context.findings.push_back({kSiteTable, error.Line(), refuses + error.Detail()});
    return;
  } catch (const Exception& error) {
    context.findings.push_back({kSiteTable, 1, refuses + error.Message()});
    return;
  }
  for (const Site& site : sites) {
    if (site.ca_file.empty()) continue;
    try {
      OpenTrustedFile(site.ca_file, root_only, CaFileSetting(site.name, kSiteTable));
    } catch (const Exception& error) {
      context.findings.push_back(
          {kSiteTable, site.line, "the connect helper refuses the site '" + site.name + "': " + error.Message()});
    }
  }
  // Only the installed launcher's users reach the helper with this FWsite; a
  // deployment elsewhere may be for other machines (a Windows one, say).
  const Text& fwsite = context.record.fwsite;
  if (context.settings.installed && !fwsite.empty() && FindSite(sites, fwsite) == nullptr) {
    const Text key(kFwsiteSetting.key);
    context.findings.push_back({context.settings.path, std::max<std::size_t>(context.fwsite_line, 1),
                                SiteMissing(fwsite, kSiteTable) + ", so the connect helper refuses every user; add a " +
                                    "line for it there (NAME https://HOST/ pin-sha256:PIN|-), or correct " + key});
  }
}

// The real folder of `path`, with "/" at its end; "" when there is none.
Text RealFolder(const Text& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return Text();
  Text folder = real;
  free(real);
  return folder.back() == '/' ? folder : folder + "/";
}

// A template outside the launcher's folder and the site's escapes what the
// administrator looks after: skript with "..", an absolute path or a link.
void TemplateOutsideRow(Context& context) {
  struct stat info;
  if (stat(context.record.scriptfile.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  char* real = realpath(context.record.scriptfile.c_str(), nullptr);
  if (real == nullptr) return;
  const Text target = real;
  free(real);
  std::vector<Text> homes = {RealFolder(ExtractFilePath(context.settings.launcher, "/"))};
  if (!context.settings.site_folder.empty()) homes.push_back(RealFolder(context.settings.site_folder));
  for (const Text& home : homes) {
    if (!home.empty() && target.compare(0, home.size(), home) == 0) return;
  }
  Text folders;
  for (const Text& home : homes) folders += (folders.empty() ? "" : " or ") + home;
  const Text skript_key(kScriptfileSetting.key);
  context.findings.push_back({target, 1,
                              skript_key + " in " + context.settings.path + " leads outside the deployment's folder " +
                                  folders + " to this template; keep the template there and name it in " + skript_key +
                                  " without \"..\" or a link that leads out"});
}

using Row = void (*)(Context&);
constexpr Row kRows[] = {SettingsFileRow, TemplateRow, SiteTableRow, TemplateOutsideRow};

}  // namespace

std::vector<Finding> ControlFindings(const SettingsFile& settings, const LauncherRecord& record,
                                     std::size_t fwsite_line) {
  std::vector<Finding> findings;
  Context context{settings, record, fwsite_line, findings, {}};
  for (Row row : kRows) row(context);
  return findings;
}

}  // namespace morvane::admin
