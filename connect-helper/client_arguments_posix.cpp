/*
 * Builds the client's argument vector, adding certificate and DTLS options only where the site's
 * entry calls for them.
 */
#include "connect-helper/client_arguments_posix.h"

namespace morvane::connect {

std::vector<std::string> ClientArguments(const std::string& client, const Site& site, const std::string& user) {
  std::vector<std::string> args = {client, "--non-inter", "--passwd-on-stdin", "--user=" + user};
  if (!site.server_cert.empty()) args.push_back("--servercert=" + site.server_cert);
  if (!site.ca_file.empty()) args.push_back("--cafile=" + site.ca_file);
  if (!site.dtls) args.push_back("--no-dtls");
  // Ends the options, so a URL starting with a dash stays an operand.
  args.push_back("--");
  args.push_back(site.url);
  return args;
}

}  // namespace morvane::connect
