// Template bytes through the whole script writer, over the fake system with
// a read size taken from the input: the script must hold the template's
// lines, split here independently, each ending with CR LF, with the lines
// that take arguments (line_roles.h) formatted as the model says. Input: a byte choosing the read size, then
// the template.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/format_model.h"
#include "fuzz/fuzz_input.h"
#include "core/exceptions.h"
#include "core/line_roles.h"
#include "core/logon_script.h"
#include "tests/support/test_support.h"

namespace {

using morvane::Text;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "%s %s\n", what, detail.c_str());
  std::abort();
}

// The reads the script writer makes, worked out from the raw bytes: every
// LF ends a read; the read that meets the end returns what is left (maybe
// nothing), and every read after it returns Ctrl-Z. CRs never reach a line.
class ModelTemplate {
 public:
  explicit ModelTemplate(std::string_view bytes) {
    std::size_t start = 0;
    for (;;) {
      std::size_t lf = bytes.find('\n', start);
      pieces_.emplace_back(bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
  }

  Text Line(std::size_t index) const {
    if (index >= pieces_.size()) return Text(1, '\x1a');
    Text text;
    for (char c : pieces_[index]) {
      if (c != '\r') text += c;
    }
    return text;
  }

  // Whether the copy goes on after `lines_read` reads: bytes are left and
  // the next one is not Ctrl-Z.
  bool MoreAfter(std::size_t lines_read) const {
    if (lines_read >= pieces_.size()) return false;
    const bool last = lines_read + 1 == pieces_.size();
    if (last && pieces_[lines_read].empty()) return false;  // nothing after the final LF
    const char next = pieces_[lines_read].empty() ? '\n' : pieces_[lines_read].front();
    return next != '\x1a';
  }

 private:
  std::vector<std::string_view> pieces_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvane;
  fuzz::FuzzInput input(data, size);
  const std::uint8_t chunk = input.Byte();
  const Text template_bytes = input.Rest();

  const LauncherRecord record{"fw.example.com", "jdoe", "p%s\"w", "tpl"};
  const ModelTemplate model(template_bytes);

  Text expected;
  std::string expected_error;
  for (std::size_t i = 0; i < kRoleLines && expected_error.empty(); ++i) {
    Text line = model.Line(i);
    if (const std::vector<Text> args = LineArguments(i + 1, record); !args.empty()) {
      fuzz::FormatOutcome formatted = fuzz::ModelFormat(line, args, 1 << 16);
      if (formatted.too_big) return 0;
      if (!formatted.ok) expected_error = formatted.text;
      line = formatted.text;
    }
    expected += line + "\r\n";
  }
  for (std::size_t read = kRoleLines; expected_error.empty() && model.MoreAfter(read); ++read) {
    expected += model.Line(read) + "\r\n";
  }

  testing::FakeSystem system;
  system.read_chunk = chunk == 0 ? 65536 : chunk;
  system.files[record.scriptfile] = template_bytes;
  const Text script = "C:\\Temp\\logon.cmd";
  try {
    RunStartAction(system, record);
    if (!expected_error.empty()) Fail("no error; expected", expected_error);
    if (system.files[script] != expected) Fail("script differs");
    if (system.documents.size() != 1) Fail("script not opened once");
  } catch (const EConvertError& error) {
    if (error.Message() != expected_error) Fail("unexpected error", error.Message());
    if (system.files.count(script) != 0 || !system.documents.empty()) Fail("failed run left a script or opened one");
  }
  if (system.open_handles != 0 || system.files.size() != (expected_error.empty() ? 2u : 1u)) {
    Fail("handles or files left behind");
  }
  return 0;
}
