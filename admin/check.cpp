/*
 * Runs the launcher's own parsing and formatting over a settings file and its template, and turns
 * what would go wrong into findings. CheckDeployment builds one SettingsView, which both passes
 * share: CheckSettingsFile looks at sections, required keys and stored passwords, then
 * CheckTemplate loads a record for a sample user and formats the template's lines with it. Both
 * append to the same vector, and the settings findings are sorted before the template pass adds
 * its own. SettingLine asks the same kind of view, so its line numbers agree with those in the
 * findings.
 */
#include "admin/check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "core/exceptions.h"
#include "core/line_reader.h"
#include "core/line_roles.h"
#include "core/logon_script.h"
#include "core/scramble.h"
#include "core/trusted/limits.h"
#include "core/trusted/paths.h"
#include "core/trusted/profile.h"
#include "core/trusted/profile_lines.h"
#include "core/trusted/settings_fields.h"
#include "admin/cmd_password_lines.h"
#include "admin/deployment.h"

namespace morvane::admin {

namespace {

// Lets the launcher's line reader run over bytes already read.
class MemoryInputFile : public InputFile {
 public:
  // Keeps only a view, so the bytes must outlive this object.
  explicit MemoryInputFile(std::string_view bytes) : rest_(bytes) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    // Hands out at most what is left: ten bytes read four at a time give 4, 4, 2 and then 0, which
    // marks the end.
    std::size_t n = std::min(size, rest_.size());
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
};

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte such as 0xE9 is negative and would pass for a control character
    // without the cast.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The settings file as the reader sees it: which lines count.
class SettingsView {
 public:
  explicit SettingsView(std::string_view bytes) : text_(bytes), shadowed_(ShadowedLines(text_.view())) {}

  std::string_view text() const { return text_.view(); }
  const std::vector<ShadowedLine>& shadowed() const { return shadowed_; }

  // The header of the section named `section` that counts (a line of no
  // bytes, numbered 0, for the section "" above the first header), or none.
  std::optional<ProfileLine> Section(std::string_view section) const {
    // Each query starts a cursor of its own at the top, so the queries can be made in any order.
    ProfileCursor cursor(text());
    ProfileLine header;
    if (!cursor.FindSection(section, &header)) return std::nullopt;
    return header;
  }

  // The entry lines of the section named `section` that counts.
  std::vector<ProfileLine> Entries(std::string_view section) const {
    std::vector<ProfileLine> entries;
    ProfileCursor cursor(text());
    if (!cursor.FindSection(section)) return entries;
    for (ProfileLine line; cursor.NextInSection(line);) {
      if (line.kind == ProfileLine::Kind::kEntry) entries.push_back(line);
    }
    return entries;
  }

  // The entry the reader takes for `key` in `section`, or none.
  std::optional<ProfileLine> Entry(std::string_view section, std::string_view key) const {
    ProfileCursor cursor(text());
    ProfileLine entry;
    // FindSection must run first, as it moves the cursor into the section that FindEntry then
    // searches.
    if (!cursor.FindSection(section) || !cursor.FindEntry(key, entry)) return std::nullopt;
    return entry;
  }

 private:
  // Must stay declared before shadowed_: members are initialised in this order, and shadowed_ is
  // computed from this one's view.
  ProfileText text_;
  std::vector<ShadowedLine> shadowed_;
};

// Whether the record's `field` shows in any of the template's `lines` as the
// script holds them; one taken only by "*" or cut to nothing by a precision
// doesn't.
bool ShowsField(const std::array<Text, kRoleLines>& lines, LauncherRecord record, Text LauncherRecord::*field) {
  // Formats each line twice with different bytes in the field; a difference means that the value
  // reaches the script. Both probes are one byte long, so a use of the length alone gives equal
  // results. ScriptLine may throw here, so callers must know that the lines format.
  for (std::size_t number = 1; number <= kRoleLines; ++number) {
    record.*field = "\x01";
    const Text one = ScriptLine(number, lines[number - 1], record);
    record.*field = "\x02";
    if (ScriptLine(number, lines[number - 1], record) != one) return true;
  }
  return false;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// substr stops at the end of the text, so input shorter than the mark just compares unequal.
bool StartsWithBom(std::string_view bytes) { return bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom; }

// How many lines the launcher's reader finds in `bytes`: only LF ends a line.
std::size_t CountTemplateLines(std::string_view bytes) {
  std::size_t count = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  // A last line without LF counts too: "a\nb" and "a\nb\n" both have two lines, and empty input
  // has none.
  if (!bytes.empty() && bytes.back() != '\n') ++count;
  return count;
}

ProfileLine FirstLine(std::string_view text) {
  ProfileLine line;
  ProfileCursor(text).Next(line);
  return line;
}

// Adds findings check by check, not by line; CheckDeployment puts them in order afterwards.
void CheckSettingsFile(std::string_view bytes, const SettingsView& view, const Text& path,
                       std::vector<Finding>& findings) {
  auto add = [&](std::size_t line, Text message) { findings.push_back({path, line, std::move(message)}); };

  // Editors that save UTF-8 "with signature" put a byte-order mark first,
  // and the reader takes it as part of line 1.
  if (StartsWithBom(bytes)) {
    const ProfileLine without = FirstLine(bytes.substr(kUtf8Bom.size()));
    if (FirstLine(bytes).kind != ProfileLine::Kind::kSection && without.kind == ProfileLine::Kind::kSection) {
      add(1, "the file starts with a UTF-8 byte-order mark, which hides the section [" + Text(without.name) +
                 "] on this line from the launcher; save the file without it");
    }
  }

  // Sections and entries the reader never gets to. The launcher asks for
  // no section without a name, so what shadows there is left alone.
  for (const ShadowedLine& shadowed : view.shadowed()) {
    const ProfileLine& line = shadowed.line;
    if (shadowed.section.empty()) continue;
    if (line.kind == ProfileLine::Kind::kSection) {
      add(line.number, "this [" + Text(line.name) + "] section is ignored: only the first one, in line " +
                           std::to_string(shadowed.counted_line) + ", counts");
    } else {
      add(line.number, "this entry for '" + Text(line.name) + "' is ignored: the one in line " +
                           std::to_string(shadowed.counted_line) + " counts");
    }
  }

  const Text options_name(kOptionsSection);
  const std::optional<ProfileLine> options = view.Section(kOptionsSection);
  if (!options) {
    std::size_t lines = 0;
    ProfileLine line;
    for (ProfileCursor all(view.text()); all.Next(line);) ++lines;
    add(std::max<std::size_t>(lines, 1), "no [" + options_name + "] section: " + Text(kFwsiteSetting.key) + " and " +
                                             Text(kScriptfileSetting.key) + " are missing");
  } else {
    for (const SettingsField* field : {&kFwsiteSetting, &kScriptfileSetting}) {
      const Text key(field->key);
      const std::optional<ProfileLine> entry = view.Entry(field->section, key);
      if (!entry) {
        // A missing entry has no line of its own, so the section's header stands for it.
        add(options->number, "[" + options_name + "] has no " + key + " entry");
      } else if (ProfileLookup(bytes, field->section, key).empty()) {
        add(entry->number, key + " is empty");
      }
    }
  }

  std::unordered_set<std::size_t> shadowed;
  for (const ShadowedLine& line : view.shadowed()) shadowed.insert(line.line.number);
  for (const ProfileLine& entry : view.Entries(kPasswordSetting.section)) {
    if (shadowed.count(entry.number) != 0) continue;  // reported above
    // The findings below give the user and at most the length; the password itself must never get
    // into a message.
    const Text password = UnscrambleText(ProfileEntryValue(entry));
    if (password.size() > kMaxPasswordBytes) {
      add(entry.number, "the password of '" + Text(entry.name) + "' is " + PasswordTooLong() +
                            " (" + std::to_string(password.size()) + " bytes), so the connect helpers refuse it; " +
                            "store a shorter one with 'morvane-admin set-password " + path + " " + Text(entry.name) +
                            "'");
    }
    // Such bytes hint at another key but don't prove it, so the message asks. A password that is
    // also too long gets both findings.
    if (HasControlCharacter(password)) {
      add(entry.number, "the password of '" + Text(entry.name) +
                            "' unscrambles to control characters: was it scrambled with another key than this "
                            "build's " +
                            KeyText() + "?");
    }
  }
}

// Each stage needs the one before: a template that can't be found, read or formatted ends the
// check early, with the findings made so far kept.
void CheckTemplate(System& real, const SettingsFile& settings, const Text& settings_bytes, const SettingsView& view,
                   std::vector<Finding>& findings) {
  const Text& settings_path = settings.path;
  const Text skript_key(kScriptfileSetting.key);
  const std::optional<ProfileLine> skript = view.Entry(kScriptfileSetting.section, skript_key);
  const LauncherRecord record = LoadRecord(real, settings, settings_bytes, "jdoe");
  // A missing or empty entry already has its finding from CheckSettingsFile. Past this line skript
  // holds a value, which the code below dereferences.
  if (!skript || ExtractFileName(record.scriptfile, real.PathDelimiters()).empty()) return;

  Text bytes;
  try {
    bytes = ReadLimited(real, record.scriptfile);
  } catch (const OddFile& odd) {
    // Points at the settings file, not the template, because the path that failed is named there.
    findings.push_back(
        {settings_path, skript->number, "the template " + record.scriptfile + " can't be read: " + odd.Message()});
    return;
  } catch (const Exception& error) {
    Text message = "the template " + record.scriptfile + " can't be opened: " + error.Message();
    // The value as written still shows a leading path delimiter, which decides whether the note
    // about relative paths is added below.
    const Text value = LookUpSetting(real, settings, settings_bytes, Text(kScriptfileSetting.section), skript_key);
    // The messages join folder and name without a separator, so they rely on this ending in a
    // delimiter.
    const Text folder = ExtractFilePath(settings.launcher, real.PathDelimiters());
    if (settings.installed) {
      // The package links only the sample's names into its launcher's folder.
      const Text name = ExtractFileName(record.scriptfile, real.PathDelimiters());
      message += "; the installed launcher " + settings.launcher + " takes " + skript_key + " from its own folder " +
                 folder + ", where the package links only morvane.ini and logon.tpl to " + settings.site_folder +
                 ": name the template logon.tpl (" + skript_key + "=logon.tpl), or link it there as root: ln -s " +
                 settings.site_folder + name + " " + folder + name;
    } else if (!value.empty() && real.PathDelimiters().find(value.front()) != std::string_view::npos) {
      message += " (" + skript_key + " is taken relative to the settings file's folder)";
    }
    findings.push_back({settings_path, skript->number, message});
    return;
  }
  // From here on the findings name the template and its own line numbers.
  auto add = [&](std::size_t line, Text message) { findings.push_back({record.scriptfile, line, std::move(message)}); };

  if (StartsWithBom(bytes)) {
    add(1,
        "the template starts with a UTF-8 byte-order mark, which the launcher copies into the logon script's "
        "first line; save the template without it");
  }
  const std::size_t count = CountTemplateLines(bytes);
  static_assert(kRoleLines == 4, "the message below counts the lines with roles in words");
  if (count < kRoleLines) {
    add(std::max<std::size_t>(count, 1),
        "the template has only " + std::to_string(count) +
            " line(s): lines 1 to 4 have fixed roles, and the launcher still writes four, the first missing one "
            "empty and any further one as a Ctrl-Z byte");
  }

  MemoryInputFile input(bytes);
  LineReader reader(input);
  std::array<Text, kRoleLines> lines;
  // Reads all the lines with roles even when the template is shorter, so the missing ones get the
  // content that the launcher's reader gives them.
  for (Text& line : lines) reader.ReadLine(line);

  // A missing site is reported with the settings; a sample one lets the template be checked all
  // the same.
  const Text site = record.fwsite.empty() ? Text("vpn.example.com") : record.fwsite;
  const LauncherRecord example{site, "jdoe", "secret", record.scriptfile};
  // The lines formatted, named as the findings name them.
  Text formatted_lines;
  std::size_t first_formatted = 0;
  bool formats = true;
  for (std::size_t number = 1; number <= kRoleLines; ++number) {
    if (LineArguments(number, example).empty()) continue;
    formatted_lines += (first_formatted == 0 ? "line " : " nor line ") + std::to_string(number);
    if (first_formatted == 0) first_formatted = number;
    try {
      // The text is thrown away; only whether formatting throws matters. The loop goes on after a
      // failure, so each failing line gets its own finding.
      ScriptLine(number, lines[number - 1], example);
    } catch (const Exception& error) {
      add(number, "line " + std::to_string(number) + " fails at run time with: " + error.Message());
      formats = false;
    }
  }
  // ShowsField formats the same lines without catching anything, so a template that fails must not
  // get that far.
  if (!formats) return;

  struct Argument {
    Text what;
    Text LauncherRecord::*field;
  };
  for (const Argument& argument : {Argument{"firewall site (" + Text(kFwsiteSetting.key) + ")", &LauncherRecord::fwsite},
                                   Argument{"user name", &LauncherRecord::username},
                                   Argument{"password", &LauncherRecord::password}}) {
    if (!ShowsField(lines, example, argument.field)) {
      // An argument that appears nowhere has no line, so the first line that takes arguments is
      // named.
      add(first_formatted, "unused argument: the " + argument.what + " is inserted in neither " + formatted_lines);
    }
  }
  // Windows is recognised by a backslash among the path delimiters of `real`, so the answer
  // follows the System passed in.
  for (Finding& finding : CheckCmdPasswordLines(
           {bytes, lines, record.scriptfile, site, real.PathDelimiters().find('\\') != std::string_view::npos},
           view.Entries(kPasswordSetting.section))) {
    findings.push_back(std::move(finding));
  }
}

}  // namespace

std::vector<Finding> CheckDeployment(System& real, const SettingsFile& settings, const Text& bytes) {
  const SettingsView view(bytes);
  std::vector<Finding> findings;
  CheckSettingsFile(bytes, view, settings.path, findings);
  // Sorting comes before CheckTemplate, whose line numbers belong mostly to another file. It is
  // stable, so findings for the same line stay in the order they were made.
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  CheckTemplate(real, settings, bytes, view, findings);
  return findings;
}

std::size_t SettingLine(std::string_view bytes, const SettingsField& field) {
  // Only the number is used afterwards: the temporary view is gone after this statement, and with
  // it any text the entry refers to.
  const std::optional<ProfileLine> entry = SettingsView(bytes).Entry(field.section, field.key);
  return entry ? entry->number : 0;
}

}  // namespace morvane::admin
