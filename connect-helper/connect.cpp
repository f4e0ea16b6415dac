#include "connect-helper/connect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/io_posix.h"

namespace morvane::connect {
namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// `value` made printable for a message: a hostile argument must not write
// control sequences to the user's terminal.
std::string Shown(std::string_view value) {
  std::string shown;
  for (char c : value.substr(0, 80)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += (byte < 0x20 || byte >= 0x7f) ? '?' : c;
  }
  if (value.size() > 80) shown += "...";
  return shown;
}

// "'a', 'b' and 'c'", or "'a' or 'b'" with `word` "or".
std::string Listed(std::string_view chars, std::string_view word) {
  std::string listed;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i > 0) listed += i + 1 == chars.size() ? " " + std::string(word) + " " : ", ";
    listed += std::string("'") + chars[i] + "'";
  }
  return listed;
}

// `allowed`: the characters besides ASCII letters and digits; `not_first`:
// those a name must not start with.
void CheckName(std::string_view value, std::string_view what, std::string_view allowed, std::string_view not_first) {
  const bool bad_char = std::any_of(value.begin(), value.end(), [&](char c) {
    return !IsAsciiAlnum(c) && allowed.find(c) == std::string_view::npos;
  });
  if (value.empty() || value.size() > kMaxNameLength || bad_char ||
      not_first.find(value.front()) != std::string_view::npos) {
    throw Refusal(kRefusedStatus, "the " + std::string(what) + " '" + Shown(value) + "' is refused: the " +
                                      std::string(what) + " must be 1 to " + std::to_string(kMaxNameLength) +
                                      " letters, digits or the characters " + Listed(allowed, "and") +
                                      ", not starting with " + Listed(not_first, "or") + ".");
  }
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A URL the client gets as its one operand: https, a host, and nothing the
// client or a shell could read as more than one word.
bool GoodUrl(std::string_view url) {
  if (!StartsWith(url, "https://") || url.size() == 8 || url[8] == '/') return false;
  return std::all_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && c != '\\' && c != '"' && c != '\'';
  });
}

bool GoodServerCert(std::string_view cert) {
  std::string_view value;
  bool base64 = false;
  if (StartsWith(cert, "pin-sha256:")) {
    value = cert.substr(11);
    base64 = true;
  } else if (StartsWith(cert, "sha256:")) {
    value = cert.substr(7);
  } else if (StartsWith(cert, "sha1:")) {
    value = cert.substr(5);
  } else {
    return false;
  }
  return !value.empty() && std::all_of(value.begin(), value.end(), [&](char c) {
    return base64 ? (IsAsciiAlnum(c) || c == '+' || c == '/' || c == '=')
                  : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  });
}

[[noreturn]] void RefuseLine(const std::string& path, std::size_t number, const std::string& why) {
  throw Refusal(kRefusedStatus, path + ":" + std::to_string(number) + ": " + why +
                                    " (a line is: NAME https://HOST/ pin-sha256:PIN|- [cafile=/PATH] [no-dtls]); "
                                    "the administrator must correct the site table.");
}

Site ParseSiteLine(std::string_view line, const std::string& path, std::size_t number) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 3) RefuseLine(path, number, "too few fields");
  Site site;
  site.name = fields[0];
  try {
    CheckSiteName(site.name);
  } catch (const Refusal& refused) {
    RefuseLine(path, number, refused.what());
  }
  if (!GoodUrl(fields[1])) RefuseLine(path, number, "'" + Shown(fields[1]) + "' is no https:// URL");
  site.url = fields[1];
  if (fields[2] != "-") {
    if (!GoodServerCert(fields[2])) {
      RefuseLine(path, number, "'" + Shown(fields[2]) + "' is neither a certificate pin nor '-'");
    }
    site.server_cert = fields[2];
  }
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (StartsWith(fields[i], "cafile=/") && site.ca_file.empty()) {
      site.ca_file = fields[i].substr(7);
    } else if (fields[i] == "no-dtls" && site.dtls) {
      site.dtls = false;
    } else {
      RefuseLine(path, number, "'" + Shown(fields[i]) + "' is no option here (or is given twice)");
    }
  }
  return site;
}

std::string Errno(int error) { return std::strerror(error); }

// What to do about `shown_path`, refused on the way to a file `named_in` a
// setting (or "" for a file at a fixed place).
std::string Fix(const std::string& shown_path, const std::string& named_in) {
  if (named_in.empty()) {
    return "It must belong to root and be writable by root alone (as root: chown root:root " + shown_path +
           "; chmod go-w " + shown_path + ").";
  }
  return "Put the file in a folder that only root may write (such as /etc/morvane/) and name it in " + named_in + ".";
}

// The descriptor of `name` opened in `folder` (or the absolute path when
// folder is AT_FDCWD), judged as a folder or a regular file.
FileDescriptor OpenJudged(int folder, const std::string& name, const std::string& shown_path, bool is_folder,
                          unsigned long trusted_uid, const std::string& named_in) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (is_folder ? O_DIRECTORY : 0);
  FileDescriptor fd(openat(folder, name.c_str(), flags));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ELOOP || (is_folder && error == ENOTDIR)) {
      throw Refusal(kRefusedStatus, shown_path + " is refused: it is a symbolic link or not a " +
                                        std::string(is_folder ? "folder" : "file") + ". " + Fix(shown_path, named_in));
    }
    throw Refusal(kRefusedStatus, shown_path + " can't be opened: " + Errno(error) + ".");
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) throw Refusal(kRefusedStatus, shown_path + " can't be read: " + Errno(errno) + ".");
  if (!is_folder && !S_ISREG(st.st_mode)) {
    throw Refusal(kRefusedStatus, shown_path + " is refused: it is not a regular file. " + Fix(shown_path, named_in));
  }
  const std::string why = Untrusted(st.st_uid, st.st_mode, trusted_uid);
  if (!why.empty())
    throw Refusal(kRefusedStatus, shown_path + " is refused: " + why + ". " + Fix(shown_path, named_in));
  return fd;
}

FileDescriptor OpenTrusted(const std::string& path, unsigned long trusted_uid, const std::string& top,
                           const std::string& named_in) {
  if (path.empty() || path.front() != '/' || path.back() == '/') {
    throw Refusal(kRefusedStatus, "'" + Shown(path) + "' is refused: it must be an absolute path to a file.");
  }
  FileDescriptor folder = OpenJudged(AT_FDCWD, top, top, true, trusted_uid, named_in);
  std::size_t start = 1;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string shown = path.substr(0, end);
    if (name.empty() || name == "." || name == "..") {
      throw Refusal(kRefusedStatus, "'" + Shown(path) + "' is refused: it must be a plain absolute path.");
    }
    if (end == std::string::npos) return OpenJudged(folder.get(), name, shown, false, trusted_uid, named_in);
    folder = OpenJudged(folder.get(), name, shown, true, trusted_uid, named_in);
    start = end + 1;
  }
}

}  // namespace

void CheckSiteName(std::string_view site) { CheckName(site, "site name", "._-", "-."); }

void CheckUserName(std::string_view user) { CheckName(user, "user name", "._@-", "-"); }

std::vector<Site> ParseSiteTable(std::string_view text, const std::string& path) {
  std::vector<Site> sites;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty() || fields.front().front() == '#') continue;
    Site site = ParseSiteLine(line, path, number);
    if (std::any_of(sites.begin(), sites.end(), [&](const Site& s) { return s.name == site.name; })) {
      RefuseLine(path, number, "the site '" + site.name + "' is named a second time");
    }
    sites.push_back(std::move(site));
  }
  return sites;
}

const Site& FindSite(const std::vector<Site>& sites, std::string_view name, const std::string& path) {
  for (const Site& site : sites) {
    if (site.name == name) return site;
  }
  throw Refusal(kRefusedStatus,
                "the site '" + Shown(name) + "' is not in " + path +
                    "; ask your administrator to add it, or check the site name (FWsite) in Morvane's settings.");
}

std::string PasswordLine(std::string_view input) {
  const std::string_view line = input.substr(0, input.find('\n'));
  if (line.size() > kMaxPasswordLength) {
    throw Refusal(kRefusedStatus,
                  "the password is refused: it is longer than " + std::to_string(kMaxPasswordLength) + " bytes.");
  }
  if (line.find('\0') != std::string_view::npos)
    throw Refusal(kRefusedStatus, "the password is refused: it holds a NUL byte.");
  return std::string(line);
}

std::vector<std::string> ClientArguments(const std::string& client, const Site& site, const std::string& user) {
  std::vector<std::string> args = {client, "--non-inter", "--passwd-on-stdin", "--user=" + user};
  if (!site.server_cert.empty()) args.push_back("--servercert=" + site.server_cert);
  if (!site.ca_file.empty()) args.push_back("--cafile=" + site.ca_file);
  if (!site.dtls) args.push_back("--no-dtls");
  args.push_back("--");
  args.push_back(site.url);
  return args;
}

std::string Untrusted(unsigned long owner, unsigned mode, unsigned long trusted_uid) {
  if (owner != trusted_uid) return "it belongs to " + AccountShown(owner) + ", not root";
  if (mode & S_IWOTH) return "it is writable by others";
  if (mode & S_IWGRP) return "it is writable by its group (or by an ACL)";
  return "";
}

std::string ReadTrustedFile(const std::string& path, unsigned long trusted_uid, std::size_t max_size,
                            const std::string& top) {
  const FileDescriptor fd = OpenTrusted(path, trusted_uid, top, "");
  std::string text;
  const int error = ReadToEnd(fd.get(), max_size, text);
  if (error == EFBIG)
    throw Refusal(kRefusedStatus, path + " is refused: it is larger than " + std::to_string(max_size) + " bytes.");
  if (error != 0) throw Refusal(kRefusedStatus, path + " can't be read: " + Errno(error) + ".");
  return text;
}

void CheckTrustedFile(const std::string& path, unsigned long trusted_uid, const std::string& top,
                      const std::string& named_in) {
  OpenTrusted(path, trusted_uid, top, named_in);
}

}  // namespace morvane::connect
