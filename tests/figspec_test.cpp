// End-to-end tests of generate-fig-spec: the exact spec line for this tree, its variants, and a
// check by a real reader, the TypeScript compiler with Fig's published types.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "e2e.h"

namespace e2e {
namespace {

using testsupport::secrex;

// Pieces of the spec, as they stand in the single line it is written as.
const std::string kReadEntry =
    R"~({name: ["read",],description: "read Short",options: [{name: ["--shell","-s",],description: "Format output for eval(...)",},],},)~";

const std::string kRootOptions =
    R"~([{name: ["--addr","-a",],description: "Address to the vault server",isPersistent: true,args: [{name: "addr",default: "http://127.0.0.1:8200",},],},)~"
    R"~({name: ["--token","-t",],description: "Vault access token",isPersistent: true,args: [{name: "token",},],},)~"
    R"~({name: ["--help","-h",],description: "Display help",isPersistent: true,},])~";

const std::string kDocsEntry =
    R"~({name: ["docs",],description: "Generate markdown documentation",hidden: true,options: [{name: ["--output","-o",],description: "Output path",args: [{name: "output",default: "./docs",},],},],},)~";

const std::string kSpec =
    R"~(const completionSpec: Fig.Spec = {name: "secrex",description: "Root Short",subcommands: [)~"
    R"~({name: ["completion",],description: "Generate the autocompletion script for the specified shell",subcommands: [)~"
    R"~({name: ["bash",],description: "Generate the autocompletion script for bash",options: [{name: ["--no-descriptions",],description: "disable completion descriptions",},],},)~"
    R"~({name: ["fish",],description: "Generate the autocompletion script for fish",options: [{name: ["--no-descriptions",],description: "disable completion descriptions",},],},)~"
    R"~({name: ["powershell",],description: "Generate the autocompletion script for powershell",options: [{name: ["--no-descriptions",],description: "disable completion descriptions",},],},)~"
    R"~({name: ["zsh",],description: "Generate the autocompletion script for zsh",options: [{name: ["--no-descriptions",],description: "disable completion descriptions",},],},)~"
    R"~(],},)~"
    R"~({name: ["delete",],description: "delete Short",},)~"
    R"~({name: ["download",],description: "download Short",},)~"
    R"~({name: ["password",],description: "password Retrieve a password stored in vault.",},)~" +
    kReadEntry +
    R"~({name: ["upload",],description: "upload Short",},)~"
    R"~({name: ["write",],description: "write Short",},)~"
    R"~({name: ["help",],description: "Help about any command",subcommands: [)~"
    R"~({name: ["completion",],description: "Generate the autocompletion script for the specified shell",subcommands: [)~"
    R"~({name: ["bash",],description: "Generate the autocompletion script for bash",},)~"
    R"~({name: ["fish",],description: "Generate the autocompletion script for fish",},)~"
    R"~({name: ["powershell",],description: "Generate the autocompletion script for powershell",},)~"
    R"~({name: ["zsh",],description: "Generate the autocompletion script for zsh",},)~"
    R"~(],},)~"
    R"~({name: ["delete",],description: "delete Short",},)~"
    R"~({name: ["download",],description: "download Short",},)~"
    R"~({name: ["password",],description: "password Retrieve a password stored in vault.",},)~"
    R"~({name: ["read",],description: "read Short",},)~"
    R"~({name: ["upload",],description: "upload Short",},)~"
    R"~({name: ["write",],description: "write Short",},)~"
    R"~(],},)~"
    R"~(],options: )~" +
    kRootOptions + R"~(,}; export default completionSpec;)~";

// The spec with hidden commands: docs before download, once with its options and once, in the
// help entry, without.
std::string specWithHidden() {
  const std::string download = R"~({name: ["download",])~";
  std::string spec = kSpec;
  std::size_t first = spec.find(download);
  spec.insert(first, kDocsEntry);
  std::size_t second = spec.find(download, first + kDocsEntry.size() + download.size());
  spec.insert(second, R"~({name: ["docs",],description: "Generate markdown documentation",hidden: true,},)~");
  return spec;
}

TEST(FigSpec, PrintsTheWholeTreeAsOneLine) {
  RunResult r = secrex({"generate-fig-spec"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kSpec + "\n");
}

TEST(FigSpec, IncludeHiddenAddsDocsWithItsHiddenMark) {
  RunResult r = secrex({"generate-fig-spec", "--include-hidden"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, specWithHidden() + "\n");
}

// Aliases reach the same command; extra words are ignored; the defaults shown are the declared
// ones, whatever address the run itself was given.
TEST(FigSpec, SameSpecWhicheverWayTheCommandIsReached) {
  struct Case {
    std::vector<std::string> args;
    Env env;
    std::string dotEnv;
  };
  const Case cases[] = {
      {{"genFigSpec"}, {}, ""},
      {{"generateFigSpec"}, {}, ""},
      {{"generate-fig-spec", "extra", "words"}, {}, ""},
      {{"generate-fig-spec", "--addr", "http://elsewhere:1"}, {}, ""},
      {{"-a", "http://elsewhere:1", "genFigSpec"}, {}, ""},
      {{"generate-fig-spec"}, {{"VAULT_ADDR", "http://elsewhere:2"}, {"VAULT_TOKEN", "t0k"}}, ""},
      {{"generate-fig-spec"}, {}, "VAULT_ADDR=http://elsewhere:3\nVAULT_TOKEN=t0k\n"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    if (!c.dotEnv.empty()) dir.write(".env", c.dotEnv);
    RunResult r = secrex(c.args, c.env, dir.path());
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "") << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, kSpec + "\n") << testing::PrintToString(c.args);
  }
}

// Runs the type-check script on `specText`, with this process's whole environment (npm may need
// its proxy and certificate settings). Returns the exit status and what the script printed.
std::pair<int, std::string> typeCheck(const testsupport::TempDir& dir, const std::string& name,
                                      const std::string& specText) {
  std::string specPath = dir.write(name, specText);
  std::string command = std::string("bash '") + FIGSPEC_TYPECHECK_SCRIPT + "' '" + specPath + "' '" +
                        FIGSPEC_TYPECHECK_CACHE + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Fig's published types are the contract the spec has to meet; the compiler is the reader that
// judges it. A spec that breaks them is rejected too, so the check cannot pass by doing nothing.
TEST(FigSpec, TypeChecksAgainstFigsPublishedTypes) {
  constexpr int kToolsMissing = 77;
  testsupport::TempDir dir;
  RunResult plain = secrex({"generate-fig-spec"});
  RunResult hidden = secrex({"generate-fig-spec", "--include-hidden"});

  auto [status, output] = typeCheck(dir, "secrex.ts", plain.out);
  if (status == kToolsMissing) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "the TypeScript tools could not be installed:\n" << output;
    GTEST_SKIP() << "the TypeScript tools could not be installed:\n" << output;
  }
  EXPECT_EQ(status, 0) << output;

  auto [hiddenStatus, hiddenOutput] = typeCheck(dir, "secrex-hidden.ts", hidden.out);
  EXPECT_EQ(hiddenStatus, 0) << hiddenOutput;

  std::string broken = plain.out;
  broken.replace(broken.find("isPersistent: true"), 18, "isPersistent: \"yes\"");
  auto [brokenStatus, brokenOutput] = typeCheck(dir, "broken.ts", broken);
  EXPECT_EQ(brokenStatus, 1) << brokenOutput;
  EXPECT_THAT(brokenOutput, testing::HasSubstr("error TS"));
}

}  // namespace
}  // namespace e2e
