// End-to-end tests of the completion scripts in the shells they are written for. bash (with the
// bash-completion package), zsh and fish load the script that `secrex completion <shell>` prints
// and complete command lines by running the built secrex, found in PATH as a user's would be.
// PowerShell cannot run here; its script is checked as text, as are the fixed parts of the others.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "e2e.h"

namespace e2e {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using testsupport::RunOptions;
using testsupport::TempDir;
using Lines = std::vector<std::string>;

// The drivers in tests/shells/, beside this file.
const std::string kDrivers = (std::filesystem::path(__FILE__).parent_path() / "shells").string();

Lines splitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string kRootChildrenNames[] = {
    "completion", "delete", "download", "generate-fig-spec", "help", "password", "read", "upload", "write"};

// A user's machine in miniature: secrex in a directory at the front of PATH, an empty home, and a
// working directory with two files for the shells to fall back on.
class ShellCompletion : public ::testing::Test {
 protected:
  ShellCompletion() {
    std::filesystem::create_symlink(testsupport::secrexBinary(), bin_.path() + "/secrex");
    work_.write("alpha.txt", "");
    work_.write("beta.txt", "");
  }

  // Runs a program from PATH (a shell) with the flags for `secrex completion <shell>` in
  // SECREX_COMPLETION_FLAGS, where the drivers take them from.
  RunResult shell(const std::string& program, std::vector<std::string> args, Env env = {},
                  const std::string& completionFlags = "") {
    const char* path = std::getenv("PATH");
    env["PATH"] = bin_.path() + ":" + (path ? path : "/usr/bin:/bin");
    env["HOME"] = home_.path();
    env["TERM"] = "dumb";
    if (!completionFlags.empty()) env["SECREX_COMPLETION_FLAGS"] = completionFlags;
    RunOptions options;
    options.program = program;
    options.args = std::move(args);
    options.env = std::move(env);
    options.cwd = work_.path();
    options.timeoutSeconds = 60;
    RunResult result = testsupport::run(options);
    EXPECT_FALSE(result.timedOut) << result.err;
    return result;
  }

  TempDir bin_, home_, work_;
};

// ---------------------------------------------------------------------------------------------
// The script texts.

std::string script(const std::string& shell, const std::vector<std::string>& flags = {}) {
  std::vector<std::string> args{"completion", shell};
  args.insert(args.end(), flags.begin(), flags.end());
  RunResult result = testsupport::secrex(args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  return result.out;
}

const std::string kShells[] = {"bash", "zsh", "fish", "powershell"};

TEST(CompletionScriptText, FirstLinesHoldTheProgramNameIn36Columns) {
  const std::string padded = "secrex" + std::string(30, ' ');
  EXPECT_THAT(script("bash"), StartsWith("# bash completion V2 for " + padded + " -*- shell-script -*-\n"));
  EXPECT_THAT(script("zsh"), StartsWith("#compdef _secrex secrex\n\n# zsh completion for " + padded +
                                        " -*- shell-script -*-\n"));
  EXPECT_THAT(script("fish"), StartsWith("# fish completion for " + padded + " -*- shell-script -*-\n"));
  EXPECT_THAT(script("powershell"),
              StartsWith("# powershell completion for " + padded + " -*- shell-script -*-\n"));
}

TEST(CompletionScriptText, FixedNamesAndRegistration) {
  const std::map<std::string, Lines> expected = {
      {"bash",
       {"__secrex_debug()", "__secrex_init_completion()", "__secrex_get_completion_results()",
        "__secrex_process_completion_results()", "__secrex_handle_completion_types()",
        "__secrex_handle_standard_completion_case()", "__secrex_handle_special_char()",
        "__secrex_format_comp_descriptions()", "__start_secrex()",
        "complete -o default -F __start_secrex secrex\n",
        "complete -o default -o nospace -F __start_secrex secrex\n"}},
      {"zsh", {"__secrex_debug()", "_secrex()", "_secrex \"$@\""}},
      {"fish",
       {"function __secrex_debug\n", "function __secrex_perform_completion\n",
        "function __secrex_prepare_completions\n", "__secrex_comp_results", "type -q \"secrex\"",
        "complete --do-complete \"secrex \"", "complete -c secrex -e\n",
        "complete -c secrex -n '__secrex_prepare_completions' -f -a '$__secrex_comp_results'\n"}},
      {"powershell",
       {"function __secrex_debug {", "filter __secrex_escapeStringWithSpecialChars {",
        "Register-ArgumentCompleter -CommandName 'secrex' -ScriptBlock {\n    param(\n        "
        "$WordToComplete,\n"
        "        $CommandAst,\n        $CursorPosition\n    )\n",
        // The request: the program word as typed, the request command, the arguments, and an
        // explicit empty argument when the cursor follows a blank.
        "$Program, $Arguments = $Command.Split(\" \", 2)",
        "$RequestComp = \"$Program __complete $Arguments\"", "$RequestComp = \"$RequestComp\" + ' `\"`\"'",
        "'ParameterValue'"}},
  };
  for (const auto& [shell, names] : expected) {
    SCOPED_TRACE(shell);
    std::string text = script(shell);
    for (const std::string& name : names) EXPECT_THAT(text, HasSubstr(name));
  }
}

// Each script holds the five directive bits as named constants and tests them bit by bit.
TEST(CompletionScriptText, DirectiveConstants) {
  const Lines shellStyle = {"local shellCompDirectiveError=1", "local shellCompDirectiveNoSpace=2",
                            "local shellCompDirectiveNoFileComp=4", "local shellCompDirectiveFilterFileExt=8",
                            "local shellCompDirectiveFilterDirs=16"};
  const std::map<std::string, Lines> definitions = {
      {"bash", shellStyle},
      {"zsh", shellStyle},
      {"fish",
       {"set -l shellCompDirectiveError 1", "set -l shellCompDirectiveNoSpace 2",
        "set -l shellCompDirectiveNoFileComp 4", "set -l shellCompDirectiveFilterFileExt 8",
        "set -l shellCompDirectiveFilterDirs 16"}},
      {"powershell",
       {"$ShellCompDirectiveError = 1", "$ShellCompDirectiveNoSpace = 2", "$ShellCompDirectiveNoFileComp = 4",
        "$ShellCompDirectiveFilterFileExt = 8", "$ShellCompDirectiveFilterDirs = 16"}},
  };
  const std::regex constantName("[sS]hellCompDirective[A-Za-z]+");
  for (const auto& [shell, lines] : definitions) {
    SCOPED_TRACE(shell);
    const std::string text = script(shell);
    for (const std::string& line : lines) {
      EXPECT_THAT(text, HasSubstr(line + "\n"));
      // Defined and used: the name appears in a bit test too.
      std::smatch name;
      ASSERT_TRUE(std::regex_search(line, name, constantName));
      std::regex uses(name.str() + "\\b");
      EXPECT_GE(std::distance(std::sregex_iterator(text.begin(), text.end(), uses), std::sregex_iterator()),
                2)
          << name.str();
    }
  }
}

// --no-descriptions changes the request command and nothing else; no placeholder is left over.
TEST(CompletionScriptText, NoDescriptionsChangesOnlyTheRequestCommand) {
  for (const std::string& shell : kShells) {
    SCOPED_TRACE(shell);
    const std::string plain = script(shell);
    EXPECT_THAT(plain, Not(HasSubstr("{{")));
    EXPECT_THAT(plain, Not(HasSubstr("__completeNoDesc")));
    std::string swapped;
    std::size_t pos = 0;
    for (std::size_t at; (at = plain.find("__complete", pos)) != std::string::npos; pos = at + 10)
      swapped += plain.substr(pos, at - pos) + "__completeNoDesc";
    EXPECT_NE(pos, 0u) << "no request command in the script";
    swapped += plain.substr(pos);
    EXPECT_EQ(script(shell, {"--no-descriptions"}), swapped);
  }
}

// ---------------------------------------------------------------------------------------------
// bash: the function registered for secrex, called as bash calls it at a Tab press.

struct BashCase {
  std::string line;   // up to the cursor
  Lines words;        // as bash splits the line; the last is the word under the cursor
  Env env;            // COLUMNS, COMP_TYPE
  std::string flags;  // for `secrex completion bash`
  Lines replies;
};

class BashCompletion : public ShellCompletion {
 protected:
  Lines replies(const BashCase& c) {
    std::vector<std::string> args{kDrivers + "/bash_complete.sh", c.line};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult result = shell("bash", args, c.env, c.flags);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Lines out;
    for (const std::string& line : splitLines(result.out)) {
      EXPECT_THAT(line, StartsWith("reply: "));
      out.push_back(line.substr(7));
    }
    return out;
  }
};

TEST_F(BashCompletion, Replies) {
  const Env wide{{"COLUMNS", "100"}};
  const std::vector<BashCase> cases = {
      {"secrex ",
       {"secrex", ""},
       wide,
       "",
       {"completion         (Generate the autocompletion script for the specified shell)",
        "delete             (delete Short)", "download           (download Short)",
        "generate-fig-spec  (Generate a fig spec)", "help               (Help about any command)",
        "password           (password Retrieve a password stored in vault.)",
        "read               (read Short)", "upload             (upload Short)",
        "write              (write Short)"}},
      {"secrex ",
       {"secrex", ""},
       wide,
       "--no-descriptions",
       Lines(std::begin(kRootChildrenNames), std::end(kRootChildrenNames))},
      // One reply is the value alone, ready to be put on the line.
      {"secrex rea", {"secrex", "rea"}, wide, "", {"read"}},
      {"secrex read -",
       {"secrex", "read", "-"},
       wide,
       "",
       {"--addr   (Address to the vault server)", "-a       (Address to the vault server)",
        "--token  (Vault access token)", "-t       (Vault access token)",
        "--shell  (Format output for eval(...))", "-s       (Format output for eval(...))"}},
      {"secrex completion ",
       {"secrex", "completion", ""},
       wide,
       "",
       {"bash        (Generate the autocompletion script for bash)",
        "fish        (Generate the autocompletion script for fish)",
        "powershell  (Generate the autocompletion script for powershell)",
        "zsh         (Generate the autocompletion script for zsh)"}},
      // Nothing to offer: bash falls back to file names (see the terminal tests below).
      {"secrex read ", {"secrex", "read", ""}, wide, "", {}},
      {"secrex --addr=", {"secrex", "--addr", "="}, wide, "", {}},
      {"secrex --addr=ht", {"secrex", "--addr", "=", "ht"}, wide, "", {}},
      // A program that cannot be run prints no directive: no replies, and no failure.
      {"/nonexistent/secrex rea", {"/nonexistent/secrex", "rea"}, wide, "", {}},
      // Descriptions are cut to the terminal width: with room for a column of them, the values
      // are padded to the longest; without, each gets what its own value leaves.
      {"secrex ",
       {"secrex", ""},
       {{"COLUMNS", "40"}},
       "",
       {"completion         (Generate the autoc…)", "delete             (delete Short)",
        "download           (download Short)", "generate-fig-spec  (Generate a fig spec)",
        "help               (Help about any com…)", "password           (password Retrieve …)",
        "read               (read Short)", "upload             (upload Short)",
        "write              (write Short)"}},
      {"secrex co", {"secrex", "co"}, {{"COLUMNS", "20"}}, "", {"completion"}},
      {"secrex d",
       {"secrex", "d"},
       {{"COLUMNS", "20"}},
       "",
       {"delete  (delete Sh…)", "download  (downloa…)"}},
      // Menu completion and insert-completions take bare values.
      {"secrex d", {"secrex", "d"}, {{"COLUMNS", "100"}, {"COMP_TYPE", "37"}}, "", {"delete", "download"}},
      {"secrex d", {"secrex", "d"}, {{"COLUMNS", "100"}, {"COMP_TYPE", "42"}}, "", {"delete", "download"}},
  };
  for (const BashCase& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\" " + c.flags);
    EXPECT_THAT(replies(c), ElementsAreArray(c.replies));
  }
}

TEST_F(BashCompletion, TracesToTheDebugFileWhenAsked) {
  const std::string debugFile = home_.path() + "/completion.log";
  BashCase c{"secrex rea", {"secrex", "rea"}, {{"BASH_COMP_DEBUG_FILE", debugFile}}, "", {"read"}};
  EXPECT_THAT(replies(c), ElementsAre("read"));
  std::string trace = home_.read("completion.log");
  EXPECT_THAT(trace, AllOf(HasSubstr("secrex __complete rea"), HasSubstr("directive is: 4")));
}

TEST_F(BashCompletion, ScriptPassesShellcheck) {
  for (const char* flags : {"", "--no-descriptions"}) {
    RunResult result = shell(
        "bash", {"-c", "secrex completion bash $SECREX_COMPLETION_FLAGS | shellcheck -s bash -"}, {}, flags);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  }
}

// ---------------------------------------------------------------------------------------------
// bash and zsh in a terminal: each line is typed, Tab pressed once, and the line after it and
// the listing shown are read back (tests/shells/pty_complete.zsh).

struct TabPress {
  std::string buffer;  // the command line after Tab
  Lines listing;       // what the shell listed below it
};

class TerminalCompletion : public ShellCompletion {
 protected:
  std::map<std::string, TabPress> pressTab(const std::string& shellName, const Lines& lines,
                                           const std::string& flags = "") {
    std::vector<std::string> args{"-f", kDrivers + "/pty_complete.zsh", shellName};
    args.insert(args.end(), lines.begin(), lines.end());
    RunResult result = shell("zsh", args, {}, flags);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::map<std::string, TabPress> presses;
    TabPress* current = nullptr;
    for (const std::string& line : splitLines(result.out)) {
      if (line.starts_with("line: ")) {
        current = &presses[line.substr(6)];
      } else if (current && line.starts_with("buffer: ")) {
        current->buffer = line.substr(8);
      } else if (current && line.starts_with("list: ")) {
        current->listing.push_back(line.substr(6));
      } else {
        ADD_FAILURE() << "unexpected driver output: " << line;
      }
    }
    EXPECT_EQ(presses.size(), lines.size()) << result.out << result.err;
    return presses;
  }
};

// What every shell must do with Tab after these lines, beyond the listing of candidates:
// a single candidate is put on the line, and a path argument or a flag value falls back to file
// names, but not where the request says there is nothing to complete.
const Lines kInsertionLines = {"secrex rea", "secrex read al", "secrex --addr=al",
                               "secrex completion bash al", "secrex read "};

void expectInsertions(std::map<std::string, TabPress>& presses) {
  EXPECT_EQ(presses["secrex rea"].buffer, "secrex read ");
  EXPECT_EQ(presses["secrex read al"].buffer, "secrex read alpha.txt ");
  EXPECT_EQ(presses["secrex --addr=al"].buffer, "secrex --addr=alpha.txt ");
  EXPECT_EQ(presses["secrex completion bash al"].buffer, "secrex completion bash al");
  EXPECT_THAT(presses["secrex completion bash al"].listing, IsEmpty());
  EXPECT_EQ(presses["secrex read "].buffer, "secrex read ");
  ASSERT_EQ(presses["secrex read "].listing.size(), 1u);
  EXPECT_THAT(presses["secrex read "].listing[0], AllOf(HasSubstr("alpha.txt"), HasSubstr("beta.txt")));
}

TEST_F(TerminalCompletion, BashInsertsAndFallsBackToFileNames) {
  Lines lines = kInsertionLines;
  lines.push_back("secrex ");
  auto presses = pressTab("bash", lines);
  expectInsertions(presses);
  // readline lists the replies in columns, descriptions beside the values.
  std::string listing;
  for (const std::string& line : presses["secrex "].listing) listing += line + "\n";
  EXPECT_THAT(
      listing,
      AllOf(HasSubstr("completion         (Generate the autocompletion script for the specified shell)"),
            HasSubstr("read               (read Short)")));
  EXPECT_EQ(presses["secrex "].buffer, "secrex ");
}

TEST_F(TerminalCompletion, Zsh) {
  Lines lines = kInsertionLines;
  lines.insert(lines.end(), {"secrex ", "secrex read -", "secrex completion "});
  auto presses = pressTab("zsh", lines);
  expectInsertions(presses);
  EXPECT_THAT(
      presses["secrex "].listing,
      ElementsAre("completion         -- Generate the autocompletion script for the specified shell",
                  "delete             -- delete Short", "download           -- download Short",
                  "generate-fig-spec  -- Generate a fig spec", "help               -- Help about any command",
                  "password           -- password Retrieve a password stored in vault.",
                  "read               -- read Short", "upload             -- upload Short",
                  "write              -- write Short"));
  // zsh puts a flag and its shorthand with the same description on one line.
  EXPECT_THAT(presses["secrex read -"].listing, ElementsAre("--addr   -a  -- Address to the vault server",
                                                            "--shell  -s  -- Format output for eval(...)",
                                                            "--token  -t  -- Vault access token"));
  EXPECT_EQ(presses["secrex read -"].buffer, "secrex read -");
  EXPECT_THAT(presses["secrex completion "].listing,
              ElementsAre("bash        -- Generate the autocompletion script for bash",
                          "fish        -- Generate the autocompletion script for fish",
                          "powershell  -- Generate the autocompletion script for powershell",
                          "zsh         -- Generate the autocompletion script for zsh"));
}

TEST_F(TerminalCompletion, ZshWithoutDescriptions) {
  auto presses = pressTab("zsh", {"secrex ", "secrex rea"}, "--no-descriptions");
  // The names alone, in columns.
  Lines names;
  for (const std::string& line : presses["secrex "].listing) {
    std::istringstream words(line);
    for (std::string word; words >> word;) names.push_back(word);
  }
  EXPECT_THAT(names, ElementsAreArray(kRootChildrenNames));
  EXPECT_EQ(presses["secrex rea"].buffer, "secrex read ");
}

// ---------------------------------------------------------------------------------------------
// fish: its own completion machinery, asked through `complete --do-complete`.

class FishCompletion : public ShellCompletion {
 protected:
  std::map<std::string, Lines> complete(const Lines& lines, const std::string& flags = "") {
    std::vector<std::string> args{"--no-config", "-c",
                                  "secrex completion fish $SECREX_COMPLETION_FLAGS | source\n"
                                  "for line in $argv\n"
                                  "    echo \"line: $line\"\n"
                                  "    complete --do-complete \"$line\"\n"
                                  "end\n"};
    args.insert(args.end(), lines.begin(), lines.end());
    RunResult result = shell("fish", args, {}, flags);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::map<std::string, Lines> candidates;
    Lines* current = nullptr;
    for (const std::string& line : splitLines(result.out)) {
      if (line.starts_with("line: ")) {
        current = &candidates[line.substr(6)];
      } else if (current) {
        current->push_back(line);
      } else {
        ADD_FAILURE() << "unexpected output: " << line;
      }
    }
    EXPECT_EQ(candidates.size(), lines.size()) << result.out;
    return candidates;
  }
};

TEST_F(FishCompletion, Candidates) {
  auto got = complete({"secrex ", "secrex rea", "secrex read -", "secrex completion ", "secrex read ",
                       "secrex read al", "secrex --addr=", "secrex completion bash al"});
  EXPECT_THAT(got["secrex "],
              ElementsAre("completion\tGenerate the autocompletion script for the specified shell",
                          "delete\tdelete Short", "download\tdownload Short",
                          "generate-fig-spec\tGenerate a fig spec", "help\tHelp about any command",
                          "password\tpassword Retrieve a password stored in vault.", "read\tread Short",
                          "upload\tupload Short", "write\twrite Short"));
  EXPECT_THAT(got["secrex rea"], ElementsAre("read\tread Short"));
  // fish sorts the candidates itself.
  EXPECT_THAT(got["secrex read -"],
              ElementsAre("-a\tAddress to the vault server", "-s\tFormat output for eval(...)",
                          "-t\tVault access token", "--addr\tAddress to the vault server",
                          "--shell\tFormat output for eval(...)", "--token\tVault access token"));
  EXPECT_THAT(got["secrex completion "],
              ElementsAre("bash\tGenerate the autocompletion script for bash",
                          "fish\tGenerate the autocompletion script for fish",
                          "powershell\tGenerate the autocompletion script for powershell",
                          "zsh\tGenerate the autocompletion script for zsh"));
  // Nothing from the request and no objection: fish completes file names, after "=" as well.
  EXPECT_THAT(got["secrex read "], ElementsAre("alpha.txt", "beta.txt"));
  EXPECT_THAT(got["secrex read al"], ElementsAre("alpha.txt"));
  EXPECT_THAT(got["secrex --addr="], ElementsAre("--addr=alpha.txt", "--addr=beta.txt"));
  // Directive 4: no candidates and no file names.
  EXPECT_THAT(got["secrex completion bash al"], IsEmpty());
}

TEST_F(FishCompletion, WithoutDescriptions) {
  auto got = complete({"secrex ", "secrex rea"}, "--no-descriptions");
  EXPECT_THAT(got["secrex "], ElementsAreArray(kRootChildrenNames));
  EXPECT_THAT(got["secrex rea"], ElementsAre("read"));
}

}  // namespace
}  // namespace e2e
