// manpages_test.cpp - the manual pages keep in step with the programs:
// every option that vqbreed's and vqmate's usage texts list has an entry
// in its page, and every command of vqdata, with each of its options, is
// described in vqdata's.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "testutil.h"

namespace {

std::string Page(const std::string& name) { return ReadFileBytes(std::string(VQ_SOURCE_DIR) + "/man/" + name); }

// What a page writes for an option or command name: hyphens as "\-".
std::string Roff(const std::string& text) { return std::regex_replace(text, std::regex("-"), "\\-"); }

// The tag lines of a page's .TP entries.
std::set<std::string> Tags(const std::string& page) {
  std::set<std::string> tags;
  std::istringstream lines(page);
  std::string line;
  bool tag = false;
  while (std::getline(lines, line)) {
    if (tag) tags.insert(line);
    tag = line == ".TP";
  }
  return tags;
}

// Every match of the first group of re in text.
std::set<std::string> All(const std::string& text, const std::string& re) {
  std::set<std::string> found;
  std::regex pattern(re);
  for (std::sregex_iterator m(text.begin(), text.end(), pattern), end; m != end; ++m) found.insert((*m)[1]);
  return found;
}

// Whether page names the long option --option (and not only a longer one).
bool NamesOption(const std::string& page, const std::string& option) {
  const std::string roff = std::regex_replace(option, std::regex("-"), "\\\\-");
  return std::regex_search(page, std::regex("\\\\-\\\\-" + roff + "(?![a-z]|\\\\-)"));
}

bool HasEntry(const std::set<std::string>& tags, const std::string& start) {
  for (const std::string& tag : tags)
    if (tag.rfind(start, 0) == 0) return true;
  return false;
}

}  // namespace

TEST(ManPages, EveryOptionOfTheUsageTextHasAnEntry) {
  for (const char* program : {VQBREED_BIN, VQMATE_BIN}) {
    const std::string usage = RunCommand(program).out;  // no names: the usage text
    const std::string name = std::regex_replace(program, std::regex(".*/"), "");
    const std::set<std::string> tags = Tags(Page(name + ".1"));
    const std::set<std::string> letters = All(usage, "\n  -([A-Z])");
    EXPECT_GE(letters.size(), 5u) << usage;
    for (const std::string& letter : letters)
      EXPECT_TRUE(HasEntry(tags, ".B \\-" + letter) || HasEntry(tags, ".BI \\-" + letter))
          << name << ".1 has no entry for -" << letter;
    // Long options, where the usage text lists any.
    for (const std::string& option : All(usage, "\n +--([a-z][a-z-]*)"))
      EXPECT_TRUE(HasEntry(tags, ".B \\-\\-" + Roff(option)) || HasEntry(tags, ".BI \\-\\-" + Roff(option)))
          << name << ".1 has no entry for --" << option;
  }
}

TEST(ManPages, EveryCommandOfVqdataAndItsOptionsAreDescribed) {
  const std::string page = Page("vqdata.1");
  const std::set<std::string> tags = Tags(page);
  const std::set<std::string> commands =
      All(RunCommand(std::string(VQDATA_BIN) + " --help").out, "\n  vqdata (\\S+)");
  EXPECT_GE(commands.size(), 7u);
  for (const std::string& command : commands) {
    EXPECT_TRUE(HasEntry(tags, "\\fB" + Roff(command) + "\\fP")) << "vqdata.1 has no entry for " << command;
    const std::string help = RunCommand(std::string(VQDATA_BIN) + " " + command + " --help").out;
    for (const std::string& option : All(help, "--([a-z][a-z-]*)"))
      EXPECT_TRUE(NamesOption(page, option)) << "vqdata.1 does not describe " << command << " --" << option;
  }
}
