#include "core/logon_script.h"

#include <array>

#include "core/format.h"
#include "core/line_reader.h"
#include "core/line_writer.h"
#include "core/session.h"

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
  const CharFit fit = FitSystemText;
  const std::array<Text, 3> line2_args = {record.fwsite, record.username, record.password};
  const std::array<Text, 2> line4_args = {record.password, record.username};

  LineReader reader(*template_file);
  // Few large writes cost far less than many small ones when the template is
  // large; a short script still takes only the first, small buffer.
  LineWriter writer(*script_file, 64 * 1024, 1024 * 1024);
  Text line;
  reader.ReadLine(line);
  writer.WriteLine(line);
  reader.ReadLine(line);
  writer.WriteLine(Format(line, line2_args, fit));
  reader.ReadLine(line);
  writer.WriteLine(line);
  reader.ReadLine(line);
  writer.WriteLine(Format(line, line4_args, fit));
  reader.CopyLines(writer);
  writer.Flush();
  template_file.reset();
  script_file->Commit();
  return script_path;
}

void RunStartAction(System& system, const LauncherRecord& record) {
  ShellOpen(system, WriteLogonScript(system, record), Text());
}

}  // namespace morvane
