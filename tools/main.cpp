// morvane-admin: writes and checks a launcher deployment.
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/scramble.h"
#include "launcher/session.h"
#include "tools/command_line.h"
#include "tools/console.h"
#include "tools/deployment.h"
#include "tools/profile_writer.h"
#include "tools/protection.h"
#include "tools/settings_store.h"
#include "tools/version.h"

namespace morvane::admin {
namespace {

// Main turns every outcome into one of these three statuses. A command returns kExitOk or
// kExitFailed itself; a UsageError it throws becomes kExitUsage and another Exception becomes
// kExitFailed. The usage pages below promise the same numbers to scripts, so a change here must be
// made there too.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // findings, or the work could not be done
constexpr int kExitUsage = 2;

// Printed byte for byte: the text starts right after the opening parenthesis and brings its own
// last newline, since Print adds none. The command list is written by hand, so a new row in
// kCommands doesn't show up here by itself.
constexpr std::string_view kMainUsage = R"(NAME
    morvane-admin - write and check a Morvane deployment

SYNOPSIS
    morvane-admin set-password SETTINGS USER
    morvane-admin check SETTINGS
    morvane-admin render [--show-password] SETTINGS [USER]
    morvane-admin protect SETTINGS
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
    protect        let each user read only their own password (Linux)

    Run 'morvane-admin help COMMAND' (or 'morvane-admin COMMAND --help') for
    the details of each.

EXIT STATUS
    0 success, 1 findings or failure, 2 unusable arguments.
)";

// In a raw string the \n of the printf example stays a backslash and an n, as a shell user has to
// type it.
constexpr std::string_view kSetPasswordUsage = R"(NAME
    morvane-admin set-password - store a user's password in the settings file

SYNOPSIS
    morvane-admin set-password SETTINGS USER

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
    the logon name, on Linux the account name); case does not matter.

OPTIONS
    -h, --help     show this text and exit

EXIT STATUS
    0 the password is stored; 1 it could not be read or stored (the file is
    then unchanged); 2 unusable arguments.
)";

// Status 2 for an unreadable SETTINGS comes from Check, which turns the reading error into a
// UsageError; left as a plain Exception it would end in status 1.
constexpr std::string_view kCheckUsage = R"(NAME
    morvane-admin check - find the mistakes in a deployment

SYNOPSIS
    morvane-admin check SETTINGS

DESCRIPTION
    Reads the settings file SETTINGS and the template it names, as the
    launcher would from SETTINGS' folder, and reports each finding as
    FILE:LINE: MESSAGE:
      - the template can't be found or opened (with the launcher's message);
      - FWsite or skript is missing or empty;
      - a format directive in line 2 or 4 of the template would fail at run
        time, with the exact message the user would see;
      - an unused argument: the firewall site, the user name or the password
        is inserted in neither line 2 nor line 4;
      - a user's password unscrambles to control characters, a sign that it
        was scrambled with another key;
      - the template has fewer than four lines;
      - a section or entry that the launcher ignores, because an earlier one
        of the same name counts;
      - a UTF-8 byte-order mark that hides the settings file's first section,
        or that the launcher would copy into the logon script;
      - on Linux: a copy of the settings file that a killed set-password
        left beside it;
      - on Linux, where the protected mode is installed: every user can read
        the settings file (and so every password), or neither the users nor
        the settings helper can; ACL entries on the file, or a default ACL on
        its folder, that let others read it; the helper's group is an
        account's primary group, has members or is no system group.

OPTIONS
    -h, --help     show this text and exit

EXIT STATUS
    0 no findings; 1 findings; 2 unusable arguments, or SETTINGS can't be read.
)";

// A user without a stored password is no failure here: Render warns on standard error, still
// prints the script and returns 0.
constexpr std::string_view kRenderUsage = R"(NAME
    morvane-admin render - print the logon script the launcher would write

SYNOPSIS
    morvane-admin render [--show-password] SETTINGS [USER]

DESCRIPTION
    Writes to standard output the logon script that the launcher, started
    from the folder of the settings file SETTINGS by USER (by default the
    user running morvane-admin), would write: lines ending with CR LF, line 2
    and line 4 of the template formatted. Each byte of the password is shown
    as "*" unless --show-password is given.

    When the launcher would fail, its message goes to standard error.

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
    the launcher's own morvane.ini, are followed), the folder holding it must
    be writable by root alone, and the helper must be installed setgid to its
    group, as the package installs it. Only root can protect a file. Linux
    only: on Windows every user's launcher reads the file itself.

OPTIONS
    -h, --help     show this text and exit

EXIT STATUS
    0 the file is protected; 1 it could not be (it is then unchanged);
    2 unusable arguments.
)";

// One set of switches for all commands. Main fills it through pointers while parsing, and answers
// help itself before a command runs.
struct Options {
  bool help = false;
  bool show_password = false;  // render only
};

// The views point at string literals, which live as long as the program. A run function gets the
// operands without the command's name, checks their number itself, and reports trouble by
// throwing, so that Main can put the command's name before the message.
struct Command {
  std::string_view name;
  std::string_view usage;
  int (*run)(std::span<const Text> operands, const Options& options);
};

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// With an empty command the second separator is dropped: "morvane-admin: a command is needed", but
// "morvane-admin: check: too many arguments". Goes to standard error, so a script or findings on
// standard output stay unmixed.
void Complain(std::string_view command, std::string_view message) {
  std::cerr << "morvane-admin: " << command << (command.empty() ? "" : ": ") << message << "\n";
}

// The password, from the terminal (asked twice) or from standard input.
Text ReadPassword(const Text& user) {
  // Without a terminal there is no prompt and no second reading, so a script sends the password
  // once.
  if (!StdinIsTerminal()) {
    Text line;
    // A last line without a newline still counts: "abc" at the end of input is read as abc. Only
    // input with nothing in it throws here; a blank first line comes back empty and SetPassword
    // turns it down.
    if (!std::getline(std::cin, line) && line.empty()) throw Exception("no password on standard input");
    // Input with Windows line ends leaves a carriage return after getline: "abc\r\n" arrives as
    // "abc\r". Left in place it would become part of the password. Just one is removed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  Text first = ReadHiddenLine("New password for " + user + ": ");
  Text second = ReadHiddenLine("Retype the password: ");
  if (first != second) throw Exception("the passwords don't match; nothing was changed");
  return first;
}

// Checks everything that can be checked before the settings file is touched: first the operands,
// then the name, then the password. The same EProfileWrite means different things on the way: from
// the name check it is an unusable argument (status 2), from storing it is a failure (status 1).
int SetPassword(std::span<const Text> operands, const Options&) {
  if (operands.size() != 2)
    throw UsageError(operands.size() < 2 ? "SETTINGS and USER are needed" : "too many arguments");
  const Text& settings = operands[0];
  const Text& user = operands[1];
  try {
    // Done before the password is read, so nobody types one twice only to learn that the name
    // can't be used.
    CheckProfileName(user);
  } catch (const EProfileWrite& error) {
    throw UsageError("unusable user name: " + error.Message());
  }
  const Text password = ReadPassword(user);
  if (password.empty()) throw Exception("the password is empty; nothing was changed");
  try {
    // The temporary system that NativePath works with lives until the end of this whole statement,
    // so the reference to it stays valid during the call.
    StoreProfileString(FullSettingsPath(NativePath(*MakeNativeSystem(), settings)), "user", user,
                       UnscrambleText(password));
  } catch (const EProfileWrite& error) {
    throw Exception("this password can't be stored with this build's key: " + error.Message());
  }
  // Only for someone at a terminal; a script that pipes the password in gets no output on success,
  // just the status.
  if (StdinIsTerminal()) std::cerr << "Stored the password of " << user << " in " << settings << ".\n";
  return kExitOk;
}

// Collects the findings of the deployment and of its protection in one list, prints them, and lets
// the list's size decide the status: empty gives 0, anything else 1.
int Check(std::span<const Text> operands, const Options&) {
  if (operands.size() != 1) throw UsageError(operands.empty() ? "SETTINGS is needed" : "too many arguments");
  std::unique_ptr<System> system = MakeNativeSystem();
  const Text settings = FullSettingsPath(NativePath(*system, operands[0]));
  std::vector<Finding> findings;
  try {
    findings = CheckDeployment(*system, settings);
  } catch (const Exception& error) {
    // Rethrown as a UsageError to get status 2, which keeps "could not check" apart from "checked
    // and found something", status 1.
    throw UsageError("can't read " + settings + ": " + error.Message());
  }
  // Each finding goes to the very front, so protection findings come before the deployment's and
  // in reverse: A and B ahead of a deployment finding C print as B, A, C.
  for (Finding& finding : ProtectionFindings(settings)) findings.insert(findings.begin(), std::move(finding));
  for (const Finding& finding : findings) {
    std::cout << finding.file << ":" << finding.line << ": " << finding.message << "\n";
  }
  if (findings.empty()) {
    std::cout << settings << ": no findings\n";
    return kExitOk;
  }
  // The count goes to standard error, so standard output holds nothing but FILE:LINE: MESSAGE
  // lines when there are findings.
  std::cerr << findings.size() << (findings.size() == 1 ? " finding\n" : " findings\n");
  return kExitFailed;
}

int Render(std::span<const Text> operands, const Options& options) {
  if (operands.empty() || operands.size() > 2) {
    throw UsageError(operands.empty() ? "SETTINGS is needed" : "too many arguments");
  }
  std::unique_ptr<System> system = MakeNativeSystem();
  const Text settings = FullSettingsPath(NativePath(*system, operands[0]));
  const Text user = operands.size() == 2 ? operands[1] : CurrentUserName(*system);
  // A missing entry and an empty one look the same here, as both read as an empty string. It is a
  // warning, not an error, and rendering goes on.
  if (system->ReadProfileString(settings, "user", user).empty()) {
    Complain("render",
             "warning: " + settings + " holds no password for '" + user + "'; the launcher would insert an empty one");
  }
  // The whole script is made before a byte is printed, so an exception here leaves standard output
  // empty.
  const Text script = RenderLogonScript(*system, settings, user, options.show_password);
  // The script already ends its lines with CR LF. In text mode Windows would write each LF as CR
  // LF and so turn the ends into CR CR LF.
  UseBinaryStdout();
  Print(script);
  std::fflush(stdout);
  return kExitOk;
}

int Protect(std::span<const Text> operands, const Options&) {
  if (operands.size() != 1) throw UsageError(operands.empty() ? "SETTINGS is needed" : "too many arguments");
  const Text settings = FullSettingsPath(NativePath(*MakeNativeSystem(), operands[0]));
  // Failure is reported by an exception, so the line below is printed only after ProtectSettings
  // has returned.
  ProtectSettings(settings);
  std::cout << settings << ": protected; each user now reads only their own entry, through the settings helper\n";
  return kExitOk;
}

// The one place that makes a command known: Main and Help both look names up here. Main also
// compares the name "render" to offer --show-password, so renaming that row means changing Main as
// well.
const Command kCommands[] = {
    {"set-password", kSetPasswordUsage, SetPassword},
    {"check", kCheckUsage, Check},
    {"render", kRenderUsage, Render},
    {"protect", kProtectUsage, Protect},
};

// The name must match exactly, case included. The result points into kCommands and stays valid for
// the whole run; null means there is no such command.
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
  if (command == nullptr) throw UsageError("unknown command '" + operands[0] + "'");
  Print(command->usage);
}

// Has two paths. A first argument that names a command has the rest parsed for that command and is
// run; anything else must be help, an option of the tool itself, or a mistake.
int Main(std::span<const Text> args) {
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
        Help(args.subspan(1));
        return kExitOk;
      }
      // Sorts out plain words and a lone "-" before parsing, so they are reported as unknown
      // commands.
      if (args[0].size() < 2 || args[0][0] != '-') throw UsageError("unknown command '" + args[0] + "'");
      // Parses from args[0] on, unlike the call for a command below, because here the first
      // argument is itself an option.
      std::vector<Text> operands = ParseArguments(args, flags);
      if (help) {
        Help(operands);
        return kExitOk;
      }
      // Operands make sense only with --help: "--version foo" ends here, with foo named as the
      // unknown command. With both options given, help has already returned.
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
    std::vector<Flag> flags = {{"help", 'h', &options.help}};
    // Offered to render alone, so the other commands' option lists don't contain it.
    if (name == "render") flags.push_back({"show-password", 0, &options.show_password});
    std::vector<Text> operands = ParseArguments(args.subspan(1), flags);
    // Comes before run, so "check --help" shows the page although SETTINGS is absent.
    if (options.help) {
      Print(command->usage);
      return kExitOk;
    }
    return command->run(operands, options);
  } catch (const UsageError& error) {
    Complain(name, error.Message());
    std::cerr << "Try 'morvane-admin " << name << " --help' for more information.\n";
    return kExitUsage;
  } catch (const Exception& error) {
    Complain(name, error.Message());
    return kExitFailed;
  }
}

}  // namespace
}  // namespace morvane::admin

// Leaves out the program's name, and copes with an argc of 0, where the list is simply empty. Main
// and the commands see only spans over args, so it has to outlive the call. Exceptions that Main
// doesn't handle, such as std::bad_alloc, end here with the status of a failure.
int main(int argc, char** argv) {
  std::vector<morvane::Text> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    return morvane::admin::Main(args);
  } catch (const std::exception& error) {
    std::cerr << "morvane-admin: " << error.what() << "\n";
    return 1;
  }
}
