// End-to-end tests of the texts the command line prints about itself: help of every command,
// the usage text after errors, the version line, and the help command.
#include "e2e.h"

namespace e2e {
namespace {

using testsupport::secrex;

// Ends every help text below the root; it lists the persistent --addr and --token flags, while
// each command prints its own --help line in its own Flags block.
const std::string kGlobalFlags =
    "Global Flags:\n"
    "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
    "  -t, --token string   Vault access token\n";

// Shared by the root help, the help command's root help and the usage text after an unknown topic.
// generate-fig-spec is listed and docs is not, and names are padded to the width of the longest
// name plus one space.
const std::string kRootCommands =
    "Usage:\n"
    "  secrex [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion        Generate the autocompletion script for the specified shell\n"
    "  delete            delete Short\n"
    "  download          download Short\n"
    "  generate-fig-spec Generate a fig spec\n"
    "  help              Help about any command\n"
    "  password          password Retrieve a password stored in vault.\n"
    "  read              read Short\n"
    "  upload            upload Short\n"
    "  write             write Short\n"
    "\n";

// The leading line break leaves a blank line between the flag block and this closing hint.
const std::string kRootMore = "\nUse \"secrex [command] --help\" for more information about a command.\n";

// The root help shown for no arguments or for -h/--help. Here --addr and --token are the root's
// own flags, listed together with -h and -v.
const std::string kRootHelp =
    "Root Long\n\n" + kRootCommands +
    "Flags:\n"
    "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
    "  -h, --help           help for secrex\n"
    "  -t, --token string   Vault access token\n"
    "  -v, --version        version for secrex\n" +
    kRootMore;

// The root's help as the help command shows it: no version flag exists in such a run.
const std::string kRootHelpWithoutVersion = "Root Long\n\n" + kRootCommands +
                                            "Flags:\n"
                                            "  -a, --addr string    Address to the vault server (default "
                                            "\"http://127.0.0.1:8200\")\n"
                                            "  -h, --help           help for secrex\n"
                                            "  -t, --token string   Vault access token\n" +
                                            kRootMore;

// A command with a handler and no children: long text, use line, its own flags, global flags.
std::string leafHelp(const std::string& text, const std::string& useLine, const std::string& flags) {
  // For example, the delete case gives "delete Long", a blank line, "Usage:" with the use line
  // indented by two spaces, a blank line, "Flags:" with the given block, a blank line and then the
  // global flags; `flags` must end in its own line break.
  return text + "\n\nUsage:\n  " + useLine + "\n\nFlags:\n" + flags + "\n" + kGlobalFlags;
}

// The help of one shell's completion command.
std::string shellHelp(const std::string& shell, const std::string& longText, const std::string& useLine) {
  // Every shell command has the same two flags, with the help line padded to the width of
  // --no-descriptions.
  return leafHelp(longText, useLine,
                  "  -h, --help              help for " + shell +
                      "\n      --no-descriptions   disable completion descriptions\n");
}

// One set of arguments and the exact standard output it must produce.
struct HelpCase {
  std::vector<std::string> args;
  std::string out;
};

std::vector<HelpCase> helpCases() {
  // The flag block of a command whose only flag is help; appending the command name and a line
  // break completes it.
  const std::string onlyHelp = "  -h, --help   help for ";
  // Flags placed before a command name, and "--" before "read", still give the root help; extra
  // words after --help are ignored. The hidden docs command and the genFigSpec alias answer too.
  // Only bash's use line lacks "[flags]".
  return {
      {{}, kRootHelp},
      {{"--help"}, kRootHelp},
      {{"-h"}, kRootHelp},
      {{"-h", "read"}, kRootHelp},
      {{"--", "read", "x"}, kRootHelp},
      {{"help"}, kRootHelpWithoutVersion},
      {{"read", "--help"},
       leafHelp("read Long", "secrex read <path> [flags]",
                "  -h, --help    help for read\n  -s, --shell   Format output for eval(...)\n")},
      {{"read", "--help", "a", "b", "c"},
       leafHelp("read Long", "secrex read <path> [flags]",
                "  -h, --help    help for read\n  -s, --shell   Format output for eval(...)\n")},
      {{"delete", "-h"},
       leafHelp("delete Long", "secrex delete <path> <key> [flags]", onlyHelp + "delete\n")},
      {{"download", "-h"},
       leafHelp("download Long", "secrex download <path> <file> [flags]", onlyHelp + "download\n")},
      {{"upload", "-h"},
       leafHelp("upload Long", "secrex upload <path> <file> [flags]", onlyHelp + "upload\n")},
      {{"write", "-h"},
       leafHelp("write Long", "secrex write <path> <key> [value] [flags]", onlyHelp + "write\n")},
      {{"password", "-h"},
       leafHelp("password Retrieve a password stored in vault. Creates a new password if none exists",
                "secrex password <path> [flags]", onlyHelp + "password\n")},
      {{"docs", "-h"},
       leafHelp("Generate markdown documentation", "secrex docs [flags]",
                "  -h, --help            help for docs\n"
                "  -o, --output string   Output path (default \"./docs\")\n")},
      {{"help", "--help"},
       leafHelp("Help provides help for any command in the application.\n"
                "Simply type secrex help [path to command] for full details.",
                "secrex help [command] [flags]", onlyHelp + "help\n")},
      {{"genFigSpec", "--help"},
       "\nFig is a tool for your command line that adds autocomplete.\n"
       "This command generates a TypeScript file with the skeleton\n"
       "Fig autocomplete spec for your secrex CLI.\n"
       "\n"
       "Usage:\n"
       "  secrex generate-fig-spec [flags]\n"
       "\n"
       "Aliases:\n"
       "  generate-fig-spec, generateFigSpec, genFigSpec\n"
       "\n"
       "Flags:\n"
       "  -h, --help             help for generate-fig-spec\n"
       "      --include-hidden   Include hidden commands in generated Fig autocomplete spec\n"
       "\n" +
           kGlobalFlags},
      {{"completion", "--help"},
       "Generate the autocompletion script for secrex for the specified shell.\n"
       "See each sub-command's help for details on how to use the generated script.\n"
       "\n"
       "Usage:\n"
       "  secrex completion [command]\n"
       "\n"
       "Available Commands:\n"
       "  bash        Generate the autocompletion script for bash\n"
       "  fish        Generate the autocompletion script for fish\n"
       "  powershell  Generate the autocompletion script for powershell\n"
       "  zsh         Generate the autocompletion script for zsh\n"
       "\n"
       "Flags:\n"
       "  -h, --help   help for completion\n"
       "\n" +
           kGlobalFlags +
           "\nUse \"secrex completion [command] --help\" for more information about a command.\n"},
      {{"completion", "bash", "--help"},
       shellHelp("bash",
                 "Generate the autocompletion script for the bash shell.\n\n"
                 "This script depends on the 'bash-completion' package.\n"
                 "If it is not installed already, you can install it via your OS's package manager.\n\n"
                 "To load completions in your current shell session:\n\n"
                 "\tsource <(secrex completion bash)\n\n"
                 "To load completions for every new session, execute once:\n\n"
                 "#### Linux:\n\n"
                 "\tsecrex completion bash > /etc/bash_completion.d/secrex\n\n"
                 "#### macOS:\n\n"
                 "\tsecrex completion bash > /usr/local/etc/bash_completion.d/secrex\n\n"
                 "You will need to start a new shell for this setup to take effect.",
                 "secrex completion bash")},
      {{"completion", "zsh", "-h"},
       shellHelp("zsh",
                 "Generate the autocompletion script for the zsh shell.\n\n"
                 "If shell completion is not already enabled in your environment you will need\n"
                 "to enable it.  You can execute the following once:\n\n"
                 "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
                 "To load completions for every new session, execute once:\n\n"
                 "#### Linux:\n\n"
                 "\tsecrex completion zsh > \"${fpath[1]}/_secrex\"\n\n"
                 "#### macOS:\n\n"
                 "\tsecrex completion zsh > /usr/local/share/zsh/site-functions/_secrex\n\n"
                 "You will need to start a new shell for this setup to take effect.",
                 "secrex completion zsh [flags]")},
      {{"completion", "fish", "-h"},
       shellHelp("fish",
                 "Generate the autocompletion script for the fish shell.\n\n"
                 "To load completions in your current shell session:\n\n"
                 "\tsecrex completion fish | source\n\n"
                 "To load completions for every new session, execute once:\n\n"
                 "\tsecrex completion fish > ~/.config/fish/completions/secrex.fish\n\n"
                 "You will need to start a new shell for this setup to take effect.",
                 "secrex completion fish [flags]")},
      {{"help", "completion", "powershell"},
       shellHelp("powershell",
                 "Generate the autocompletion script for powershell.\n\n"
                 "To load completions in your current shell session:\n\n"
                 "\tsecrex completion powershell | Out-String | Invoke-Expression\n\n"
                 "To load completions for every new session, add the output of the above command\n"
                 "to your powershell profile.",
                 "secrex completion powershell [flags]")},
  };
}

TEST(Help, EveryCommandsHelpTextGoesToStandardOutput) {
  // Every case must exit with 0 and write nothing to standard error; the arguments are printed
  // with each failure so that the failing case can be identified.
  for (const HelpCase& c : helpCases()) {
    RunResult r = secrex(c.args);
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "") << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST(Help, TheHelpCommandShowsWhatTheHelpFlagShows) {
  // The list takes in the hidden docs command, help itself and an alias; for each, the help
  // command's output must match the --help output exactly.
  for (const char* name : {"read", "write", "delete", "docs", "help", "generate-fig-spec", "genFigSpec"}) {
    RunResult byCommand = secrex({"help", name});
    RunResult byFlag = secrex({name, "--help"});
    EXPECT_EQ(byCommand.out, byFlag.out) << name;
    EXPECT_EQ(byCommand.exitCode, 0);
  }
}

TEST(Help, UnknownHelpTopicListsTheWordsAndTheRootUsage) {
  // The usage shown after an unknown topic: the root's commands and its persistent flags, without
  // the long text and without the -h and -v lines.
  const std::string rootUsage = kRootCommands +
                                "Flags:\n"
                                "  -a, --addr string    Address to the vault server (default "
                                "\"http://127.0.0.1:8200\")\n"
                                "  -t, --token string   Vault access token\n" +
                                kRootMore;
  struct Case {
    std::vector<std::string> topics;
    std::string list;
  };
  // A topic stays inside backquotes, tab included. A backquote, a line break, an invalid UTF-8
  // byte, a byte order mark or DEL switches it to double quotes with escapes, so "line\nbreak"
  // shows as "line\\nbreak".
  const Case cases[] = {
      {{"nothing"}, "[`nothing`]"},
      {{"no", "thing"}, "[`no` `thing`]"},
      {{"tab\there", "back`quote", "line\nbreak"}, "[`tab\there` \"back`quote\" \"line\\nbreak\"]"},
      {{"bad\xff", "bom\xEF\xBB\xBF", "del\x7f"}, "[\"bad\\xff\" \"bom\\ufeff\" \"del\\x7f\"]"},
  };
  for (const Case& c : cases) {
    // Windows hands arguments to a program as UTF-16: bytes that are not UTF-8 cannot reach it.
    if (testsupport::testingWindowsBuild() && !allUtf8(c.topics)) continue;
    std::vector<std::string> args = {"help"};
    args.insert(args.end(), c.topics.begin(), c.topics.end());
    RunResult r = secrex(args);
    // An unknown topic still exits with 0, and all of its text goes to standard error.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unknown help topic " + c.list + "\n" + rootUsage);
  }
}

// Writing to /dev/full always fails, so the usage text after the unknown topic cannot be written,
// and that failure must raise the status from 0 to 1.
TEST(Help, UsageWriteFailureEndsWithStatusOne) {
  testsupport::RunOptions options;
  options.program = "/bin/bash";
  // bash -c puts the binary path in $0, so the quoted "$0" runs secrex even when its path holds
  // spaces.
  options.args = {"-c", "\"$0\" help nothing 2>/dev/full", testsupport::secrexBinary()};
  RunResult r = testsupport::run(options);
  EXPECT_EQ(r.exitCode, 1);
}

TEST(Help, VersionLineOnlyOnTheRoot) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string errStart;
  };
  const std::string version = std::string("secrex version ") + SECREX_VERSION_TEXT + "\n";
  // -v before a command still prints the version. An extra word after read makes the root fail on
  // "x". On read itself neither version flag exists, so both forms are errors followed by read's
  // usage.
  const Case cases[] = {
      {{"--version"}, 0, version, ""},
      {{"-v"}, 0, version, ""},
      {{"-v", "read"}, 0, version, ""},
      {{"--version", "read", "x"},
       1,
       "",
       "Error: unknown command \"x\" for \"secrex\"\nRun 'secrex --help' for usage.\n"},
      {{"read", "--version"}, 1, "", "Error: unknown flag: --version\n" + kReadUsageAfterError},
      {{"read", "-v"}, 1, "", "Error: unknown shorthand flag: 'v' in -v\n" + kReadUsageAfterError},
  };
  for (const Case& c : cases) {
    RunResult r = secrex(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    // errStart is compared whole, so it holds the complete expected standard error and not only
    // its start.
    EXPECT_EQ(r.err, c.errStart) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace e2e
