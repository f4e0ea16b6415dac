#include "core/logon_script.h"

#include "core/line_reader.h"
#include "core/line_roles.h"
#include "core/line_writer.h"

namespace morvane {

Text LogonScriptPath(System& system) {
  return system.TempFolder() + system.PathDelimiters().front() + kLogonScriptName;
}

Text WriteLogonScript(System& system, const LauncherRecord& record) {
  const Text script_path = LogonScriptPath(system);
  // The template is opened first, so one that can't be opened leaves the
  // old script alone.
  std::unique_ptr<InputFile> template_file = system.OpenRead(record.scriptfile);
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
  reader.CopyLines(writer);
  writer.Flush();
  template_file.reset();
  script_file->Commit();
  return script_path;
}

void RunStartAction(System& system, const LauncherRecord& record) {
  system.OpenDocument(WriteLogonScript(system, record));
}

}  // namespace morvane
