#include "core/logon_script.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "core/line_reader.h"
#include "core/line_roles.h"
#include "core/line_writer.h"

namespace morvane {

namespace {

// A template this large takes a while to copy and flush; the program gets
// that time for itself (System::WhileCopying).
constexpr std::uint64_t kLongTemplate = 8 << 20;

// Runs `copy` on a thread of its own while `system` does what it wants to
// meanwhile on this one, then waits for it and lets its exception through.
// Only `copy` touches the files and their reader and writer, until it ends.
void CopyBeside(System& system, const std::function<void()>& copy) {
  std::exception_ptr failure;
  std::thread copier;
  try {
    copier = std::thread([&] {
      try {
        copy();
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the copy runs here, and nothing beside it.
    copy();
    return;
  }
  system.WhileCopying();
  copier.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

Text LogonScriptPath(System& system) {
  return system.TempFolder() + system.PathDelimiters().front() + kLogonScriptName;
}

Text WriteLogonScript(System& system, const LauncherRecord& record) {
  const Text script_path = LogonScriptPath(system);
  // The template is opened first, so one that can't be opened leaves the
  // old script alone.
  std::unique_ptr<InputFile> template_file = system.OpenRead(record.scriptfile);
  const std::uint64_t template_size = template_file->SizeWhenOpened();
  std::unique_ptr<OutputFile> script_file = system.CreateReplacement(script_path);
  LineReader reader(*template_file);
  // Few large writes cost far less than many small ones when the template is
  // large; a short script still takes only the first, small buffer.
  LineWriter writer(*script_file, 64 * 1024, 1024 * 1024);
  Text line;
  for (std::size_t number = 1; number <= kRoleLines; ++number) {
    reader.ReadLine(line);
    writer.WriteLine(ScriptLine(number, line, record));
  }
  auto copy_the_rest = [&] {
    reader.CopyLines(writer);
    writer.Flush();
    template_file.reset();
    script_file->Commit();
  };
  if (template_size >= kLongTemplate) {
    CopyBeside(system, copy_the_rest);
  } else {
    copy_the_rest();
  }
  return script_path;
}

void RunStartAction(System& system, const LauncherRecord& record) {
  system.OpenDocument(WriteLogonScript(system, record));
}

}  // namespace morvane
