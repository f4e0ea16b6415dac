// The POSIX kit on real files and pipes: the limits, what is left unread for
// whoever shares the input, and the same-file tests.
#include "core/files_posix.h"
#include "core/trusted/io_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace morvane {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// A pipe holding `bytes` (less than its buffer), its write end closed.
class FilledPipe {
 public:
  // The bytes are written before anyone reads, so input larger than the pipe's buffer would block
  // here for good. `write_end` closes when the constructor returns; without that, a reader that
  // has emptied the pipe would wait instead of seeing the end of input.
  explicit FilledPipe(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read_end_ = FileDescriptor(ends[0]);
    FileDescriptor write_end(ends[1]);
    EXPECT_EQ(WriteAll(write_end.get(), bytes), 0);
  }
  int fd() const { return read_end_.get(); }

  // What is left unread.
  std::string Rest() {
    std::string rest;
    EXPECT_EQ(ReadToEnd(fd(), 1 << 20, rest), 0);
    return rest;
  }

 private:
  FileDescriptor read_end_;
};

TEST(ReadToEndTest, ReadsAllUpToTheLimitAndNoFurther) {
  const std::string large(300 * 1024 + 7, 'x');
  struct Row {
    const char* what;
    std::string input;
    std::size_t limit;
    int error;
    std::size_t size;  // of what `bytes` holds after
  } rows[] = {
      {"nothing", "", 10, 0, 0},
      {"exactly the limit", "0123456789", 10, 0, 10},
      {"one byte more", "0123456789a", 10, EFBIG, 11},
      {"a limit of nothing", "a", 0, EFBIG, 1},
      // Past the first buffer: grown by copying, twice.
      {"grown to fit", large, large.size(), 0, large.size()},
      {"grown to the limit", large, 200 * 1024, EFBIG, 200 * 1024 + 1},
  };
  TempDir dir;
  for (const Row& row : rows) {
    WriteFileBytes(dir / "file", row.input);
    FileDescriptor fd(open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    // Text already in the string must be replaced, not added to: the empty file has to leave it
    // empty.
    std::string bytes = "held before";
    EXPECT_EQ(ReadToEnd(fd.get(), row.limit, bytes), row.error) << row.what;
    // On EFBIG the string holds one byte past the limit, enough to tell a file that is too long
    // from one that just fits: limit 10 with 11 bytes of input leaves all 11, and limit 200 * 1024
    // leaves 204801 of the 307207.
    EXPECT_EQ(bytes, row.input.substr(0, row.size)) << row.what;
  }
}

TEST(ReadToEndTest, ReportsTheErrnoOfAFailedRead) {
  TempDir dir;
  // Opening a folder for reading works and only read() fails, so the EISDIR expected below comes
  // from the read.
  FileDescriptor folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string bytes;
  EXPECT_EQ(ReadToEnd(folder.get(), 10, bytes), EISDIR);
  EXPECT_EQ(ReadToEnd(-1, 10, bytes), EBADF);
}

TEST(ReadLineTest, TakesOneLineAndLeavesTheRestUnread) {
  struct Row {
    const char* what;
    std::string input;
    int error;
    std::string line;
    std::string rest;
  } rows[] = {
      {"a line", "secret\nnext line\n", 0, "secret", "next line\n"},
      {"an empty line", "\nnext", 0, "", "next"},
      {"the last line, without its end", "secret", 0, "secret", ""},
      {"a CR stays the line's", "secret\r\n", 0, "secret\r", ""},
      {"no input at all", "", ENODATA, "", ""},
      {"the limit, then the line end", "12345678\nnext", 0, "12345678", "next"},
      // The caller refuses it; what follows is not taken from the input.
      {"longer than the limit", "123456789\nnext", EFBIG, "123456789", "\nnext"},
  };
  for (const Row& row : rows) {
    // A pipe can't be rewound, so whatever ReadLine took beyond the line end would be missing from
    // Rest().
    FilledPipe pipe(row.input);
    std::string line = "held before";
    // The limit of 8 counts the line without its end: "12345678\n" fits and its newline is
    // consumed, while "123456789\n" gives EFBIG after nine bytes and leaves the newline in the
    // pipe.
    EXPECT_EQ(ReadLine(pipe.fd(), 8, line), row.error) << row.what;
    EXPECT_EQ(line, row.line) << row.what;
    EXPECT_EQ(pipe.Rest(), row.rest) << row.what;
  }
  std::string line;
  EXPECT_EQ(ReadLine(-1, 8, line), EBADF);
}

TEST(SameFileTest, InodesAndPathsOfOneFile) {
  TempDir dir;
  const std::string file = dir / "file";
  const std::string other = dir / "other";
  WriteFileBytes(file, "a");
  WriteFileBytes(other, "a");
  std::filesystem::create_hard_link(file, dir / "hard");
  std::filesystem::create_symlink(file, dir / "link");

  struct stat a, b, link;
  ASSERT_EQ(stat(file.c_str(), &a), 0);
  ASSERT_EQ(stat(other.c_str(), &b), 0);
  // lstat reads the link's own inode, where stat would follow it to `file` and make the two
  // compare equal.
  ASSERT_EQ(lstat((dir / "link").c_str(), &link), 0);
  EXPECT_TRUE(SameInode(a, a));
  EXPECT_FALSE(SameInode(a, b));
  EXPECT_FALSE(SameInode(a, link)) << "the link itself is another file";

  EXPECT_TRUE(PathsLeadToOneFile(file, dir / "hard"));
  EXPECT_TRUE(PathsLeadToOneFile(dir / "link", file));
  EXPECT_FALSE(PathsLeadToOneFile(file, other));
  EXPECT_FALSE(PathsLeadToOneFile(file, dir / "missing"));
}

TEST(FileDescriptorTest, AMovedDescriptorIsClosedOnceByItsLastHolder) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  FileDescriptor write_end(ends[1]);
  {
    FileDescriptor first(ends[0]);
    FileDescriptor second(std::move(first));
    EXPECT_EQ(first.get(), -1);
    FileDescriptor third;
    third = std::move(second);
    EXPECT_EQ(third.get(), ends[0]);
    // F_GETFD succeeds only on an open descriptor, so this shows that neither move closed it and
    // that the flag from pipe2 is still set.
    EXPECT_EQ(fcntl(ends[0], F_GETFD), FD_CLOEXEC);
  }
  // This must run before anything else opens a descriptor, since the system may hand out the same
  // number again.
  EXPECT_EQ(fcntl(ends[0], F_GETFD), -1) << "the read end is closed";
  EXPECT_EQ(write_end.Close(), 0);
}

}  // namespace
}  // namespace morvane
