// End-to-end tests of the hidden docs command: the Markdown reference pages it writes, their
// order, and its failures.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "e2e.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testsupport::secrex;
using testsupport::TempDir;

// The pages in the order they are written: children before their parent, siblings by name.
const std::vector<std::string> kPagesInOrder = {
    "secrex_completion_bash.md",
    "secrex_completion_fish.md",
    "secrex_completion_powershell.md",
    "secrex_completion_zsh.md",
    "secrex_completion.md",
    "secrex_delete.md",
    "secrex_download.md",
    "secrex_generate-fig-spec.md",
    "secrex_password.md",
    "secrex_read.md",
    "secrex_upload.md",
    "secrex_write.md",
    "secrex.md",
};

// The global-flag block that every page except the root carries just before SEE ALSO; the root
// lists these flags under its own Options instead.
const std::string kInherited =
    "### Options inherited from parent commands\n"
    "\n"
    "```\n"
    "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
    "  -t, --token string   Vault access token\n"
    "```\n"
    "\n";

// The single link back to the root used by every leaf page; the tab before " - " is part of the
// expected text.
const std::string kSeeAlsoRoot = "### SEE ALSO\n\n* [secrex](secrex.md)\t - Root Short\n\n";

// Spelled out rather than built by leafPage because read has a second flag of its own, which
// widens the help column to four spaces of padding.
const std::string kReadPage =
    "## secrex read\n"
    "\n"
    "read Short\n"
    "\n"
    "### Synopsis\n"
    "\n"
    "read Long\n"
    "\n"
    "```\n"
    "secrex read <path> [flags]\n"
    "```\n"
    "\n"
    "### Options\n"
    "\n"
    "```\n"
    "  -h, --help    help for read\n"
    "  -s, --shell   Format output for eval(...)\n"
    "```\n"
    "\n"
    "### Options inherited from parent commands\n"
    "\n"
    "```\n"
    "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
    "  -t, --token string   Vault access token\n"
    "```\n"
    "\n"
    "### SEE ALSO\n"
    "\n"
    "* [secrex](secrex.md)\t - Root Short\n"
    "\n";

// The root has no use-line block, merges the global flags into its own Options sorted by name, and
// links every visible child by name; the hidden docs command and the help command appear nowhere.
const std::string kRootPage =
    "## secrex\n"
    "\n"
    "Root Short\n"
    "\n"
    "### Synopsis\n"
    "\n"
    "Root Long\n"
    "\n"
    "### Options\n"
    "\n"
    "```\n"
    "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
    "  -h, --help           help for secrex\n"
    "  -t, --token string   Vault access token\n"
    "```\n"
    "\n"
    "### SEE ALSO\n"
    "\n"
    "* [secrex completion](secrex_completion.md)\t - Generate the autocompletion script for the specified "
    "shell\n"
    "* [secrex delete](secrex_delete.md)\t - delete Short\n"
    "* [secrex download](secrex_download.md)\t - download Short\n"
    "* [secrex generate-fig-spec](secrex_generate-fig-spec.md)\t - Generate a fig spec\n"
    "* [secrex password](secrex_password.md)\t - password Retrieve a password stored in vault.\n"
    "* [secrex read](secrex_read.md)\t - read Short\n"
    "* [secrex upload](secrex_upload.md)\t - upload Short\n"
    "* [secrex write](secrex_write.md)\t - write Short\n"
    "\n";

// A page with a synopsis, a use line, only the help flag of its own, the global flags and the
// root as its only link.
std::string leafPage(const std::string& name, const std::string& shortText, const std::string& longText,
                     const std::string& use) {
  // The three spaces after --help match the column width only when help is the page's only own
  // flag; a page with more flags needs its own literal.
  return "## secrex " + name + "\n\n" + shortText + "\n\n### Synopsis\n\n" + longText + "\n\n```\nsecrex " +
         use + " [flags]\n```\n\n### Options\n\n```\n  -h, --help   help for " + name + "\n```\n\n" +
         kInherited + kSeeAlsoRoot;
}

// Every page whose text is short enough to spell out; the four shell pages are checked by
// their parts in ShellPagesHaveTheirUseLineFlagsAndLink.
std::map<std::string, std::string> expectedPages() {
  // Keyed by file name, so the test that uses this map compares each page on its own and names the
  // first page that differs.
  return {
      {"secrex.md", kRootPage},
      {"secrex_read.md", kReadPage},
      {"secrex_delete.md", leafPage("delete", "delete Short", "delete Long", "delete <path> <key>")},
      {"secrex_download.md",
       leafPage("download", "download Short", "download Long", "download <path> <file>")},
      {"secrex_upload.md", leafPage("upload", "upload Short", "upload Long", "upload <path> <file>")},
      {"secrex_write.md", leafPage("write", "write Short", "write Long", "write <path> <key> [value]")},
      {"secrex_password.md",
       leafPage("password", "password Retrieve a password stored in vault.",
                "password Retrieve a password stored in vault. Creates a new password if none exists",
                "password <path>")},
      // The long text starts and ends with a line break of its own, kept as stored.
      {"secrex_generate-fig-spec.md",
       "## secrex generate-fig-spec\n"
       "\n"
       "Generate a fig spec\n"
       "\n"
       "### Synopsis\n"
       "\n"
       "\n"
       "Fig is a tool for your command line that adds autocomplete.\n"
       "This command generates a TypeScript file with the skeleton\n"
       "Fig autocomplete spec for your secrex CLI.\n"
       "\n"
       "\n"
       "```\n"
       "secrex generate-fig-spec [flags]\n"
       "```\n"
       "\n"
       "### Options\n"
       "\n"
       "```\n"
       "  -h, --help             help for generate-fig-spec\n"
       "      --include-hidden   Include hidden commands in generated Fig autocomplete spec\n"
       "```\n"
       "\n" +
           kInherited + kSeeAlsoRoot},
      // No handler, so no use line; its children are linked, its help command is not.
      {"secrex_completion.md",
       "## secrex completion\n"
       "\n"
       "Generate the autocompletion script for the specified shell\n"
       "\n"
       "### Synopsis\n"
       "\n"
       "Generate the autocompletion script for secrex for the specified shell.\n"
       "See each sub-command's help for details on how to use the generated script.\n"
       "\n"
       "\n"
       "### Options\n"
       "\n"
       "```\n"
       "  -h, --help   help for completion\n"
       "```\n"
       "\n" +
           kInherited +
           "### SEE ALSO\n"
           "\n"
           "* [secrex](secrex.md)\t - Root Short\n"
           "* [secrex completion bash](secrex_completion_bash.md)\t - Generate the autocompletion script for "
           "bash\n"
           "* [secrex completion fish](secrex_completion_fish.md)\t - Generate the autocompletion script for "
           "fish\n"
           "* [secrex completion powershell](secrex_completion_powershell.md)\t - Generate the "
           "autocompletion "
           "script for powershell\n"
           "* [secrex completion zsh](secrex_completion_zsh.md)\t - Generate the autocompletion script for "
           "zsh\n"
           "\n"},
  };
}

// Collects direct entries only, files and directories alike, as a set so directory iteration order
// does not matter; fs::directory_iterator throws if dir does not exist.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Reads every entry of dir as a file; the result compares equal only if both runs produced the
// same names with the same bytes.
std::map<std::string, std::string> contentsOf(const TempDir& base, const std::string& dir) {
  std::map<std::string, std::string> pages;
  for (const std::string& name : filesIn(base.path() + "/" + dir)) pages[name] = base.read(dir + "/" + name);
  return pages;
}

// The usage text that follows every error message on stderr; tests append it after "Error: ...\n".
const std::string kDocsUsage =
    "Usage:\n"
    "  secrex docs [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help            help for docs\n"
    "  -o, --output string   Output path (default \"./docs\")\n"
    "\n"
    "Global Flags:\n"
    "  -a, --addr string    Address to the vault server (default \"http://127.0.0.1:8200\")\n"
    "  -t, --token string   Vault access token\n"
    "\n";

// With no -o the pages land in ./docs under the working directory; the set comparison also proves
// no extra file, such as a page for docs itself, is written.
TEST(Docs, WritesOnePagePerVisibleCommandIntoDocs) {
  TempDir dir;
  // An empty environment and a fresh directory keep any ambient VAULT_ variables or .env from
  // reaching this run.
  RunResult r = secrex({"docs"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(filesIn(dir.path() + "/docs"), std::set<std::string>(kPagesInOrder.begin(), kPagesInOrder.end()));
  for (const auto& [name, text] : expectedPages()) EXPECT_EQ(dir.read("docs/" + name), text) << name;
}

// The long text of the shell pages is only checked where it starts and where it ends, with
// everything after the synopsis compared exactly.
TEST(Docs, ShellPagesHaveTheirUseLineFlagsAndLink) {
  TempDir dir;
  secrex({"docs"}, {}, dir.path());
  const std::string seeAlso =
      "### SEE ALSO\n\n"
      "* [secrex completion](secrex_completion.md)\t - Generate the autocompletion script for the specified "
      "shell\n\n";
  struct Case {
    std::string shell;
    std::string useLine;  // bash turns the " [flags]" suffix off
  };
  // Every shell page links only to completion, not to the root, so one seeAlso string serves all
  // four.
  const Case cases[] = {
      {"bash", "secrex completion bash"},
      {"fish", "secrex completion fish [flags]"},
      {"powershell", "secrex completion powershell [flags]"},
      {"zsh", "secrex completion zsh [flags]"},
  };
  for (const Case& c : cases) {
    std::string page = dir.read("docs/secrex_completion_" + c.shell + ".md");
    std::string tail = "```\n" + c.useLine +
                       "\n```\n\n"
                       "### Options\n\n```\n"
                       "  -h, --help              help for " +
                       c.shell +
                       "\n"
                       "      --no-descriptions   disable completion descriptions\n"
                       "```\n\n" +
                       kInherited + seeAlso;
    EXPECT_TRUE(page.starts_with("## secrex completion " + c.shell +
                                 "\n\nGenerate the autocompletion script for " + c.shell +
                                 "\n\n### Synopsis\n\nGenerate the autocompletion script for "))
        << page;
    // The final period of the long text is followed by three line breaks before the use-line
    // fence, one from the text itself and two from the page layout.
    EXPECT_TRUE(page.ends_with(".\n\n\n" + tail)) << page;
  }
}

// The same pages whatever else the run was given: extra words, another address on the command
// line, in the environment or in .env (the pages show declared defaults), an old set to replace.
TEST(Docs, SamePagesWhateverTheRunWasGiven) {
  // The reference run in its own directory gives the pages every case below must reproduce byte
  // for byte.
  TempDir reference;
  secrex({"docs"}, {}, reference.path());
  const std::map<std::string, std::string> expected = contentsOf(reference, "docs");
  // Stops here, so that a partial reference never turns into misleading per-case failures.
  ASSERT_EQ(expected.size(), kPagesInOrder.size());

  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string dotEnv;
    // When set, a first run writes the pages so the measured run must replace them, not append to
    // them or fail on existing files.
    bool overAnEarlierRun = false;
  };
  // The cases put flags after the command, before it, in the environment and in .env; none of them
  // changes the addr default the pages show.
  const Case cases[] = {
      {{"docs"}, {}, "", true},
      {{"docs", "extra", "words"}, {}, ""},
      {{"docs", "--addr", "http://elsewhere:1", "-t", "t0k"}, {}, ""},
      {{"-a", "http://elsewhere:1", "docs"}, {}, ""},
      {{"docs"}, {{"VAULT_ADDR", "http://elsewhere:2"}, {"VAULT_TOKEN", "t0k"}}, ""},
      {{"docs"}, {}, "VAULT_ADDR=http://elsewhere:3\nVAULT_TOKEN=t0k\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The .env is written before either run, so an earlier run also sees it.
    if (!c.dotEnv.empty()) dir.write(".env", c.dotEnv);
    if (c.overAnEarlierRun) secrex({"docs"}, {}, dir.path());
    RunResult r = secrex(c.args, c.env, dir.path());
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(c.args);
    // Output and error are joined, so a warning on stderr fails the case just as stdout text
    // would.
    EXPECT_EQ(r.out + r.err, "") << testing::PrintToString(c.args);
    EXPECT_EQ(contentsOf(dir, "docs"), expected) << testing::PrintToString(c.args);
  }
}

// The output path has two missing levels under an existing directory that already holds a file of
// the user's.
TEST(Docs, OutputDirectoryIsCreatedWithItsParentsAndOtherFilesStay) {
  TempDir dir;
  dir.write("out/keep.txt", "mine\n");
  RunResult r = secrex({"docs", "-o", "out/a/b"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
  // Only "a" is added beside keep.txt: the pages go into out/a/b, not into out.
  EXPECT_EQ(filesIn(dir.path() + "/out"), (std::set<std::string>{"a", "keep.txt"}));
  EXPECT_EQ(dir.read("out/keep.txt"), "mine\n");
  EXPECT_EQ(filesIn(dir.path() + "/out/a/b").size(), kPagesInOrder.size());
  EXPECT_EQ(dir.read("out/a/b/secrex_read.md"), kReadPage);
}

// Every case pre-creates a regular file named "file" in the working directory.
TEST(Docs, OutputThatCannotBeADirectoryFailsWithTheMkdirError) {
  struct Case {
    std::string output;
    std::string message;
  };
  // For "file/sub" the error names "file", the first component that is not a directory; an empty
  // output path fails on mkdir of the empty name.
  const Case cases[] = {
      {"file", "mkdir file: not a directory"},
      {"file/sub", "mkdir file: not a directory"},
      {"", "mkdir : no such file or directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("file", "x");
    RunResult r = secrex({"docs", "--output", c.output}, {}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.output;
    EXPECT_EQ(r.out, "") << c.output;
    EXPECT_EQ(r.err, "Error: " + c.message + "\n" + kDocsUsage) << c.output;
    // Nothing is created on failure: the directory still holds only the pre-made file.
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"file"}) << c.output;
  }
}

// A page whose file name is taken by a directory cannot be opened. What was written before it
// shows the order: children before their parent, siblings by name, the root last. The path in
// the message is cleaned.
TEST(Docs, OpenFailureStopsAtThatPageAndShowsTheWritingOrder) {
  // Each case plants a directory where one page would be written, so opening that page fails.
  struct Case {
    std::string output;
    std::string blocked;
    std::string cleanPath;
  };
  // The output spellings "./docs", "docs/" and ".//docs/../docs" all show up in the message as
  // "docs".
  const Case cases[] = {
      {"docs", "secrex_completion_bash.md", "docs/secrex_completion_bash.md"},
      {"./docs", "secrex_completion_fish.md", "docs/secrex_completion_fish.md"},
      {"docs/", "secrex_completion.md", "docs/secrex_completion.md"},
      {".//docs/../docs", "secrex_password.md", "docs/secrex_password.md"},
      {"docs", "secrex.md", "docs/secrex.md"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // create_directories also creates docs itself, so every page before the blocked one can still
    // be written.
    fs::create_directories(dir.path() + "/docs/" + c.blocked);
    RunResult r = secrex({"docs", "-o", c.output}, {}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.blocked;
    EXPECT_EQ(r.err, "Error: open " + c.cleanPath + ": is a directory\n" + kDocsUsage) << c.blocked;

    auto blocked = std::find(kPagesInOrder.begin(), kPagesInOrder.end(), c.blocked);
    // The expected set runs through the blocked name, since its directory is an entry; for example
    // blocking secrex_completion.md gives the four shell pages plus that directory, five entries.
    std::set<std::string> expected(kPagesInOrder.begin(), blocked + 1);
    EXPECT_EQ(filesIn(dir.path() + "/docs"), expected) << c.blocked;
  }
}

// /dev/full takes the open but refuses the write: the page that failed is named, the pages
// before it stay, no later page is written.
TEST(Docs, WriteFailureStopsAtThatPage) {
  // The symlink takes the place of the delete page, so the program opens /dev/full through it and
  // its write fails with ENOSPC.
  TempDir dir;
  fs::create_directories(dir.path() + "/docs");
  fs::create_symlink("/dev/full", dir.path() + "/docs/secrex_delete.md");
  RunResult r = secrex({"docs"}, {}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: write docs/secrex_delete.md: no space left on device\n" + kDocsUsage);
  auto failed = std::find(kPagesInOrder.begin(), kPagesInOrder.end(), "secrex_delete.md");
  // The expected six entries are the five completion pages written earlier and the symlink itself,
  // and nothing from download onward.
  EXPECT_EQ(filesIn(dir.path() + "/docs"), std::set<std::string>(kPagesInOrder.begin(), failed + 1));
}

// Pages and directories get the usual bits less the umask: 0666 and 0777.
TEST(Docs, PermissionBitsFollowTheUmask) {
  // Run through bash so the umask is set for the program alone; "$0" is bound to the binary path,
  // and exec keeps that umask.
  SKIP_FOR_WINDOWS_BUILD("Unix permission bits and the umask");
  TempDir dir;
  testsupport::RunOptions options;
  options.program = "/bin/bash";
  options.args = {"-c", "umask 002 && exec \"$0\" docs -o out/pages", testsupport::secrexBinary()};
  options.cwd = dir.path();
  RunResult r = testsupport::run(options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto bits = [&](const std::string& name) { return fs::status(dir.path() + "/" + name).permissions(); };
  // With umask 002, 0777 becomes 0775 for both directories the program creates.
  EXPECT_EQ(bits("out"), fs::perms(0775));
  EXPECT_EQ(bits("out/pages"), fs::perms(0775));
  // And 0666 becomes 0664 for every page.
  for (const std::string& page : kPagesInOrder) EXPECT_EQ(bits("out/pages/" + page), fs::perms(0664)) << page;
}

TEST(Docs, UnwritableDirectoryFailsWithTheOpenErrorOfTheFirstPage) {
  // Root ignores the directory's permission bits, so the open would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "permission checks do not apply to root";
  TempDir dir;
  fs::create_directories(dir.path() + "/ro");
  // 0555 leaves the directory readable and searchable but not writable.
  chmod((dir.path() + "/ro").c_str(), 0555);
  RunResult r = secrex({"docs", "-o", "ro"}, {}, dir.path());
  // Write permission is given back right after the run, before anything else touches the
  // directory.
  chmod((dir.path() + "/ro").c_str(), 0755);
  // The first page in writing order is the bash completion page, so the failure names it, and no
  // file is left behind.
  EXPECT_EQ(r.err, "Error: open ro/secrex_completion_bash.md: permission denied\n" + kDocsUsage);
  EXPECT_TRUE(filesIn(dir.path() + "/ro").empty());
}

}  // namespace
}  // namespace e2e
