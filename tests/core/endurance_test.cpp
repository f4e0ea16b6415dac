// One process pressing "Start VPN" 10,000 times over the real system, with
// the opener recorded instead of started: memory and descriptors stay flat.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/logon_script.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

struct Usage {
  long rss_kb = 0;
  long hwm_kb = 0;
  int descriptors = 0;
};

Usage Measure() {
  Usage usage;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> usage.rss_kb;
    if (key == "VmHWM:") status >> usage.hwm_kb;
  }
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) usage.descriptors += entry->d_name[0] != '.';
  closedir(dir);
  return usage;
}

TEST(EnduranceTest, TenThousandStartsKeepMemoryAndDescriptorsFlat) {
  const char* env_runs = std::getenv("MORVANE_ENDURANCE_RUNS");
  const int runs = env_runs ? std::atoi(env_runs) : 10000;
  // Memory, not the disk, is under test: a RAM folder keeps 10,000 syncs quick.
  testing::ForwardingSystem system;
  const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path().string();
  const std::string folder = base + "/morvane-endurance-" + std::to_string(getpid());
  fs::create_directories(folder);
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{folder};
  testing::WriteFileBytes(folder + "/template.txt",
                          "@echo off\nvpn connect %s user %s pwd %s\nrem\nset C=%1:s/%0:s\n" +
                              std::string(2000, 'r') + "\r\ndel \"%~f0\"\n");
  system.temp_folder = folder;
  const LauncherRecord record{"fw.example.com", "jdoe", "s3cret", folder + "/template.txt"};

  // Warm up first: the allocator and the C library settle in the first runs.
  for (int i = 0; i < 100; ++i) RunStartAction(system, record);
  system.documents.clear();
  const Usage start = Measure();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    RunStartAction(system, record);
    system.documents.clear();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const Usage end = Measure();
  std::printf("[ figures  ] %d runs in %.1f s; VmRSS %ld -> %ld kB, VmHWM %ld -> %ld kB, descriptors %d -> %d\n",
              runs, seconds, start.rss_kb, end.rss_kb, start.hwm_kb, end.hwm_kb, start.descriptors,
              end.descriptors);
  EXPECT_EQ(end.descriptors, start.descriptors);
  EXPECT_EQ(testing::ListFolder(folder), (std::vector<std::string>{"logon.cmd", "template.txt"}));
  // The sanitizer's quarantine holds freed memory back on purpose; its leak
  // check covers that build instead.
  if (!testing::kAddressSanitizer) {
    EXPECT_LT(end.rss_kb - start.rss_kb, 1024) << "resident memory grew";
  }
}

}  // namespace
}  // namespace morvane
