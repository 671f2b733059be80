// install_test.cpp - make install's rules (cmake --install with DESTDIR):
// the programs, their manual pages and the Python package land where the
// system looks for them under the prefix, and work from there.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

std::string Q(const std::string& path) { return ShellQuote(path); }

const std::string BUILD = std::regex_replace(VQBREED_BIN, std::regex("/[^/]*$"), "");

bool Have(const char* tool) { return RunCommand(std::string("command -v ") + tool).status == 0; }

// The one folder below root that holds vqtools/__init__.py, or "".
std::string PackageFolder(const std::string& root) {
  RunResult r = RunCommand("find " + Q(root) + " -path '*/vqtools/__init__.py'");
  std::string path = r.out.substr(0, r.out.find('\n'));
  return path.empty() ? "" : path.substr(0, path.size() - std::string("/vqtools/__init__.py").size());
}

// The folders that /usr/bin/python3 searches on its own (no PYTHONPATH).
std::vector<std::string> SystemPath() {
  std::istringstream lines(
      RunCommand("env -u PYTHONPATH /usr/bin/python3 -c 'import sys; print(*sys.path, sep=\"\\n\")'").out);
  std::vector<std::string> path;
  for (std::string line; std::getline(lines, line);) path.push_back(line);
  return path;
}

}  // namespace

TEST(Install, ProgramsPagesAndPackageUnderThePrefix) {
  const bool python = FileExists(BUILD + "/python/vqtools/__init__.py");
  // /usr/local and /usr are searched by the system's interpreter; another
  // prefix gets PREFIX/lib/python3/dist-packages, named in PYTHONPATH.
  for (const std::string prefix : {"/usr/local", "/usr", "/opt/vq"}) {
    TempDir dest;
    RunResult r = RunCommand("DESTDIR=" + Q(dest.path()) + " cmake --install " + Q(BUILD) + " --prefix " + prefix);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::string root = dest.path() + prefix;
    for (const char* program : {"vqbreed", "vqmate", "vqdata"}) {
      EXPECT_EQ(ReadFileBytes(BUILD + "/" + program), ReadFileBytes(root + "/bin/" + program)) << program;
      EXPECT_EQ(ReadFileBytes(std::string(VQ_SOURCE_DIR) + "/man/" + program + ".1"),
                ReadFileBytes(root + "/share/man/man1/" + program + ".1"))
          << program;
    }
    EXPECT_EQ(0, RunCommand(Q(root + "/bin/vqdata") + " --help").status);
    if (Have("man")) {
      RunResult man = RunCommand("MANPATH=" + Q(root + "/share/man") + " man -w vqbreed");
      EXPECT_EQ(root + "/share/man/man1/vqbreed.1\n", man.out) << man.err;
    } else {
      printf("man is not installed: man -w not tried\n");
    }
    if (!python) continue;
    const std::string folder = PackageFolder(dest.path());
    ASSERT_NE("", folder) << "no package installed for " << prefix;
    const std::string installed = folder.substr(dest.path().size());
    if (prefix == "/opt/vq") {
      EXPECT_EQ("/opt/vq/lib/python3/dist-packages", installed);
    } else {
      std::vector<std::string> path = SystemPath();
      EXPECT_NE(path.end(), std::find(path.begin(), path.end(), installed)) << installed;
      EXPECT_EQ(0u, installed.rfind(prefix + "/lib/", 0)) << installed;
    }
    RunResult py =
        RunCommand("cd / && PYTHONPATH=" + Q(folder) +
                   " /usr/bin/python3 -c 'import vqtools; print(vqtools.__file__); print(vqtools.GeneticVQ())'");
    EXPECT_EQ(folder + "/vqtools/__init__.py\nGeneticVQ()\n", py.out) << py.err;
  }
}
