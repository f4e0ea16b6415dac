/* Times one program from its start to the moment a tun device gets an IPv4
 * address in the network namespace this runs in:
 *
 *   tunnel_clock [--user NAME] [--stdin FILE] [--output FILE] -- PROGRAM [ARG...]
 *
 * Prints "start_ns up_ns pid" (CLOCK_MONOTONIC, the clock of the kernel's
 * process events, so a trace of the same run lines up with it) and exits 0,
 * leaving the program and whatever it started running; 1 when no address
 * came within 30 s. The address is seen through the kernel's own
 * notification (an rtnetlink group), so nothing polls. With --user the
 * program runs as that account (its groups, uid and gid; the environment is
 * the caller's), as a desktop would start it; --stdin gives it a file as its
 * standard input, --output one for its standard output and error (else
 * /dev/null: what it leaves running must not hold the caller's pipes). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <grp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int die(const char *what) {
  perror(what);
  return 2;
}

/* Whether the message holds a new address on an interface named tun*. */
static int tun_address(const struct nlmsghdr *h) {
  if (h->nlmsg_type != RTM_NEWADDR) return 0;
  const struct ifaddrmsg *ifa = NLMSG_DATA(h);
  if (ifa->ifa_family != AF_INET) return 0;
  int len = (int)IFA_PAYLOAD(h);
  for (const struct rtattr *a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
    if (a->rta_type == IFA_LABEL && strncmp(RTA_DATA(a), "tun", 3) == 0) return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  const char *user = NULL, *input = "/dev/null", *output = "/dev/null";
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) break;
    if (strcmp(argv[i], "--user") == 0) {
      user = argv[i + 1];
    } else if (strcmp(argv[i], "--stdin") == 0) {
      input = argv[i + 1];
    } else if (strcmp(argv[i], "--output") == 0) {
      output = argv[i + 1];
    } else {
      break;
    }
  }
  if (i >= argc - 1 || strcmp(argv[i], "--") != 0) {
    fprintf(stderr, "usage: tunnel_clock [--user NAME] [--stdin FILE] [--output FILE] -- PROGRAM [ARG...]\n");
    return 2;
  }
  char **command = argv + i + 1;

  struct passwd *account = NULL;
  if (user && !(account = getpwnam(user))) {
    fprintf(stderr, "tunnel_clock: no account %s\n", user);
    return 2;
  }
  int sock = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (sock < 0) return die("socket");
  struct sockaddr_nl local = {.nl_family = AF_NETLINK, .nl_groups = RTMGRP_IPV4_IFADDR};
  if (bind(sock, (struct sockaddr *)&local, sizeof local) != 0) return die("bind");

  long long start = now_ns();
  pid_t pid = fork();
  if (pid < 0) return die("fork");
  if (pid == 0) {
    int in = open(input, O_RDONLY), out = open(output, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
    close(in);
    close(out);
    if (account && (initgroups(account->pw_name, account->pw_gid) != 0 || setgid(account->pw_gid) != 0 ||
                    setuid(account->pw_uid) != 0)) {
      _exit(126);
    }
    setsid();
    execvp(command[0], command);
    _exit(127);
  }

  char buffer[16384];
  while (now_ns() - start < 30000000000LL) {
    struct pollfd p = {.fd = sock, .events = POLLIN};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t got = recv(sock, buffer, sizeof buffer, 0);
    long long seen = now_ns();
    if (got <= 0) continue;
    int len = (int)got;
    for (struct nlmsghdr *h = (struct nlmsghdr *)buffer; NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (tun_address(h)) {
        printf("%lld %lld %d\n", start, seen, (int)pid);
        return 0;
      }
    }
  }
  fprintf(stderr, "tunnel_clock: no tun address within 30 s\n");
  return 1;
}
