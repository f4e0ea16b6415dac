/* Writes a line for every program the machine starts, from the kernel's
 * process events (the proc connector): "time_ns pid netns args", the time on
 * CLOCK_MONOTONIC as the kernel stamped the exec, the network namespace
 * (its link text, "net:[inode]") and the first arguments from /proc when the
 * process is still there ("?" when it ended first). Runs until SIGTERM or SIGINT. Needs root.
 *
 *   exec_trace > trace.txt
 *
 * The kernel sends the events whether anyone listens or not; reading them
 * costs this one process a wake-up per exec, so the traced run stays the
 * run it traces (the benchmark compares traced and untraced medians). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static volatile sig_atomic_t stop;
static void on_signal(int signo) {
  (void)signo;
  stop = 1;
}

/* The first few arguments of the process, NULs made spaces. */
static void describe(int pid, char *out, size_t size) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  ssize_t got = fd < 0 ? -1 : read(fd, out, size - 1);
  if (fd >= 0) close(fd);
  if (got <= 0) {
    snprintf(out, size, "?");
    return;
  }
  for (ssize_t i = 0; i < got; i++) {
    if (out[i] == '\0' || out[i] == '\n') out[i] = ' ';
  }
  out[got] = '\0';
}

int main(void) {
  int sock = socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
  if (sock < 0) {
    perror("socket");
    return 2;
  }
  struct sockaddr_nl local = {.nl_family = AF_NETLINK, .nl_groups = CN_IDX_PROC, .nl_pid = (unsigned)getpid()};
  if (bind(sock, (struct sockaddr *)&local, sizeof local) != 0) {
    perror("bind");
    return 2;
  }
  struct {
    struct nlmsghdr header;
    struct __attribute__((packed)) {
      struct cn_msg message;
      enum proc_cn_mcast_op op;
    } body;
  } request;
  memset(&request, 0, sizeof request);
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = NLMSG_DONE;
  request.header.nlmsg_pid = (unsigned)getpid();
  request.body.message.id.idx = CN_IDX_PROC;
  request.body.message.id.val = CN_VAL_PROC;
  request.body.message.len = sizeof(enum proc_cn_mcast_op);
  request.body.op = PROC_CN_MCAST_LISTEN;
  if (send(sock, &request, sizeof request, 0) < 0) {
    perror("send");
    return 2;
  }
  struct sigaction action = {.sa_handler = on_signal};
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  setvbuf(stdout, NULL, _IOFBF, 1 << 16);
  fprintf(stderr, "exec_trace: listening\n");

  char buffer[8192], args[160], netns[64], path[64];
  while (!stop) {
    ssize_t got = recv(sock, buffer, sizeof buffer, 0);
    if (got <= 0) continue;
    int len = (int)got;
    for (struct nlmsghdr *h = (struct nlmsghdr *)buffer; NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      struct cn_msg *message = NLMSG_DATA(h);
      struct proc_event *event = (struct proc_event *)message->data;
      if (event->what != PROC_EVENT_EXEC) continue;
      int pid = event->event_data.exec.process_pid;
      snprintf(path, sizeof path, "/proc/%d/ns/net", pid);
      ssize_t got_ns = readlink(path, netns, sizeof netns - 1);
      if (got_ns <= 0) got_ns = snprintf(netns, sizeof netns, "?");
      netns[got_ns] = '\0';
      describe(pid, args, sizeof args);
      printf("%llu %d %s %s\n", (unsigned long long)event->timestamp_ns, pid, netns, args);
    }
  }
  fflush(stdout);
  return 0;
}
