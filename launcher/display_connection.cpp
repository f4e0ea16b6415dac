#include "launcher/display_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/io_posix.h"

namespace morvane {

namespace {

// Authority file entries of these families match a connection on this machine.
constexpr unsigned kFamilyLocal = 256;
constexpr unsigned kFamilyWild = 65535;
constexpr char kCookie[] = "MIT-MAGIC-COOKIE-1";

// A connected stream socket to the Unix socket `path` (abstract when it
// starts with a zero byte), or -1.
int ConnectUnix(std::string_view path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] != '\0'));
  int result;
  do result = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads the authority file's entries one at a time: each field is a
// big-endian 16-bit length and its bytes.
class AuthorityReader {
 public:
  explicit AuthorityReader(std::string_view bytes) : bytes_(bytes) {}

  struct Entry {
    unsigned family = 0;
    std::string_view address, number, name, data;
  };

  bool Next(Entry& entry) {
    unsigned family;
    if (!Short(family)) return false;
    entry.family = family;
    return Field(entry.address) && Field(entry.number) && Field(entry.name) && Field(entry.data);
  }

 private:
  bool Short(unsigned& value) {
    if (bytes_.size() < 2) return false;
    value = static_cast<unsigned>(static_cast<unsigned char>(bytes_[0])) << 8 | static_cast<unsigned char>(bytes_[1]);
    bytes_.remove_prefix(2);
    return true;
  }
  bool Field(std::string_view& field) {
    unsigned size;
    if (!Short(size) || bytes_.size() < size) return false;
    field = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    return true;
  }

  std::string_view bytes_;
};

void AppendShort(std::string& request, unsigned value, bool little_endian) {
  const char low = static_cast<char>(value & 0xff);
  const char high = static_cast<char>(value >> 8 & 0xff);
  request += little_endian ? low : high;
  request += little_endian ? high : low;
}

void AppendPadded(std::string& request, std::string_view bytes) {
  request += bytes;
  request.append((4 - bytes.size() % 4) % 4, '\0');
}

std::string ReadAuthority() {
  std::string path;
  if (const char* file = std::getenv("XAUTHORITY"); file != nullptr && file[0] != '\0') {
    path = file;
  } else if (const char* home = std::getenv("HOME"); home != nullptr) {
    path = std::string(home) + "/.Xauthority";
  }
  return path.empty() ? std::string() : ReadWholeFile(path).value_or(std::string());
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

}  // namespace

std::string X11SetupRequest(const std::string& authority, const std::string& host_name,
                            const std::string& display_number) {
  // The first matching entry is the one to use, as every X client reads the
  // file; one of a kind this check can't speak leaves the decision to GTK.
  AuthorityReader reader(authority);
  AuthorityReader::Entry entry;
  std::string_view name, data;
  while (reader.Next(entry)) {
    const bool this_machine =
        entry.family == kFamilyWild || (entry.family == kFamilyLocal && entry.address == host_name);
    if (!this_machine || (!entry.number.empty() && entry.number != display_number)) continue;
    if (entry.name != kCookie) return std::string();
    name = entry.name;
    data = entry.data;
    break;
  }
  constexpr bool little_endian = std::endian::native == std::endian::little;
  std::string request;
  request += little_endian ? 'l' : 'B';
  request += '\0';
  AppendShort(request, 11, little_endian);  // protocol 11.0
  AppendShort(request, 0, little_endian);
  AppendShort(request, static_cast<unsigned>(name.size()), little_endian);
  AppendShort(request, static_cast<unsigned>(data.size()), little_endian);
  AppendShort(request, 0, little_endian);
  AppendPadded(request, name);
  AppendPadded(request, data);
  return request;
}

DisplayConnection::DisplayConnection() {
  // GDK's own rule: a comma-separated list tried in order, "*" standing for
  // every backend in GDK's order (Wayland before X11).
  const char* list = std::getenv("GDK_BACKEND");
  std::string_view backends = list != nullptr ? list : "*";
  for (;;) {
    const std::size_t comma = backends.find(',');
    const std::string_view backend = backends.substr(0, comma);
    Found found;
    if (backend == "*") {
      found = ConnectWayland();
      if (found == Found::kNone) found = ConnectX11();
    } else if (backend == "wayland") {
      found = ConnectWayland();
    } else if (backend == "x11") {
      found = ConnectX11();
    } else {
      found = Found::kUnknown;
    }
    if (found != Found::kNone || comma == std::string_view::npos) break;
    backends.remove_prefix(comma + 1);
  }
}

DisplayConnection::~DisplayConnection() {
  if (fd_ >= 0) close(fd_);
}

DisplayConnection::Found DisplayConnection::ConnectWayland() {
  // A socket handed over by whoever started the program is GTK's to take.
  if (std::getenv("WAYLAND_SOCKET") != nullptr) return Found::kUnknown;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::string path = name != nullptr && name[0] != '\0' ? name : "wayland-0";
  if (path[0] != '/') {
    // GDK doesn't try Wayland without a runtime folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return Found::kNone;
    path = std::string(runtime) + "/" + path;
  }
  fd_ = ConnectUnix(path);
  return fd_ >= 0 ? Found::kDisplay : Found::kNone;
}

DisplayConnection::Found DisplayConnection::ConnectX11() {
  // ":N", ":N.S", "unix:N" or "unix:N.S": a display on this machine. Any
  // other form (another host, a protocol prefix) is left to GTK.
  const char* value = std::getenv("DISPLAY");
  if (value == nullptr || value[0] == '\0') return Found::kNone;
  std::string_view display = value;
  if (display.substr(0, 5) == "unix:") display.remove_prefix(4);
  if (display.empty() || display[0] != ':') return Found::kUnknown;
  display.remove_prefix(1);
  const std::string_view number = display.substr(0, display.find('.'));
  if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string_view::npos) {
    return Found::kUnknown;
  }
  const std::string request = X11SetupRequest(ReadAuthority(), HostName(), std::string(number));
  if (request.empty()) return Found::kUnknown;

  // The abstract socket first, as X clients on Linux do, then the file.
  const std::string socket_path = "/tmp/.X11-unix/X" + std::string(number);
  int fd = ConnectUnix(std::string(1, '\0') + socket_path);
  if (fd < 0) fd = ConnectUnix(socket_path);
  if (fd < 0) return Found::kNone;
  // The server's answer starts with 1 when it accepts the connection.
  char answer = 0;
  ssize_t got = -1;
  if (WriteAll(fd, request) == 0) {
    do got = read(fd, &answer, 1);
    while (got < 0 && errno == EINTR);
  }
  if (got != 1 || answer != 1) {
    close(fd);
    return Found::kNone;
  }
  fd_ = fd;
  return Found::kDisplay;
}

}  // namespace morvane
