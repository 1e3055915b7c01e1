// End-to-end tests of the completion request that the shell scripts run at every Tab press.
#include <sys/stat.h>

#include "e2e.h"

namespace e2e {
namespace {

using testsupport::secrex;
using testsupport::TempDir;

const std::vector<std::string> kRootChildren = {
    "completion\tGenerate the autocompletion script for the specified shell",
    "delete\tdelete Short",
    "download\tdownload Short",
    "generate-fig-spec\tGenerate a fig spec",
    "help\tHelp about any command",
    "password\tpassword Retrieve a password stored in vault.",
    "read\tread Short",
    "upload\tupload Short",
    "write\twrite Short",
};
const std::vector<std::string> kShells = {
    "bash\tGenerate the autocompletion script for bash",
    "fish\tGenerate the autocompletion script for fish",
    "powershell\tGenerate the autocompletion script for powershell",
    "zsh\tGenerate the autocompletion script for zsh",
};
const std::vector<std::string> kGlobalFlags = {
    "--addr\tAddress to the vault server",
    "-a\tAddress to the vault server",
    "--token\tVault access token",
    "-t\tVault access token",
};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

std::string lines(const std::vector<std::string>& candidates, int directive) {
  std::string out;
  for (const auto& c : candidates) out += c + "\n";
  return out + ":" + std::to_string(directive) + "\n";
}

std::string endLine(int directive) {
  static const std::map<int, std::string> names = {{0, "ShellCompDirectiveDefault"},
                                                   {4, "ShellCompDirectiveNoFileComp"}};
  return "Completion ended with directive: " + names.at(directive) + "\n";
}

TEST(Complete, AnswersForEachKindOfCommandLine) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> candidates;
    int directive;
  };
  const Case cases[] = {
      {{""}, kRootChildren, 4},
      {{"re"}, {"read\tread Short"}, 4},
      {{"d"}, {"delete\tdelete Short", "download\tdownload Short"}, 4},
      {{"x"}, {}, 4},
      {{"-"}, kGlobalFlags, 4},
      {{"--"}, {"--addr\tAddress to the vault server", "--token\tVault access token"}, 4},
      {{"read", "-"},
       with(kGlobalFlags, {"--shell\tFormat output for eval(...)", "-s\tFormat output for eval(...)"}),
       4},
      {{"read", "--shell", "-"}, kGlobalFlags, 4},
      {{"read", "-s", "-"}, kGlobalFlags, 4},
      {{"read", "-a", "x", "-"},
       {"--token\tVault access token", "-t\tVault access token", "--shell\tFormat output for eval(...)",
        "-s\tFormat output for eval(...)"},
       4},
      {{"read", ""}, {}, 0},
      {{"read", "secret/app", ""}, {}, 0},
      {{"--addr", ""}, {}, 0},
      {{"--addr="}, {}, 0},
      {{"-a", ""}, {}, 0},
      {{"-a", "x", ""}, kRootChildren, 4},
      {{"read", "--shell", ""}, {}, 0},
      {{"completion", ""}, kShells, 4},
      {{"completion", "bash", ""}, {}, 4},
      {{"completion", "zsh", "--"},
       {"--addr\tAddress to the vault server", "--token\tVault access token",
        "--no-descriptions\tdisable completion descriptions"},
       4},
      {{"docs", "-"}, with(kGlobalFlags, {"--output\tOutput path", "-o\tOutput path"}), 4},
      {{"generate-fig-spec", "-"},
       with(kGlobalFlags, {"--include-hidden\tInclude hidden commands in generated Fig autocomplete spec"}),
       4},
      {{"help", ""}, kRootChildren, 4},
      {{"help", "completion", ""}, kShells, 4},
      {{"help", "completion", "z"}, {"zsh\tGenerate the autocompletion script for zsh"}, 4},
      {{"help", "nothing", ""}, {}, 4},
      {{"read", "--", "-"}, {}, 0},
      {{"read", "--help"}, {}, 4},
      {{"doc"}, {}, 4},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = secrex(args);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(c.words);
    EXPECT_EQ(r.out, lines(c.candidates, c.directive)) << testing::PrintToString(c.words);
    EXPECT_EQ(r.err, endLine(c.directive)) << testing::PrintToString(c.words);
  }
}

TEST(Complete, WithoutDescriptionsOnlyTheValuesArePrinted) {
  RunResult r = secrex({"__completeNoDesc", ""});
  EXPECT_EQ(r.out,
            "completion\ndelete\ndownload\ngenerate-fig-spec\nhelp\npassword\nread\nupload\nwrite\n:4\n");
  RunResult flags = secrex({"__completeNoDesc", "read", "--"});
  EXPECT_EQ(flags.out, "--addr\n--token\n--shell\n:4\n");
}

TEST(Complete, ErrorsArePrintedOnStandardErrorBeforeTheDirective) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"foo", ""}, "Unable to find a command for arguments: [foo]"},
      {{"foo", "bar", "x"}, "Unable to find a command for arguments: [foo bar]"},
      {{"read", "--bogus="}, "Subcommand 'read' does not support flag 'bogus'"},
      {{"read", "-x="}, "Subcommand 'read' does not support flag 'x'"},
      {{"read", "--bogus", ""}, "Error while parsing flags from args [--bogus]: unknown flag: --bogus"},
      {{"read", "--shell=maybe", ""},
       "Error while parsing flags from args [--shell=maybe]: invalid argument \"maybe\" for \"-s, --shell\" "
       "flag: "
       "parseBool: parsing \"maybe\": invalid syntax"},
      {{"read", "-z", "a", ""},
       "Error while parsing flags from args [-z a]: unknown shorthand flag: 'z' in -z"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = secrex(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, ":0\n") << testing::PrintToString(c.words);
    EXPECT_EQ(r.err, "[Debug] [Error] " + c.error + "\n" + endLine(0)) << testing::PrintToString(c.words);
  }
  // After "--" an unknown flag word is only an argument.
  RunResult afterDash = secrex({"__complete", "read", "--", "--bogus="});
  EXPECT_EQ(afterDash.out, ":0\n");
  EXPECT_EQ(afterDash.err, endLine(0));
}

TEST(Complete, ErrorsAreAppendedToTheDebugFile) {
  TempDir dir;
  std::string file = dir.path() + "/debug.log";
  dir.write("debug.log", "earlier line\n");
  secrex({"__complete", "foo", ""}, {{"BASH_COMP_DEBUG_FILE", file}});
  secrex({"__complete", "read", ""}, {{"BASH_COMP_DEBUG_FILE", file}});
  EXPECT_EQ(dir.read("debug.log"),
            "earlier line\n[Debug] [Error] Unable to find a command for arguments: [foo]\n");

  // A debug file that cannot be opened is skipped.
  RunResult r = secrex({"__complete", "foo", ""}, {{"BASH_COMP_DEBUG_FILE", dir.path() + "/no/such/dir/f"}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, ":0\n");

  // A new debug file is created readable by all, writable by its owner.
  std::string created = dir.path() + "/new.log";
  testsupport::RunOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "umask 0; exec \"$0\" __complete foo ''", testsupport::secrexBinary()};
  options.env = {{"BASH_COMP_DEBUG_FILE", created}};
  testsupport::run(options);
  struct stat st {};
  ASSERT_EQ(::stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Complete, WithoutWordsTheArgumentRuleFails) {
  RunResult r = secrex({"__complete"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: requires at least 1 arg(s), only received 0\n"
            "Usage:\n"
            "  secrex __complete [command-line]\n"
            "\n"
            "Aliases:\n"
            "  __complete, __completeNoDesc\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for __complete\n"
            "\n"
            "Global Flags:\n"
            "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
            "  -t, --token string   Vault access token\n"
            "\n");
}

TEST(Complete, OddLinesAlwaysGetAWellFormedAnswer) {
  const std::vector<std::vector<std::string>> odd = {
      {"--", "--", ""},
      {"-xs="},
      {"", "", ""},
      {"read", "a b", "\"q\""},
      {"'", "\\"},
      {"-", "-"},
      {"read", "-s", "--shell=", ""},
      {"--=", ""},
      {"-=", ""},
      {"__complete", "__complete", ""},
      {"completion", "--no-descriptions=x", ""},
  };
  for (const auto& words : odd) {
    std::vector<std::string> args = {"__complete"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult r = secrex(args);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(words);
    ASSERT_FALSE(r.out.empty());
    std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    if (r.out.find('\n') == r.out.size() - 1) last = r.out;
    EXPECT_TRUE(last == ":0\n" || last == ":4\n") << testing::PrintToString(words) << r.out;
  }
}

TEST(Complete, NeverReachesTheServer) {
  testsupport::VaultServer server;
  RunResult r = secrexAt(server, {"__complete", "read", "secret/app", ""}, {{"LD_DEBUG", "files"}});
  EXPECT_THAT(r.err, testing::Not(testing::HasSubstr("libcurl")));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace e2e
