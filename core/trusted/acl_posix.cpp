/*
 * Reads the entries for named users and groups from the POSIX ACL of an open file or folder,
 * removes an access ACL, and words an entry for messages. The ACL is fetched as raw bytes from an
 * extended attribute and decoded at fixed offsets; the ids found stay numbers until
 * DescribeAclEntry looks up their names. An absent ACL, or a file system without ACLs, counts as
 * no entries, not as an error.
 */
#include "core/trusted/acl_posix.h"

#include <errno.h>
#include <string.h>
#include <sys/xattr.h>

#include <cstdint>
#include <string>

#include "core/trusted/accounts_posix.h"
#include "core/trusted/exception.h"
#include "core/trusted/shown.h"

namespace morvane {

namespace {

// The kernel's layout (linux/posix_acl_xattr.h): a little-endian version,
// then entries of tag, permissions and id.
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;
constexpr unsigned kTagUser = 0x02;
constexpr unsigned kTagGroup = 0x08;

// Starts at the last byte, so 02 00 gives 2 whatever the machine's own byte order.
unsigned LittleEndian(const unsigned char* bytes, std::size_t size) {
  unsigned value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

bool NoAcl(int error) { return error == ENODATA || error == EOPNOTSUPP || error == ENOTSUP; }

// fgetxattr, also on a descriptor opened with O_PATH (which fgetxattr takes
// for a bad one): through the name /proc gives the descriptor.
ssize_t GetAttribute(int fd, const char* name, void* value, std::size_t size) {
  const ssize_t got = fgetxattr(fd, name, value, size);
  if (got >= 0 || errno != EBADF) return got;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return getxattr(path.c_str(), name, value, size);
}

}  // namespace

std::vector<NamedAclEntry> NamedAclEntries(int fd, bool folder_default, const Text& path) {
  const char* name = folder_default ? kDefaultAcl : kAccessAcl;
  std::vector<unsigned char> bytes;
  for (;;) {
    // Size 0 asks only for the attribute's present length.
    ssize_t size = GetAttribute(fd, name, nullptr, 0);
    if (size >= 0) {
      bytes.resize(static_cast<std::size_t>(size));
      size = GetAttribute(fd, name, bytes.data(), bytes.size());
    }
    if (size >= 0) {
      // The ACL may have shrunk since its length was asked.
      bytes.resize(static_cast<std::size_t>(size));
      break;
    }
    if (NoAcl(errno)) return {};
    // Grown between the two calls.
    if (errno == ERANGE) continue;
    throw Exception("can't read the ACL of " + path + ": " + strerror(errno));
  }
  std::vector<NamedAclEntry> entries;
  // Only whole entries are decoded: 28 bytes give three, at 4, 12 and 20.
  for (std::size_t at = kHeaderSize; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    const unsigned tag = LittleEndian(&bytes[at], 2);
    // The owner, owning group, mask and others entries carry other tags.
    if (tag != kTagUser && tag != kTagGroup) continue;
    entries.push_back({tag == kTagGroup, LittleEndian(&bytes[at + 4], 4), LittleEndian(&bytes[at + 2], 2)});
  }
  return entries;
}

// Returns 0 or the errno value. `fd` must not be an O_PATH descriptor: there is no way through
// /proc here, so EBADF is returned.
int RemoveAccessAcl(int fd) {
  if (fremovexattr(fd, kAccessAcl) == 0 || NoAcl(errno)) return 0;
  return errno;
}

Text DescribeAclEntry(const NamedAclEntry& entry) {
  Text name = Shown(entry.group ? GroupName(entry.id) : AccountName(entry.id));
  if (name.empty()) name = std::to_string(entry.id);
  // Permissions 6 (4 + 2) become "rw-".
  Text permissions = "---";
  if (entry.permissions & 4) permissions[0] = 'r';
  if (entry.permissions & 2) permissions[1] = 'w';
  if (entry.permissions & 1) permissions[2] = 'x';
  return Text(entry.group ? "group " : "user ") + name + " " + permissions;
}

}  // namespace morvane
