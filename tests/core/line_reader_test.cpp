// The line reader and writer through the start action's fixed line plan: a
// template's bytes in, the logon script's bytes out.
#include "core/line_reader.h"

#include <gtest/gtest.h>

#include "core/line_writer.h"
#include "core/logon_script.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using testing::FakeSystem;
using namespace std::string_literals;

struct TemplateCase {
  const char* comment;
  std::string template_bytes;
  std::string script_bytes;
};

// Lines 2 and 4 hold no directive here, so the rows show the reader alone.
const TemplateCase kTemplates[] = {
    {"four lines, CR LF", "1\r\n2\r\n3\r\n4\r\n", "1\r\n2\r\n3\r\n4\r\n"},
    {"LF only becomes CR LF", "1\n2\n3\n4\n5\n", "1\r\n2\r\n3\r\n4\r\n5\r\n"},
    {"last line without terminator", "1\n2\n3\n4\nlast", "1\r\n2\r\n3\r\n4\r\nlast\r\n"},
    {"lone CR in a line is dropped", "a\rb\n2\n3\n4\nx\ry\rz\n", "ab\r\n2\r\n3\r\n4\r\nxyz\r\n"},
    {"CR CR LF", "1\r\r\n2\n3\n4\n", "1\r\n2\r\n3\r\n4\r\n"},
    {"two lines: empty line, then Ctrl-Z", "1\r\n2\r\n", "1\r\n2\r\n\r\n\x1a\r\n"},
    {"two lines without terminator", "1\r\n2", "1\r\n2\r\n\x1a\r\n\x1a\r\n"},
    {"empty template", "", "\r\n\x1a\r\n\x1a\r\n\x1a\r\n"},
    {"blank line at the end is copied once", "1\n2\n3\n4\n5\n\n", "1\r\n2\r\n3\r\n4\r\n5\r\n\r\n"},
    {"Ctrl-Z at the start of line 5 ends the copy", "1\n2\n3\n4\n\x1arest\nmore\n", "1\r\n2\r\n3\r\n4\r\n"},
    {"Ctrl-Z at the start of line 6 ends the copy", "1\n2\n3\n4\n5\n\x1a\n6\n", "1\r\n2\r\n3\r\n4\r\n5\r\n"},
    {"Ctrl-Z at the start of lines 1 to 4 is copied", "\x1a\n\x1a\n\x1a\n\x1a\n", "\x1a\r\n\x1a\r\n\x1a\r\n\x1a\r\n"},
    {"Ctrl-Z inside a line is an ordinary byte", "1\n2\n3\n4\na\x1a b\n", "1\r\n2\r\n3\r\n4\r\na\x1a b\r\n"},
    {"zero bytes and a BOM are ordinary bytes", "\xEF\xBB\xBF" "1\n2\n3\n4\na\0b\n"s,
     "\xEF\xBB\xBF" "1\r\n2\r\n3\r\n4\r\na\0b\r\n"s},
    {"long line", "1\n2\n3\n4\n" + std::string(200000, 'x') + "\n",
     "1\r\n2\r\n3\r\n4\r\n" + std::string(200000, 'x') + "\r\n"},
};

TEST(LineReaderTest, TemplatesBecomeScripts) {
  // Small read chunks put every terminator and Ctrl-Z on a buffer boundary.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{128}, std::size_t{1} << 20}) {
    for (const TemplateCase& row : kTemplates) {
      SCOPED_TRACE(::testing::Message() << row.comment << ", chunk " << chunk);
      // A new system for each row, so no script from an earlier row can pass for this one's.
      FakeSystem system;
      system.read_chunk = chunk;
      system.files["tpl"] = row.template_bytes;
      LauncherRecord record{"fw", "user", "pw", "tpl"};
      WriteLogonScript(system, record);
      EXPECT_EQ(system.files["C:\\Temp\\logon.cmd"], row.script_bytes);
    }
  }
}

// An input file that hands out its bytes a few at a time.
class StringFile : public InputFile {
 public:
  StringFile(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    // Gives at most `chunk_` bytes however much is asked for, and 0 once `pos_` has reached the
    // end, which stands for the end of the file. "a\r\nb" with a chunk of 1 takes four reads of
    // one byte, then 0.
    std::size_t n = std::min({size, chunk_, bytes_.size() - pos_});
    bytes_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

TEST(LineReaderTest, ReadingPastTheEndGivesCtrlZForEver) {
  StringFile file("a\r\nb", 1);
  LineReader reader(file, 2);
  Text line;
  reader.ReadLine(line);
  EXPECT_EQ(line, "a");
  reader.ReadLine(line);
  EXPECT_EQ(line, "b");
  // "b" has no terminator, so Ctrl-Z follows it directly, with no empty line between.
  for (int i = 0; i < 3; ++i) {
    reader.ReadLine(line);
    EXPECT_EQ(line, "\x1a");
  }
}

class StringOutput : public OutputFile {
 public:
  std::string bytes;
  int writes = 0;
  void Write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    ++writes;
  }
  void Commit() override {}
};

TEST(LineWriterTest, BuffersShortLinesAndPassesLongOnesThrough) {
  StringOutput out;
  LineWriter writer(out, 8);
  writer.WriteLine("ab");
  writer.WriteLine("c");
  // With their CR LF the two lines take 4 + 3 = 7 bytes, which stay below the 8 given to the
  // writer, so nothing has reached the output yet.
  EXPECT_EQ(out.writes, 0);
  // This line needs 12 bytes and can't fit in 8; the 7 held bytes must go out ahead of it to keep
  // the order.
  writer.WriteLine("0123456789");
  writer.WriteLine("");
  // Without the flush the last short line could still be held back when the bytes are compared.
  writer.Flush();
  EXPECT_EQ(out.bytes, "ab\r\nc\r\n0123456789\r\n\r\n");
}

}  // namespace
}  // namespace morvane
