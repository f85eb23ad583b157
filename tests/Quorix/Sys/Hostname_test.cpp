/*
 * Checks how the host name is found, cached and shortened, under node names and hosts files made
 * up for each case. The work runs in a child that first calls isolate, which gives it a host name
 * and mounts of its own, so neither the machine nor the other tests see the changes. The child's
 * function returns an empty text for success or the reason for failure, and the parent compares
 * that with "". The uname test needs no isolation because it changes nothing on the system.
 */
#include "Quorix/Sys/Hostname.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "Quorix/LoadModule.hpp"
#include "Quorix/Sys/Uname.hpp"
#include "support/Child.hpp"

namespace {

using quorix_test::in_child;

// In the child: its own host name, and its own /etc/hosts with the given lines.
std::string isolate(const std::string& node, const std::string& hosts) {
  // This has to come first, since without a UTS namespace of its own the next call would rename
  // the whole machine. Both namespaces need administrator rights.
  if (unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0) return "unshare failed";
  if (sethostname(node.data(), node.size()) != 0) return "sethostname failed";
  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/hosts-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  std::string content = "127.0.0.1 localhost\n" + hosts;
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) return "write failed";
  close(fd);
  // Mounts may be shared with the parent namespace, so they are made private, recursively from the
  // root, before the bind mount; otherwise it could spread to the real /etc/hosts.
  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  int r = mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr);
  // Only the temporary name goes away: the bind mount keeps the file itself in use.
  unlink(path);
  return r == 0 ? "" : "bind mount failed";
}

TEST(SysHostname, SourcesInTurn) {
  // The rows follow the order of the sources. A node name with a dot wins over the hosts entry, a
  // bare one is looked up through the resolver, and without an entry the bare name remains.
  // Expected names are in lower case whatever the source.
  struct Case {
    const char* what;
    const char* node;
    const char* hosts;
    bool fallback_fails;
    const char* expected;
  } cases[] = {
      {"kernel node name, qualified", "Node1.Example.COM", "127.0.1.1 other.example.org node1\n", false,
       "node1.example.com"},
      {"resolver's canonical name", "node2", "127.0.1.1 Node2.Example.NET node2\n", false, "node2.example.net"},
      {"host-name file", "Node3", "", false, "node3"},
      {"file when the resolver module fails", "node4", "127.0.1.1 node4.example.org node4\n", true, "node4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_child([&]() -> std::string {
                if (auto e = isolate(c.node, c.hosts); !e.empty()) return e;
                // The module is replaced inside the child, before the first lookup. The hosts
                // entry would give node4.example.org, so getting "node4" shows that the failure
                // was caught and the next source used.
                if (c.fallback_fails)
                  Quorix::LoadModule::register_module("Quorix::Sys::Hostname::Fallback",
                                                      [](const auto&) { throw std::runtime_error("broken"); });
                std::string got = Quorix::Sys::Hostname::gethostname();
                return got == c.expected ? "" : "got “" + got + "”";
              }),
              "")
        << c.what;
  }
}

// The steps depend on their order, as each relies on what the one before left in the cache.
TEST(SysHostname, CachedUntilAskedAfresh) {
  EXPECT_EQ(in_child([]() -> std::string {
              if (auto e = isolate("first.example.com", ""); !e.empty()) return e;
              std::string a = Quorix::Sys::Hostname::gethostname();
              std::string second = "second.example.com";
              sethostname(second.data(), second.size());
              if (Quorix::Sys::Hostname::gethostname() != a) return "the cache was not used";
              if (Quorix::Sys::Uname::get_uname_cached()[1] != "first.example.com") return "uname re-read";
              if (Quorix::Sys::Hostname::gethostname(true) != second) return "no-cache flag ignored";
              if (Quorix::Sys::Hostname::gethostname() != second) return "the fresh name was not cached";
              if (Quorix::Sys::Hostname::shorthostname() != "second") return "short name";
              std::string bare = "bare";
              sethostname(bare.data(), bare.size());
              if (Quorix::Sys::Hostname::gethostname(true) != "bare") return "bare name";
              // A name without a dot is its own short form.
              return Quorix::Sys::Hostname::shorthostname() == "bare" ? "" : "short of a bare name";
            }),
            "");
}

TEST(SysUname, FreshAndCachedReads) {
  auto fresh = Quorix::Sys::Uname::syscall_uname();
  EXPECT_EQ(fresh[0], "Linux");
  EXPECT_FALSE(fresh[2].empty());
  EXPECT_EQ(Quorix::Sys::Uname::get_uname_cached(), fresh);
  Quorix::Sys::Uname::clearcache();
  EXPECT_EQ(Quorix::Sys::Uname::get_uname_cached(), fresh);
}

}  // namespace
