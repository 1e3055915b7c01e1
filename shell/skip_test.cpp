// Which keys count as shell names, code variables and client variables, and why each form leaves a key out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/forms.h"

namespace shell {
namespace {

TEST(ShellName, OnlyAsciiLettersDigitsAndUnderscoresNotStartingWithADigit) {
  for (const char* name : {"A", "_", "_u", "ok_1", "DB_PASS", "a1"}) EXPECT_TRUE(isShellName(name)) << name;
  for (const char* name :
       {"", "1abc", "9", "a-b", "a b", "a.b", "x=1; touch pwned; y", "\xC3\xA9", "a\xC3\xA9"})
    EXPECT_FALSE(isShellName(name)) << name;
}

// The names a secret could use to make the shell that evals the lines run code of its choosing:
// by the shell's own lookups, prompts and startup files, or by the loader of every program
// started after.
TEST(CodeVariable, NamesThatDecideWhatCodeRunsAreToldApart) {
  for (const char* name : {"PATH",         "IFS",
                           "CDPATH",       "ENV",
                           "BASH_ENV",     "PROMPT_COMMAND",
                           "PS0",          "PS1",
                           "PS2",          "PS3",
                           "PS4",          "SHELLOPTS",
                           "BASHOPTS",     "GLOBIGNORE",
                           "FPATH",        "ZDOTDIR",
                           "BASH_FUNC_ls", "BASH_FUNC_",
                           "LD_PRELOAD",   "LD_LIBRARY_PATH",
                           "LD_",          "DYLD_INSERT_LIBRARIES",
                           "DYLD_",        "path",
                           "fpath",        "PROMPT",
                           "RPROMPT",      "BASH_LOADABLES_PATH",
                           "GCONV_PATH"})
    EXPECT_TRUE(isCodeVariable(name)) << name;
  // Near misses and ordinary names: only whole names and the three prefixes count.
  for (const char* name : {"DB_PASS", "Path", "PATH_", "MYPATH", "ps1", "PS5", "ENVIRONMENT", "IFS2", "LD",
                           "OLD_PRELOAD", "BASH_FUNC", "BASH", "HOME", "USER", "DYLD", "PROMPT_DIRTRIM"})
    EXPECT_FALSE(isCodeVariable(name)) << name;
}

// What else makes bash, zsh, dash or ksh run code or read commands differently: mail messages
// expanded before a prompt, zsh's prompts in either letter case and its hook arrays, readline's
// startup file, the editor of fc, the history file, the commands zsh runs for a lone
// redirection, how commands are parsed and read.
TEST(CodeVariable, EveryShellsWaysToRunCodeOrReadCommandsDifferentlyAreLeftOut) {
  for (const char* name :
       {"MAIL", "MAILPATH", "MAILCHECK", "mailpath", "prompt", "PROMPT", "PS1", "RPS1", "RPROMPT2", "SPROMPT",
        "PROMPT_EOL_MARK", "precmd_functions", "preexec_functions", "chpwd_functions", "periodic_functions",
        "zshaddhistory_functions", "zshexit_functions", "NULLCMD", "READNULLCMD", "INPUTRC", "FCEDIT",
        "HISTEDIT", "HISTFILE", "histchars", "HISTCHARS", "EXECIGNORE", "BASH_CMDS", "BASH_ALIASES",
        "BASH_COMPAT", "POSIXLY_CORRECT", "TMOUT", "IGNOREEOF", "BASH_XTRACEFD", "LOCPATH", "GLIBC_TUNABLES"})
    EXPECT_TRUE(isCodeVariable(name)) << name;
  // Application-level variables stay: loading the application's code is what they are for.
  for (const char* name :
       {"PERL5OPT", "NODE_OPTIONS", "PYTHONPATH", "RUBYOPT", "JAVA_TOOL_OPTIONS", "MAILER", "MAIL_HOST", "Mail",
        "precmd", "PROMPTS", "Prompt", "HISTSIZE", "TMOUT_", "EDITOR", "LANG", "LC_ALL", "TZ", "TERM"})
    EXPECT_FALSE(isCodeVariable(name)) << name;
}

// Where this program and other clients send a token, whom they trust and what proxies they use.
TEST(ClientVariable, NamesThatSteerVaultClientsTlsAndProxiesAreToldApart) {
  for (const char* name :
       {"VAULT_ADDR", "VAULT_TOKEN", "VAULT_CACERT", "VAULT_SKIP_VERIFY", "VAULT_NAMESPACE", "VAULT_",
        "SECREX_SHELL", "SSL_CERT_FILE", "SSL_CERT_DIR", "SSLKEYLOGFILE", "CURL_CA_BUNDLE", "CURL_HOME",
        "REQUESTS_CA_BUNDLE", "NODE_EXTRA_CA_CERTS", "NODE_TLS_REJECT_UNAUTHORIZED", "PYTHONHTTPSVERIFY",
        "OPENSSL_CONF", "OPENSSL_MODULES", "HOSTALIASES", "LOCALDOMAIN", "RES_OPTIONS", "http_proxy",
        "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
        "Http_Proxy", "ftp_proxy", "npm_config_https_proxy", "_proxy"})
    EXPECT_TRUE(isClientVariable(name)) << name;
  for (const char* name : {"VAULT", "MY_VAULT_ADDR", "vault_addr", "Vault_Token", "SECREX", "SSL_CERT",
                           "HTTP_PROXY_URL", "PROXY", "proxy", "myproxy", "PROXYSQL_PASS", "OPENSSL",
                           "NODE_OPTIONS", "DB_PASS", "CURL"})
    EXPECT_FALSE(isClientVariable(name)) << name;
  // On Windows a name is one variable in any letter case.
  for (const char* name : {"vault_addr", "Vault_Token", "secrex_shell", "ssl_cert_file", "Node_Extra_CA_Certs"})
    EXPECT_TRUE(isClientVariable(name, true)) << name;
}

// Each form's reason for each name: the shells' code names and the client names in every form
// (in any letter case for the Windows forms), each with its own warning.
TEST(SkipReason, EveryFormLeavesOutCodeAndClientNamesWithTheirReason) {
  const std::string code = "a variable that decides what code runs";
  const std::string client = "a variable that steers Vault clients, TLS or proxies";
  const std::string notName = "not a valid shell variable name";
  struct Case {
    std::string key;
    std::string bash, posix, fish, dotenv, powershell, cmd;  // empty: kept
  };
  const Case cases[] = {
      {"MAILPATH", code, code, code, code, code, code},
      {"prompt", code, code, code, code, code, code},
      {"precmd_functions", code, code, code, code, code, code},
      {"fish_function_path", "", "", code, "", "", ""},
      {"PSModulePath", "", "", "", "", code, code},
      {"VAULT_ADDR", client, client, client, client, client, client},
      {"vault_addr", "", "", "", "", client, client},
      {"SECREX_SHELL", client, client, client, client, client, client},
      {"https_proxy", client, client, client, client, client, client},
      {"NO_PROXY", client, client, client, client, client, client},
      {"NODE_EXTRA_CA_CERTS", client, client, client, client, client, client},
      {"PERL5OPT", "", "", "", "", "", ""},
      {"NODE_OPTIONS", "", "", "", "", "", ""},
      {"PYTHONPATH", "", "", "", "", "", ""},
      {"a-b", notName, notName, notName, notName, notName, notName},
  };
  const ShellForm forms[] = {ShellForm::bash,   ShellForm::posix,      ShellForm::fish,
                             ShellForm::dotenv, ShellForm::powershell, ShellForm::cmd};
  for (const Case& c : cases) {
    const std::string* expected[] = {&c.bash, &c.posix, &c.fish, &c.dotenv, &c.powershell, &c.cmd};
    for (int i = 0; i < 6; ++i) {
      const char* reason = skipReason(forms[i], c.key);
      EXPECT_EQ(reason ? std::string(reason) : "", *expected[i]) << c.key << " in form " << i;
    }
  }
}

// ---- which keys each form leaves out

TEST(CodeVariable, EachFormAddsTheNamesOfItsOwnShell) {
  struct Case {
    ShellForm form;
    std::vector<const char*> refused;
    std::vector<const char*> kept;
  };
  const Case cases[] = {
      {ShellForm::fish,
       {"PATH", "LD_PRELOAD", "fish_user_paths", "fish_function_path", "fish_complete_path",
        "fish_key_bindings", "__fish_data_dir", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"},
       {"DB_PASS", "FISH_USER_PATHS", "myfish_x", "XDG_CACHE_HOME", "HOME"}},
      // Windows names are one variable in any letter case: so are the shells' names there.
      {ShellForm::powershell,
       {"PATH",
        "Path",
        "pAtH",
        "ld_preload",
        "Bash_Func_x",
        "PATHEXT",
        "PathExt",
        "ComSpec",
        "PSModulePath",
        "psmodulepath",
        "SystemRoot",
        "windir",
        "ProgramFiles",
        "PSExecutionPolicyPreference",
        "__PSLockdownPolicy",
        "__COMPAT_LAYER",
        "DOTNET_STARTUP_HOOKS",
        "dotnet_root",
        "COR_PROFILER_PATH",
        "CORECLR_PROFILER",
        "COMPlus_EnableDiagnostics",
        "CD",
        "cd",
        "ErrorLevel",
        "RANDOM",
        "CMDCMDLINE",
        "ps1",
        "ifs"},
       {"DB_PASS", "PATHS", "MYPATH", "CDROM", "DATE_FORMAT", "TIMEOUT", "DOTNET", "COR", "USERPROFILE",
        "HOME", "fish_user_paths"}},
      {ShellForm::cmd, {"path", "PATHEXT", "comspec", "DATE", "Time", "dotnet_x"}, {"DB_PASS", "PROMPTS"}},
      // The others keep to the shells' names, in their own letter case.
      {ShellForm::posix,
       {"PATH", "ENV", "PS1", "IFS", "LD_PRELOAD"},
       {"Path", "fish_user_paths", "PATHEXT", "CD"}},
      {ShellForm::dotenv, {"PATH", "BASH_ENV", "DYLD_x"}, {"Path", "fish_user_paths", "COMSPEC"}},
      {ShellForm::bash, {"PATH", "PROMPT_COMMAND"}, {"Path", "fish_user_paths", "DOTNET_ROOT"}},
  };
  for (const Case& c : cases) {
    for (const char* name : c.refused)
      EXPECT_TRUE(isCodeVariableFor(c.form, name)) << static_cast<int>(c.form) << " " << name;
    for (const char* name : c.kept)
      EXPECT_FALSE(isCodeVariableFor(c.form, name)) << static_cast<int>(c.form) << " " << name;
  }
}

}  // namespace
}  // namespace shell
