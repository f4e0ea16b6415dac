/*
 * Cuts the password out of raw input and, separately, turns a site's entry into the client's
 * argument vector, which carries no password.
 */
#include "connect-helper/connect.h"

namespace morvane::connect {

std::string PasswordLine(std::string_view input) {
  // Without a line end, find returns npos and substr takes the whole input; a carriage return
  // before the line end stays in the password.
  const std::string_view line = input.substr(0, input.find('\n'));
  if (line.size() > kMaxPasswordBytes) throw LongPasswordRefusal();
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

}  // namespace morvane::connect
