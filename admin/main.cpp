// morvane-admin: writes and checks a launcher deployment.
#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/scramble.h"
#include "core/trusted/limits.h"
#include "core/trusted/profile_lines.h"
#include "core/trusted/settings_fields.h"
#include "core/trusted/shown.h"
#include "admin/account_names.h"
#include "admin/check.h"
#include "admin/command_line.h"
#include "admin/console.h"
#include "admin/control_findings.h"
#include "admin/deployment.h"
#include "admin/profile_writer.h"
#include "admin/protection.h"
#include "admin/settings_file.h"
#include "admin/settings_store.h"
#include "admin/version.h"

namespace morvane::admin {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // findings, or the work could not be done
// Covers more than bad arguments: Main also returns it for UnreadableSettings, so a script running
// check can tell settings that couldn't be read (2) from findings (1).
constexpr int kExitUsage = 2;

// A raw string that Help prints byte for byte, so its indentation and line breaks are what the
// user sees. The text starts right after the parenthesis to avoid an empty first line. The command
// list in it is written by hand and has to follow kCommands.
constexpr std::string_view kMainUsage = R"(NAME
    morvane-admin - write and check a Morvane deployment

SYNOPSIS
    morvane-admin set-password [--force] [--allow-others] SETTINGS USER
    morvane-admin check SETTINGS
    morvane-admin render [--show-password] SETTINGS [USER]
    morvane-admin protect SETTINGS
    morvane-admin check-group
    morvane-admin help [COMMAND] | --help [COMMAND] | --version

DESCRIPTION
    A deployment is the launcher, its settings file (the launcher's name with
    the extension .ini) and the logon-script template the settings name, all
    in one folder. morvane-admin writes the users' scrambled passwords into
    the settings file, checks the deployment for mistakes the launcher would
    only show its users, and prints the logon script the launcher would write.

    Passwords are scrambled with the key this build was made with; see
    --version. The launcher and morvane-admin must be built with the same key.

COMMANDS
    set-password   store a user's password in the settings file
    check          report everything that would make the launcher fail
    render         print the logon script the launcher would write
    protect        let each user read only their own password
    check-group    tell whether the settings helper's group may be its own

    Run 'morvane-admin help COMMAND' (or 'morvane-admin COMMAND --help') for
    the details of each.

EXIT STATUS
    0 success, 1 findings or failure, 2 unusable arguments.

SEE ALSO
    The guides. On Linux, in /usr/share/doc/morvane/docs/: admin-linux.md,
    every step of a deployment; reference.md, the settings file, the
    template, every finding of check and every message, with its fix;
    security.md, what each mode protects and what it does not. On Windows,
    beside morvane-admin.exe: README.txt (the administrator's guide),
    reference.txt and security.txt.
)";

// The limits named in this page are plain text, not taken from kMaxPasswordBytes or
// kMaxSettingsBytes, so a change of either constant has to be repeated here.
constexpr std::string_view kSetPasswordUsage = R"(NAME
    morvane-admin set-password - store a user's password in the settings file

SYNOPSIS
    morvane-admin set-password [--force] [--allow-others] SETTINGS USER

DESCRIPTION
    Reads USER's password and writes it, scrambled with this build's key, as
    the entry USER of the section [user] in the settings file SETTINGS. The
    section, the entry and the file are created when missing. Nothing else in
    the file changes: other entries, comments and line ends stay byte for
    byte as they were, and so do its owner, group and mode, so a protected
    settings file stays protected.

    On a terminal the password is asked for twice, without echo. Otherwise
    the first line of standard input is the password, so a script can run
        printf '%s\n' "$PASSWORD" | morvane-admin set-password morvane.ini jdoe

    USER is the name the operating system reports for the user (on Windows
    the logon name, on Linux the account name); case does not matter to the
    launcher, but in the protected mode (Linux) the entry must be spelled as
    the account's name. On Linux a USER that is no account of this machine
    is stored with a warning, for deployments that serve other machines.
    On Windows a USER with a domain (CORP\jdoe, jdoe@corp.example.com) is
    refused, naming the bare logon name to use instead: that is the name
    Windows gives the launcher and the settings service. A USER that neither
    the computer nor its domain knows, or that names a group, is stored
    with a warning.

    A password longer than 1022 bytes, the most the VPN client takes, is
    refused. A SETTINGS file that exists, is not empty and has no [Options]
    section is refused: it is likely the template or another file. So is
    one that is no regular file or is larger than 1 MiB.

    On Linux the file is found one folder at a time, and refused, naming
    the owner and the fix, when an account other than root and the one
    running set-password owns or may write it or a folder on its way: that
    account could point it elsewhere, e.g. at a file that root's shell
    runs. A link is followed only through folders no such account controls.
    The file is written in the folder so found, and the message names the
    file written, the link's target. Runs on one file wait for each other
    (and for protect) up to 10 seconds, then name the process in the way.

OPTIONS
    -f, --force    store the password in a file without [Options] too
    --allow-others write a file that other accounts control all the same;
                   still no link through their folders is followed, and no
                   missing or empty file is made there
    -h, --help     show this text and exit

EXIT STATUS
    0 the password is stored; 1 it could not be read or stored (the file is
    then unchanged); 2 unusable arguments.
)";

constexpr std::string_view kCheckUsage = R"(NAME
    morvane-admin check - find the mistakes in a deployment

SYNOPSIS
    morvane-admin check SETTINGS

DESCRIPTION
    Reads the settings file SETTINGS and the template it names, as the
    launcher that reads SETTINGS would, and reports each finding as
    FILE:LINE: MESSAGE. That launcher is the one beside SETTINGS, or on Linux
    the installed launcher when SETTINGS is where its settings link leads
    (/etc/morvane/morvane.ini): its template is then looked for in the
    launcher's own folder, and a first line says where. Findings:
      - the template can't be found or opened (with the launcher's message);
      - FWsite or skript is missing or empty;
      - a format directive in line 2 or 4 of the template would fail at run
        time, with the exact message the user would see;
      - an unused argument: the firewall site, the user name or the password
        is inserted in neither line 2 nor line 4;
      - a user's password unscrambles to control characters, a sign that it
        was scrambled with another key, or is longer than the 1022 bytes the
        VPN client takes;
      - the template has fewer than four lines;
      - a section or entry that the launcher ignores, because an earlier one
        of the same name counts;
      - a UTF-8 byte-order mark that hides the settings file's first section,
        or that the launcher would copy into the logon script;
      - on Linux: a copy of the settings file that a killed set-password
        left beside it;
      - on Linux: the settings file, the template, or a folder on the way to
        either, that an account other than root (and the one running check)
        owns or may write, or the folder holding either when all accounts
        may add files to it, sticky or not; a skript that leads outside the
        deployment's folder;
      - on Linux, where the connect helper's site table exists: each reason
        the helper would refuse every user, in its words: the table, or a
        folder above it, a link or not root's alone; a line it can't read;
        a site's cafile in a folder another account controls, or missing;
        the installed launcher's FWsite missing from the table;
      - a settings file or template that is no regular file or is larger
        than 1 MiB (named, not read: each file is read once, at most 1 MiB,
        whatever it does meanwhile);
      - on Linux, where the protected mode is installed: every user can read
        the settings file (and so every password), or neither the users nor
        the settings helper can; ACL entries on the file, or a default ACL on
        its folder, that let others read it; the helper's group is an
        account's primary group, has members or is no system group;
      - on Windows, for the settings file beside the settings service: an
        owner other than SYSTEM, Administrators or TrustedInstaller; an entry
        that lets another account read or change it, its permissions or its
        owner, or grants it generic rights (conditional entries included;
        the service may read it); or the service is not running; a settings
        file only administrators can read without a service that answers
        from it;
      - on Windows: a [user] entry whose name holds a domain (CORP\jdoe,
        jdoe@corp.example.com), which no launcher looks up.

OPTIONS
    -h, --help     show this text and exit

EXIT STATUS
    0 no findings; 1 findings; 2 unusable arguments, or SETTINGS can't be read.
)";

// A password that is missing, or that the helper won't give for another user, doesn't count as a
// launcher failure: Render warns on standard error, still prints the script and returns 0.
constexpr std::string_view kRenderUsage = R"(NAME
    morvane-admin render - print the logon script the launcher would write

SYNOPSIS
    morvane-admin render [--show-password] SETTINGS [USER]

DESCRIPTION
    Writes to standard output the logon script that the launcher reading the
    settings file SETTINGS (as check finds it), started by USER (by default
    the user running morvane-admin), would write: lines ending with CR LF,
    line 2 and line 4 of the template formatted. Each byte of the password is shown
    as "*" unless --show-password is given. On a terminal each line is
    shown with every byte that is no printable character as \xNN, so a
    template's escape sequences can't drive it; redirected, the output is
    the script's exact bytes.

    When the launcher would fail, its message goes to standard error. In the
    protected mode (Linux) a user who is not root sees their own entry only.

OPTIONS
    --show-password
                   show the password in clear
    -h, --help     show this text and exit

EXIT STATUS
    0 the script was printed; 1 the launcher would fail; 2 unusable arguments.
)";

constexpr std::string_view kProtectUsage = R"(NAME
    morvane-admin protect - let each user read only their own password

SYNOPSIS
    morvane-admin protect SETTINGS

DESCRIPTION
    Switches the installed launcher's settings file to the protected mode:
    it then belongs to root and the system group of the settings helper,
    with mode 0640, so no user can read it, and each user's launcher gets
    that user's own password, FWsite and skript from the helper. set-password
    keeps the file so. Undo it with chmod 0644.

    SETTINGS must be the settings file the helper reads (links to it, such as
    the launcher's own morvane.ini, are followed); it and every folder on its
    way must be root's and writable by root alone (check names what is not);
    and the helper must be installed setgid to its group, as the package
    installs it. A set-password under way is waited for, up to 10 seconds. Only root can protect a file.

    On Windows, SETTINGS must be the morvane.ini beside the settings service
    morvane-settings, which the package built with build-msi.sh --protected
    installs; Administrators become its owner, and its permissions SYSTEM
    and Administrators full control, the service (Local Service) read,
    nothing inherited; each user's launcher then asks the service. Only an
    administrator can protect a file.

OPTIONS
    -h, --help     show this text and exit

EXIT STATUS
    0 the file is protected; 1 it could not be (it is then unchanged);
    2 unusable arguments.
)";

constexpr std::string_view kCheckGroupUsage = R"(NAME
    morvane-admin check-group - may a group be the settings helper's?

SYNOPSIS
    morvane-admin check-group

DESCRIPTION
    On Linux the settings helper is setgid to a group of its own, so every
    account in that group would read every user's password. A group may be
    the helper's only when it is a system group (its id at most SYS_GID_MAX
    in /etc/login.defs, else below GID_MIN, else at most 999), has no
    members and is no account's primary group. protect and check hold the
    helper's group to this rule; check-group holds a group of the helper's
    name to it before the package uses a group it did not make, and says
    why and how to mend it when the group fails. It prints nothing when
    the group passes or there is no such group (the package then makes
    one).

    On Windows, where the settings service answers each user, there is no
    such group, and check-group fails.

OPTIONS
    -h, --help     show this text and exit

EXIT STATUS
    0 the group may be the helper's, or there is none; 1 it may not, or
    this is Windows; 2 unusable arguments.
)";

// The flags of all commands share this struct. Main offers the parser only those the chosen
// command takes, so the others keep their false and a command need not look at them.
struct Options {
  bool help = false;
  bool show_password = false;  // render only
  bool force = false;          // set-password only
  bool allow_others = false;   // set-password only
};

// A command's row. `run` gets the operands left after the flags are parsed, checks their number
// itself and returns the exit status; it reports failure by throwing, which Main turns into a
// message and a status.
struct Command {
  std::string_view name;
  std::string_view usage;
  int (*run)(std::span<const Text> operands, const Options& options);
};

// Written by length, because a string_view need not end in a zero byte and a script may hold one
// in its middle.
void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// `script`'s lines, each shown, with its CR LF as a line end.
Text ShownLines(std::string_view script) {
  Text shown;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    // The test for npos is needed: npos + 1 wraps to 0, so substr would return the same text again
    // and the loop would never end.
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
    // One CR at most is taken as part of the line end; a CR elsewhere in the line stays in it and
    // goes through Shown.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The line feed is added outside Shown so that it remains a real line end. A last line without
    // one gets it too: "a\r\nb" comes out as "a\nb\n".
    shown += Shown(line) + "\n";
  }
  return shown;
}

// Messages name files, entries and processes another account may have named:
// shown, never replayed on root's terminal.
void Complain(std::string_view command, std::string_view message) {
  // The command's name is one from kCommands or empty, so it needs no Shown. When it is empty its
  // colon goes too, which gives "morvane-admin: a command is needed".
  std::cerr << "morvane-admin: " << command << (command.empty() ? "" : ": ") << Shown(message) << "\n";
}

// The password, from the terminal (asked twice) or from standard input; at
// most what the VPN client takes.
Text ReadPassword(const Text& user) {
  Text password;
  if (!StdinIsTerminal()) {
    // getline succeeds on a last line that lacks its line feed, so `printf secret` works as input.
    // It fails only when there was nothing to read. An empty first line gets through here and is
    // refused by SetPassword.
    if (!std::getline(std::cin, password) && password.empty()) throw Exception("no password on standard input");
    // Input with CR LF line ends leaves the CR on the line, where it would be stored as the
    // password's last byte.
    if (!password.empty() && password.back() == '\r') password.pop_back();
  } else {
    password = ReadHiddenLine("New password for " + user + ": ");
    Text second = ReadHiddenLine("Retype the password: ");
    // Asked twice because the typing can't be seen: a slip in one of the two shows up here, before
    // anything is stored.
    if (password != second) throw Exception("the passwords don't match; nothing was changed");
  }
  // Holds for both sources. The size is in bytes, not characters, so an "é" in UTF-8 counts as
  // two; a password of exactly kMaxPasswordBytes is accepted.
  if (password.size() > kMaxPasswordBytes) {
    WipeText(password);
    throw Exception("the password is " + PasswordTooLong() + "; nothing was changed");
  }
  return password;
}

// Whether the settings-file bytes have the section [Options] that every
// launcher's settings file needs: a file without it is likely the template.
bool HasOptionsSection(std::string_view bytes) {
  // A named variable, because the cursor works on a view of it: the ProfileText has to last until
  // FindSection has returned.
  const ProfileText text(bytes);
  return ProfileCursor(text.view()).FindSection(kOptionsSection);
}

// The order matters: the user name, the state of the file and its [Options] section are all judged
// before the password is asked for, so nobody types one for a run that is already bound to fail.
// Each refusal is a throw, and Main picks the exit status by its type.
int SetPassword(std::span<const Text> operands, const Options& options) {
  if (operands.size() != 2)
    throw UsageError(operands.size() < 2 ? "SETTINGS and USER are needed" : "too many arguments");
  std::unique_ptr<System> system = MakeNativeSystem(kAdminSettingsSource);
  const Text settings = FullSettingsPath(NativePath(*system, operands[0]));
  const Text& user = operands[1];
  try {
    CheckProfileName(user);
  } catch (const EProfileWrite& error) {
    // Turned into a UsageError so that a bad name ends with status 2 and the hint at --help, like
    // any other unusable argument; as a plain Exception it would end with status 1.
    throw UsageError("unusable user name: " + error.Message());
  }
  const AccountNameVerdict name = JudgeAccountName(user);
  if (name.refused) throw UsageError("unusable user name: " + name.message);
  const SettingsFile file = ExamineSettingsFile(settings);
  // Tested before `unreadable`, so that a protected file brings the advice to run as root and not
  // just the cause of a failed read.
  if (file.helper_answers) {
    throw Exception("can't change " + settings +
                    ": it is protected, and only root may read or write it; run this "
                    "as root");
  }
  // A missing file is let through, because set-password may create it; any other reason for not
  // reading the file ends the run here.
  if (file.unreadable && !file.missing) {
    throw Exception("can't read " + settings + ": " + *file.unreadable + "; nothing was changed");
  }
  const std::unique_ptr<SettingsStore> store = OpenSettingsStore(settings, {options.allow_others});
  // From here on messages name this path and not `settings`: the two differ when a link was
  // followed, and the user should learn which file is meant. It is a reference into the store,
  // which therefore has to outlive it.
  const Text& target = store->target();
  // One rule used twice: on the bytes the store holds before the password is asked for, and again
  // as an argument to Store. A missing file, an empty one and one with [Options] pass; other
  // contents need --force. It captures `options` and `target` by reference, so it must not outlive
  // this function.
  auto accept = [&](const std::optional<Text>& bytes) {
    if (!options.force && bytes && !bytes->empty() && !HasOptionsSection(*bytes)) {
      throw Exception(target + " has no [" + Text(kOptionsSection) +
                      "] section, so it is no launcher's settings file (the template?); "
                      "nothing was changed. Name the settings file, or give --force to add the password to this "
                      "file all the same");
    }
  };
  accept(store->bytes());
  // A name that draws a message without being refused is only a warning. It comes before the
  // prompt, while the user can still break off.
  if (!name.message.empty()) Complain("set-password", name.message);
  const Text password = ReadPassword(user);
  // Catches the empty line that ReadPassword lets through, from the terminal as well as from
  // standard input.
  if (password.empty()) throw Exception("the password is empty; nothing was changed");
  try {
    store->Store(Text(kPasswordSetting.section), user, UnscrambleText(password), accept);
  } catch (const EProfileWrite& error) {
    throw Exception("can't store the password in " + target + ": " + error.Message());
  }
  // Only where standard input is a terminal: a script that pipes the password in gets no output
  // for success and goes by the exit status.
  if (StdinIsTerminal()) std::cerr << "Stored the password of " << user << " in " << target << ".\n";
  return kExitOk;
}

// The settings file at `path` for the tool's own work, examined; throws
// UnreadableSettings, naming the file and the cause, when it can't be read.
SettingsFile ReadableSettingsFile(const System& system, const Text& operand, std::string_view command) {
  SettingsFile file = ExamineSettingsFile(FullSettingsPath(NativePath(system, operand)));
  // The helper's case comes first for its clearer advice; `command` is put in the message so that
  // the user can repeat it as root.
  if (file.helper_answers) {
    throw UnreadableSettings("can't read " + file.path +
                             ": it is protected, so only root (and, for each user's own entry, "
                             "the settings helper) can read it; run '" +
                             Text(command) + "' as root");
  }
  // Unlike SetPassword, this makes no exception for a missing file, since a command that only
  // reads has nothing to create.
  if (file.unreadable) {
    throw UnreadableSettings("can't read the settings file " + file.path + ": " + *file.unreadable);
  }
  return file;
}

int Check(std::span<const Text> operands, const Options&) {
  if (operands.size() != 1) throw UsageError(operands.empty() ? "SETTINGS is needed" : "too many arguments");
  std::unique_ptr<System> system = MakeNativeSystem(kAdminSettingsSource);
  const SettingsFile settings = ReadableSettingsFile(*system, operands[0], "morvane-admin check");
  // Read once: whatever the file does meanwhile, every finding is about
  // these bytes.
  Text bytes;
  std::vector<Finding> findings;
  try {
    // An Exception from either call becomes UnreadableSettings and so status 2. Passed on as it
    // is, it would end with status 1, which a script would take for findings.
    bytes = ReadSettingsOnce(*system, settings);
    findings = CheckDeployment(*system, settings, bytes);
  } catch (const Exception& error) {
    throw UnreadableSettings("can't read the settings file " + settings.path + ": " + error.Message());
  }
  // Loaded for an empty user name, because the code below needs only what is common to all users,
  // the template's path and FWsite. The record comes from the same bytes as the findings above.
  const LauncherRecord record = LoadRecord(*system, settings, bytes, "");
  // Said only for the installed launcher, whose template is looked for in its own folder and not
  // beside SETTINGS; without this line the template's place could surprise the reader.
  if (settings.installed) {
    std::cout << Shown(settings.path + ": read by the installed launcher " + settings.launcher +
                       ", which takes its template from " + record.scriptfile)
              << "\n";
  }
  // The line number is looked up in the bytes the record came from, so the two agree even if the
  // file has changed since. It is 0 when there is no FWsite, and the POSIX ControlFindings raises
  // that to 1 for its message.
  std::vector<Finding> first = ControlFindings(settings, record, SettingLine(bytes, kFwsiteSetting));
  for (Finding& finding : ProtectionFindings(settings.path)) first.push_back(std::move(finding));
  for (Finding& finding : AccountNameFindings(settings, bytes)) first.push_back(std::move(finding));
  // Put in front, so the output runs from who controls the files, through protection and account
  // names, to the mistakes CheckDeployment found in the contents.
  findings.insert(findings.begin(), first.begin(), first.end());
  for (const Finding& finding : findings) {
    // The whole line goes through Shown, path included, so a line feed inside a file's name can't
    // split one finding into two; the real line end is added outside.
    std::cout << Shown(finding.file + ":" + std::to_string(finding.line) + ": " + finding.message) << "\n";
  }
  if (findings.empty()) {
    std::cout << Shown(settings.path) << ": no findings\n";
    return kExitOk;
  }
  // The count goes to standard error, which leaves standard output to the findings and the
  // installed launcher's line.
  std::cerr << findings.size() << (findings.size() == 1 ? " finding\n" : " findings\n");
  return kExitFailed;
}

int Render(std::span<const Text> operands, const Options& options) {
  if (operands.empty() || operands.size() > 2) {
    throw UsageError(operands.empty() ? "SETTINGS is needed" : "too many arguments");
  }
  std::unique_ptr<System> system = MakeNativeSystem(kAdminSettingsSource);
  // Examined directly, not through ReadableSettingsFile, which would refuse two cases that render
  // handles: a protected file whose helper can answer for the user, and an unreadable one for
  // which the launcher's own message is still worth showing.
  const SettingsFile settings = ExamineSettingsFile(FullSettingsPath(NativePath(*system, operands[0])));
  const Text own_name = system->UserName();
  const Text user = operands.size() == 2 ? operands[1] : own_name;
  // Judged by path before anything is opened. ReadSettingsOnce judges the shape again when it
  // reads, since the file may have changed in between.
  if (std::optional<Text> problem = FileShapeProblem(settings.path)) {
    throw Exception("can't read the settings file " + settings.path + ": " + *problem);
  }
  // The file's bytes, read once; none where the helper answers for the
  // user, and none to read where the file can't be read.
  Text bytes;
  std::optional<std::string_view> source;
  // `source` has three states. Left without a value, it sends lookups to the real system and so to
  // the helper; an empty view makes the launcher's code run on no settings, to learn what it would
  // say; a view of `bytes` is the normal case.
  if (!settings.helper_answers) source = std::string_view();
  Text launcher_message;
  Text script;
  try {
    if (!settings.helper_answers && !settings.unreadable) {
      bytes = ReadSettingsOnce(*system, settings);
      // Only a view, so `bytes` is declared outside the try block: the password lookup after it
      // uses `source` again.
      source = bytes;
    }
    script = RenderLogonScript(*system, settings, source, user, options.show_password);
  } catch (const OddFile& odd) {
    // OddFile derives from Exception, so its handler has to stand first; otherwise the tool's own
    // refusal to read a file would be passed off as the launcher's message. The path tells the
    // settings file from the template.
    throw Exception("can't read the " + Text(odd.path() == settings.path ? "settings file " : "template ") +
                    odd.path() + ": " + odd.Message());
  } catch (const Exception& error) {
    launcher_message = error.Message();
  }
  // Left until after the rendering, so that the message can give both the cause and the words the
  // launcher's user would see. The part in parentheses is dropped when the rendering brought no
  // message.
  if (settings.unreadable) {
    throw Exception("can't read the settings file " + settings.path + ": " + *settings.unreadable +
                    (launcher_message.empty() ? "" : " (the launcher would stop with \"" + launcher_message + "\")"));
  }
  if (!launcher_message.empty()) {
    throw Exception("the launcher would stop with this message: " + launcher_message + " (run 'morvane-admin check " +
                    settings.path + "' to find the cause)");
  }
  // The names are compared byte for byte, so a USER that differs from the system's spelling only
  // in case counts as someone else here.
  if (settings.helper_answers && user != own_name) {
    Complain("render", "warning: " + settings.path + " is protected, and only your own entry can be read: " + user +
                           "'s password is left empty here; run render as root to see it");
  } else if (DeploymentSystem(*system, settings, source, user)
                 .ReadProfileString(settings.path, Text(kPasswordSetting.section), user)
                 .empty()) {
    // RenderLogonScript returns the script alone, so the entry is looked up once more, from the
    // same source. An empty entry and a missing one get the same warning.
    Complain("render", "warning: " + settings.path + " holds no password for '" + user +
                           "'; the launcher would insert an empty one");
  }
  // Needed before the first byte goes out: in Windows' text mode each line feed is written as CR
  // LF, so the script's CR LF would become CR CR LF.
  UseBinaryStdout();
  // On a terminal, each line as the script holds it, shown: a template
  // another account wrote must not drive root's terminal.
  Print(StdoutIsTerminal() ? ShownLines(script) : script);
  std::fflush(stdout);
  return kExitOk;
}

int CheckGroup(std::span<const Text> operands, const Options&) {
  if (!operands.empty()) throw UsageError("too many arguments");
  // An empty text means that the group passes or that there is none, and the command then ends
  // silently with 0. Any other text is thrown, so Main prints it and returns 1.
  if (const Text problem = ExistingGroupProblem(); !problem.empty()) throw Exception(problem);
  return kExitOk;
}

int Protect(std::span<const Text> operands, const Options&) {
  if (operands.size() != 1) throw UsageError(operands.empty() ? "SETTINGS is needed" : "too many arguments");
  // The System made here is a temporary that lasts to the end of this statement. That is long
  // enough, because NativePath returns a Text of its own.
  const Text settings = FullSettingsPath(NativePath(*MakeNativeSystem(kAdminSettingsSource), operands[0]));
  ProtectSettings(settings);
  std::cout << settings << ": protected; each user now reads only their own entry, through the settings "
            << kProtectedModeAnswerer << "\n";
  return kExitOk;
}

// Main finds the command to run here, and Help its page. A new command needs a row here, its flags
// added by name in Main, and its line in kMainUsage.
const Command kCommands[] = {
    {"set-password", kSetPasswordUsage, SetPassword},
    {"check", kCheckUsage, Check},
    {"render", kRenderUsage, Render},
    {"protect", kProtectUsage, Protect},
    {"check-group", kCheckGroupUsage, CheckGroup},
};

// The match is exact, case included. The result points into the static table and stays valid;
// nullptr means no such command, which is also the answer for "help", a word Main handles itself.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// "help [COMMAND]" and "--help [COMMAND]": the page of the command, or the
// tool's own.
void Help(std::span<const Text> operands) {
  if (operands.size() > 1) throw UsageError("help takes one command at most");
  if (operands.empty()) return Print(kMainUsage);
  const Command* command = FindCommand(operands[0]);
  // Both calls of Help in Main stand inside the try block that catches UsageError, so this ends as
  // a message and status 2.
  if (command == nullptr) throw UsageError("unknown command '" + operands[0] + "'");
  Print(command->usage);
}

// Takes one of two ways by the first word. A command's name leads to its own flags and its `run`;
// anything else must be help or an option of the tool itself. Either way the result is the
// process's exit status.
int Main(std::span<const Text> args) {
  // Comes before any output or prompt, because on Windows it may change the code pages in which
  // the console shows text and takes input.
  ShowAnsiTextOnConsole();
  if (args.empty()) {
    Complain("", "a command is needed");
    std::cerr << "Try 'morvane-admin --help' for more information.\n";
    return kExitUsage;
  }
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) {
    bool help = false;
    bool version = false;
    const Flag flags[] = {{"help", 'h', &help}, {"version", 'V', &version}};
    try {
      if (args[0] == "help") {
        // The words after "help" are not parsed for options: "help --version" looks for a command
        // of that name and fails.
        Help(args.subspan(1));
        return kExitOk;
      }
      // Turns away an empty argument, a lone "-" and any word that is no option, so a mistyped
      // command is named in the message. The size is tested first, so the index 0 is in range.
      if (args[0].size() < 2 || args[0][0] != '-') throw UsageError("unknown command '" + args[0] + "'");
      // Parsed from the first word on, because that word is itself the option: "--help check" sets
      // `help` and leaves "check" as the operand.
      std::vector<Text> operands = ParseArguments(args, flags);
      if (help) {
        Help(operands);
        return kExitOk;
      }
      // Help is dealt with by now, so an operand has no use: "--version check" is refused instead
      // of ignoring its second word.
      if (!operands.empty()) throw UsageError("unknown command '" + operands[0] + "'");
    } catch (const UsageError& error) {
      Complain("", error.Message());
      std::cerr << "Try 'morvane-admin --help' for more information.\n";
      return kExitUsage;
    }
    if (version) {
      std::cout << "morvane-admin " << kMorvaneVersion << " (scrambling key " << KeyText() << ")\n";
    }
    return kExitOk;
  }

  const std::string_view name = command->name;
  try {
    Options options;
    // Each flag holds a pointer into `options`, which is how parsing fills the struct, so
    // `options` must stay in place until ParseArguments is done. A 0 for the letter goes with a
    // flag that has only its long name.
    std::vector<Flag> flags = {{"help", 'h', &options.help}};
    if (name == "render") flags.push_back({"show-password", 0, &options.show_password});
    if (name == "set-password") {
      flags.push_back({"force", 'f', &options.force});
      flags.push_back({"allow-others", 0, &options.allow_others});
    }
    std::vector<Text> operands = ParseArguments(args.subspan(1), flags);
    // Looked at before `run`, which counts the operands, so "check --help" shows its page without
    // a SETTINGS.
    if (options.help) {
      Print(command->usage);
      return kExitOk;
    }
    return command->run(operands, options);
  } catch (const UsageError& error) {
    Complain(name, error.Message());
    std::cerr << "Try 'morvane-admin " << name << " --help' for more information.\n";
    return kExitUsage;
  } catch (const UnreadableSettings& error) {
    // Status 2 as for a usage error, but without the hint at --help: the arguments were well
    // formed, and the message already names the file and the cause.
    Complain(name, error.Message());
    return kExitUsage;
  } catch (const Exception& error) {
    // The general handler stands last, since handlers are tried in order; before the two above it
    // could take their exceptions and turn their 2 into 1.
    Complain(name, error.Message());
    return kExitFailed;
  }
}

}  // namespace
}  // namespace morvane::admin

int main(int argc, char** argv) {
  // Skips the program's name, but only when there is one: argc may be 0, and argv + 1 would then
  // lie past the end of the range.
  std::vector<morvane::Text> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    return morvane::admin::Main(args);
  } catch (const std::exception& error) {
    // Takes what Main lets through, such as std::bad_alloc, so that the tool ends with a message
    // and status 1 instead of std::terminate.
    std::cerr << "morvane-admin: " << error.what() << "\n";
    return 1;
  }
}
