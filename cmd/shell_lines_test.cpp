// Tests of the shell forms of secrets: how values are quoted in each form, which keys count as
// shell names and code variables, the values a form refuses, and the lines and warnings written
// for a whole secret. The .env form is read back through the loader itself.
#include "cmd/shell_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "cli/envfile.h"
#include "cli/quote.h"

namespace cmd {
namespace {

using namespace std::string_literals;

struct QuoteCase {
  const char* what;
  std::string value;
  std::string body;  // what stands between $' and '
};

const QuoteCase kQuoteCases[] = {
    {"plain text", "hello world", "hello world"},
    {"empty", "", ""},
    {"single quote", "it's", "it\\x27s"},
    {"double quote", "say \"hi\"", "say \\\"hi\\\""},
    {"backslash", "back\\slash", "back\\\\slash"},
    {"escape-like text stays literal", "\\x27 \\n", "\\\\x27 \\\\n"},
    {"newline", "two\nlines", "two\\nlines"},
    {"named controls", "\a\b\f\n\r\t\v", "\\a\\b\\f\\n\\r\\t\\v"},
    {"other controls", "\x01\x1b[31m\x1f", "\\x01\\x1b[31m\\x1f"},
    {"NUL byte", "a\0b"s, "a\\x00b"},
    {"DEL", "\x7f", "\\x7f"},
    {"UTF-8 as its bytes", "caf\xC3\xA9", "caf\\xc3\\xa9"},
    {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\\xf0\\x9f\\x98\\x80"},
    {"invalid UTF-8", "\xff\xfe \xc3", "\\xff\\xfe \\xc3"},
    // Inside $'...' the shell expands nothing, so these need no escape.
    {"shell syntax", "$HOME `id` $(id) ${x} !! ~ * ? ; | & < > # %",
     "$HOME `id` $(id) ${x} !! ~ * ? ; | & < > # %"},
};

TEST(ShellLine, QuotesEveryByteSoTheShellGivesItBack) {
  for (const QuoteCase& c : kQuoteCases)
    EXPECT_EQ(shellLine("V", vault::JsonValue(c.value)), "V=$'" + c.body + "'; export V;\n") << c.what;
}

TEST(ShellLine, ValuesThatAreNotStringsAreTheirCompactJson) {
  struct Case {
    vault::JsonValue value;
    std::string body;
  };
  const Case cases[] = {
      {vault::JsonValue(true), "true"},
      {vault::JsonValue(nullptr), "null"},
      {vault::JsonValue(vault::JsonNumber{1e21, "123456789012345678901"}), "123456789012345678901"},
      {vault::JsonValue(vault::JsonObject{{"k", vault::JsonArray{"a", "it's"}}}),
       "{\\\"k\\\":[\\\"a\\\",\\\"it\\x27s\\\"]}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shellLine("K", c.value), "K=$'" + c.body + "'; export K;\n") << c.body;
}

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

// The lines and warnings written for a secret with the JSON text `secret`.
void writeLinesOf(const std::string& secretText, std::string& outText, std::string& errText) {
  vault::SecretText secret;
  ASSERT_TRUE(secret.read(secretText));
  cli::Output out(&outText), err(&errText);
  writeShellLines(secret, out, err);
}

TEST(ShellLines, CodeVariablesAreSkippedWithAWarningAndTheRestExported) {
  std::string outText, errText;
  writeLinesOf(R"({"PATH":"/tmp/evil:/usr/bin","PROMPT_COMMAND":"touch /tmp/pwned",)"
               R"("LD_PRELOAD":"/tmp/evil.so","BASH_FUNC_ls%%":"() { id; }","DB_PASS":"s3cret"})",
               outText, errText);
  EXPECT_EQ(outText, "DB_PASS=$'s3cret'; export DB_PASS;\n");
  EXPECT_EQ(errText,
            "Warning: skipping key \"BASH_FUNC_ls%%\": not a valid shell variable name\n"
            "Warning: skipping key \"LD_PRELOAD\": a variable that decides what code runs\n"
            "Warning: skipping key \"PATH\": a variable that decides what code runs\n"
            "Warning: skipping key \"PROMPT_COMMAND\": a variable that decides what code runs\n");
}

TEST(ShellLines, OneLinePerKeyInKeyOrderAndAWarningPerSkippedKey) {
  std::string outText, errText;
  writeLinesOf(R"({"b":"2","1abc":"v","A":"it's","a-b":"v","n":42,"":"v"})", outText, errText);
  EXPECT_EQ(outText,
            "A=$'it\\x27s'; export A;\n"
            "b=$'2'; export b;\n"
            "n=$'42'; export n;\n");
  EXPECT_EQ(errText,
            "Warning: skipping key \"\": not a valid shell variable name\n"
            "Warning: skipping key \"1abc\": not a valid shell variable name\n"
            "Warning: skipping key \"a-b\": not a valid shell variable name\n");
}

// ---- the forms that SECREX_SHELL chooses

TEST(ShellForm, NamedInAnyLetterCaseAndEmptyIsBash) {
  const std::pair<const char*, ShellForm> known[] = {{"", ShellForm::bash},
                                                     {"bash", ShellForm::bash},
                                                     {"Bash", ShellForm::bash},
                                                     {"posix", ShellForm::posix},
                                                     {"POSIX", ShellForm::posix},
                                                     {"fish", ShellForm::fish},
                                                     {"FISH", ShellForm::fish},
                                                     {"dotenv", ShellForm::dotenv},
                                                     {"DotEnv", ShellForm::dotenv},
                                                     {"powershell", ShellForm::powershell},
                                                     {"PowerShell", ShellForm::powershell},
                                                     {"cmd", ShellForm::cmd},
                                                     {"CMD", ShellForm::cmd}};
  for (const auto& [name, form] : known) EXPECT_EQ(shellFormNamed(name), form) << name;
  // No aliases, no blanks, no near misses.
  for (std::string name : {"zsh"s, "zsh2"s, "sh"s, "dash"s, "ps"s, "pwsh"s, "cmd.exe"s, " bash"s, "bash "s,
                           "bash\n"s, "dot-env"s, ".env"s, "powershell7"s, "fis"s, "bash\0"s})
    EXPECT_EQ(shellFormNamed(name), std::nullopt) << name;
}

// One form's line for a value: its exact text, or the refusal it gives.
struct FormCase {
  const char* what;
  std::string value;
  std::string text;          // empty: refused
  std::string refusal = "";  // the start of the reason, when refused
};

void expectLines(ShellForm form, const std::vector<FormCase>& cases) {
  for (const FormCase& c : cases) {
    FormLine line = formLine(form, "K", c.value);
    EXPECT_EQ(line.text, c.text) << c.what;
    if (c.text.empty()) {
      ASSERT_NE(line.refusal, nullptr) << c.what;
      EXPECT_TRUE(std::string(line.refusal).starts_with(c.refusal)) << c.what << ": " << line.refusal;
    } else {
      EXPECT_EQ(line.refusal, nullptr) << c.what << ": " << line.refusal;
    }
  }
}

const std::string kNul = "a value holding a NUL byte";

TEST(PosixLine, SingleQuotesTakeEveryByteAndQuotesAreClosedAroundAnEscapedOne) {
  expectLines(ShellForm::posix,
              {
                  {"plain", "hello world", "K='hello world'; export K\n"},
                  {"empty", "", "K=''; export K\n"},
                  {"single quote", "it's", "K='it'\\''s'; export K\n"},
                  {"the escape's own text", "'\\''",
                   R"(K=''\''\'\'''\'''; export K)"
                   "\n"},
                  {"line breaks and controls as they are", "a\nb\r\tc\x01\x1b[31m\x7f",
                   "K='a\nb\r\tc\x01\x1b[31m\x7f'; export K\n"},
                  {"trailing line breaks", "x\n\n", "K='x\n\n'; export K\n"},
                  {"shell syntax", "$HOME `id` $(id) ${x} \\ \" ; # ! ~ *",
                   "K='$HOME `id` $(id) ${x} \\ \" ; # ! ~ *'; export K\n"},
                  {"bytes outside ASCII", "caf\xC3\xA9 \xff\xfe", "K='caf\xC3\xA9 \xff\xfe'; export K\n"},
                  {"NUL byte", "a\0b"s, "", kNul},
              });
}

TEST(FishLine, BackslashesAreDoubledAndQuotesStandOutsideTheQuotes) {
  expectLines(
      ShellForm::fish,
      {
          {"plain", "hello world", "set -gx K 'hello world'\n"},
          {"empty", "", "set -gx K ''\n"},
          // Closed quotes around an escaped one, as in the posix form: never \' inside them.
          {"single quote", "it's", "set -gx K 'it'\\''s'\n"},
          {"backslash", "back\\slash", "set -gx K 'back\\\\slash'\n"},
          {"escaped quote's text", "\\'", "set -gx K '\\\\'\\'''\n"},
          {"quotes only", "''", "set -gx K ''\\'''\\'''\n"},
          {"escape-like text stays literal", "\\n \\x41", "set -gx K '\\\\n \\\\x41'\n"},
          {"line breaks and controls as they are", "a\nb\r\tc\x01\x7f", "set -gx K 'a\nb\r\tc\x01\x7f'\n"},
          {"shell syntax", "$HOME (id) $(id) `id` \" ; # { } *",
           "set -gx K '$HOME (id) $(id) `id` \" ; # { } *'\n"},
          {"bytes outside ASCII", "caf\xC3\xA9 \xff", "set -gx K 'caf\xC3\xA9 \xff'\n"},
          {"NUL byte", "a\0b"s, "", kNul},
      });
}

TEST(PowerShellLine, PrintableAsciiInQuotesAndEveryOtherCharacterAsItsCodeUnit) {
  expectLines(
      ShellForm::powershell,
      {
          {"plain", "hello world", "$Env:K = 'hello world'\n"},
          {"empty", "", "$Env:K = ''\n"},
          {"single quote doubled", "it's", "$Env:K = 'it''s'\n"},
          // Inside single quotes PowerShell expands and runs nothing.
          {"code in quotes stays text", "$(id) `id` \"x\" $HOME @{a=1} \\ ; #",
           "$Env:K = '$(id) `id` \"x\" $HOME @{a=1} \\ ; #'\n"},
          {"line break", "two\nlines", "$Env:K = -join ('two', [char]0x000a, 'lines')\n"},
          {"only line breaks", "\r\n", "$Env:K = -join ([char]0x000d, [char]0x000a)\n"},
          {"quote next to a line break", "it's\n", "$Env:K = -join ('it''s', [char]0x000a)\n"},
          {"controls and DEL", "\x01x\t\x7f",
           "$Env:K = -join ([char]0x0001, 'x', [char]0x0009, [char]0x007f)\n"},
          {"UTF-8", "caf\xC3\xA9!", "$Env:K = -join ('caf', [char]0x00e9, '!')\n"},
          // PowerShell reads all four as single quotes; they never stand in quotes here.
          {"typographic quotes",
           "\xE2\x80\x98"
           "a\xE2\x80\x99"
           "b\xE2\x80\x9A\xE2\x80\x9B'",
           "$Env:K = -join ([char]0x2018, 'a', [char]0x2019, 'b', [char]0x201a, [char]0x201b, '''')\n"},
          {"outside the BMP as two halves", "\xF0\x9F\x98\x80",
           "$Env:K = -join ([char]0xd83d, [char]0xde00)\n"},
          {"not UTF-8 as the JSON reader reads it", "a\xff", "$Env:K = -join ('a', [char]0xfffd)\n"},
          {"NUL byte", "a\0b"s, "", kNul},
      });
}

TEST(CmdLine, OnlyWhatSetTakesLiterallyInsideQuotes) {
  const std::string changed = "a value that cmd would change";
  std::string longest(8183, 'v');  // set "K=...": 8191 characters
  expectLines(ShellForm::cmd,
              {
                  {"plain", "hello world", "set \"K=hello world\"\n"},
                  {"empty removes the variable", "", "set \"K=\"\n"},
                  // Inside the quotes cmd's operators and its escape are text.
                  {"operators", "it's ^ & | < > ( ) = ; , @ ~ $ ` \\ # ^",
                   "set \"K=it's ^ & | < > ( ) = ; , @ ~ $ ` \\ # ^\"\n"},
                  {"percent", "50%", "", changed},
                  {"percent variable", "%PATH%", "", changed},
                  {"exclamation mark", "hi!", "", changed},
                  {"double quote", "say \"x\" & calc", "", changed},
                  {"line feed", "a\nb", "", changed},
                  {"carriage return", "a\rb", "", changed},
                  {"tab", "a\tb", "", changed},
                  {"DEL", "\x7f", "", changed},
                  {"outside ASCII", "caf\xC3\xA9", "", changed},
                  {"NUL byte", "a\0b"s, "", kNul},
                  {"the longest line", longest, "set \"K=" + longest + "\"\n"},
                  {"one character more", longest + "v", "", "a value too long for a cmd line"},
              });
}

TEST(DotEnvLine, DoubleQuotesOrSingleQuotesAsEveryReaderGivesThemBack) {
  const std::string comment = "a value with \"#\" and quotes";
  const std::string noQuotes = "a value that no quoting of a .env line gives back exactly";
  const std::string notUtf8 = "a value that is not UTF-8 text";
  std::string longest(65524, 'v');  // export K="...": 65535 bytes
  expectLines(ShellForm::dotenv,
              {
                  {"plain", "hello world", "export K=\"hello world\"\n"},
                  {"empty", "", "export K=\"\"\n"},
                  {"single quote", "it's", "export K=\"it's\"\n"},
                  {"line breaks as escapes in double quotes", "l1\nl2\r\n", "export K=\"l1\\nl2\\r\\n\"\n"},
                  {"what double quotes cannot hold in single quotes", "a\\b\"c$d`e`",
                   "export K='a\\b\"c$d`e`'\n"},
                  {"escape-like text in single quotes", "\\n\\r\\$\\\"", "export K='\\n\\r\\$\\\"'\n"},
                  {"expansions stay text", "$HOME $(id) `id` ${X $", "export K='$HOME $(id) `id` ${X $'\n"},
                  {"tabs, controls and characters outside ASCII as they are", "\t\x01\x7f\xC3\xA9\xE2\x80\xA8",
                   "export K=\"\t\x01\x7f\xC3\xA9\xE2\x80\xA8\"\n"},
                  {"spaces around", "  x  ", "export K=\"  x  \"\n"},
                  {"hash between its quotes", "a#b#c", "export K=\"a#b#c\"\n"},
                  {"hash after a quote", "it's # not a comment", "export K=\"it's # not a comment\"\n"},
                  // A double quote before the first "#" leaves no lone quote around it in double
                  // quotes; in single quotes there is one.
                  {"single quotes keep it", "x\"#y#z", "export K='x\"#y#z'\n"},
                  {"a comment the loader would cut", "#x'#y#", "", comment},
                  // What no quotes hold for every reader: single quotes cannot hold a quote or a
                  // line break, and python-dotenv unescapes \\ and expands ${...} in them.
                  {"both quotes", "it's \"x\"", "", noQuotes},
                  {"a quote and a back quote", "it's `id`", "", noQuotes},
                  {"a line break and a dollar", "l1\n$x", "", noQuotes},
                  {"a line break and a double quote", "l1\n\"#x#y", "", noQuotes},
                  {"a carriage return and a backslash", "\r\\", "", noQuotes},
                  {"two backslashes", "$\\\\", "", noQuotes},
                  {"a backslash at the end", "$\\", "", noQuotes},
                  {"an expansion python-dotenv makes", "${X}", "", noQuotes},
                  {"not UTF-8", "caf\xff", "", notUtf8},
                  {"a UTF-16 surrogate", "\xED\xA0\x80", "", notUtf8},
                  {"NUL byte", "a\0b"s, "", kNul},
                  {"the longest line", longest, "export K=\"" + longest + "\"\n"},
                  {"one byte more", longest + "v", "", "a value too long for a .env line"},
                  {"one escape more", longest.substr(1) + "\n", "", "a value too long for a .env line"},
              });
}

// Whether no quotes of a .env line can hold a value for every reader: it has one of " \ $ `
// (which double quotes cannot hold) and one of ' CR LF, two backslashes, a backslash at the end
// or ${...} (which single quotes cannot), or it is not UTF-8.
bool noDotEnvQuotesHold(const std::string& value) {
  std::size_t expansion = value.find("${");
  bool notInSingle = value.find_first_of("'\n\r") != std::string::npos ||
                     value.find("\\\\") != std::string::npos || value.ends_with('\\') ||
                     (expansion != std::string::npos && value.find('}', expansion) != std::string::npos);
  bool notInDouble = value.find_first_of("\"\\$`") != std::string::npos;
  bool utf8 = true;
  for (std::size_t i = 0; i < value.size() && utf8;) {
    cli::DecodedRune decoded = cli::decodeRune(value, i);
    utf8 = decoded.rune >= 0;
    i += decoded.size;
  }
  return (notInSingle && notInDouble) || !utf8;
}

// A shell that sources the dotenv lines (set -a; . ./secrets.env) finds no syntax between the
// quotes: in double quotes no " \ $ ` but the \n and \r that a shell keeps as text, in single
// quotes nothing that ends them.
TEST(DotEnvLine, NothingBetweenTheQuotesIsShellSyntax) {
  const std::string alphabet = "\"'\\$`#\n\r {}()a;|&";
  std::vector<std::string> values = {""};
  for (std::size_t begin = 0, length = 1; length <= 3; ++length) {
    std::size_t end = values.size();
    for (std::size_t i = begin; i < end; ++i)
      for (char c : alphabet) values.push_back(values[i] + c);
    begin = end;
  }
  int written = 0;
  for (const std::string& value : values) {
    FormLine line = formLine(ShellForm::dotenv, "K", value);
    if (line.refusal) {
      EXPECT_TRUE(value.find('#') != std::string::npos || noDotEnvQuotesHold(value)) << cli::quote(value);
      continue;
    }
    ++written;
    ASSERT_TRUE(line.text.starts_with("export K=") && line.text.ends_with("\n")) << line.text;
    std::string quoted = line.text.substr(9, line.text.size() - 10);
    ASSERT_GE(quoted.size(), 2u) << line.text;
    const char quote = quoted.front();
    ASSERT_TRUE(quote == '"' || quote == '\'') << line.text;
    ASSERT_EQ(quoted.back(), quote) << line.text;
    std::string inside = quoted.substr(1, quoted.size() - 2);
    if (quote == '\'') {
      EXPECT_EQ(inside.find_first_of("'\n\r"), std::string::npos) << line.text;
      continue;
    }
    for (std::size_t i = 0; i < inside.size(); ++i) {
      if (inside[i] == '\\') {
        EXPECT_TRUE(i + 1 < inside.size() && (inside[i + 1] == 'n' || inside[i + 1] == 'r')) << line.text;
        ++i;
        continue;
      }
      EXPECT_EQ(std::string_view("\"$`\n\r").find(inside[i]), std::string_view::npos) << line.text;
    }
  }
  EXPECT_GT(written, 2000);
}

// The variables of a .env text as secrex's own loader reads them.
std::map<std::string, std::string> loaded(const std::string& text) {
  cli::EnvFileParse parsed = cli::parseEnvFile(text);
  EXPECT_FALSE(parsed.error) << *parsed.error;
  return parsed.variables;
}

TEST(DotEnvLine, EveryByteInEveryPositionReadsBackOrTheKeyIsRefused) {
  int lines = 0;
  for (int b = 1; b < 256; ++b) {
    const std::string c(1, static_cast<char>(b));
    for (const std::string& value :
         {c, c + c, "a" + c + "b", "\"" + c + "#", "#" + c + "#'", "'#" + c + "#\"", "$" + c + "A", "\\" + c,
          c + "\\", " " + c + " ", "export " + c}) {
      FormLine line = formLine(ShellForm::dotenv, "K", value);
      if (line.refusal) {
        // Refused only for the loader's comment rule around a "#", or when no quotes hold the
        // value for every reader.
        EXPECT_TRUE(value.find('#') != std::string::npos || noDotEnvQuotesHold(value))
            << "refused without need: " << cli::quote(value);
        continue;
      }
      ++lines;
      std::map<std::string, std::string> expected{{"K", value}};
      EXPECT_EQ(loaded(line.text), expected) << line.text;
    }
  }
  // Bytes outside ASCII alone are no UTF-8, and are refused.
  EXPECT_GT(lines, 1000);
}

// A secret of the given members (bytes as they are: set, not read from JSON text).
vault::SecretText secretOf(const std::vector<std::pair<std::string, std::string>>& members) {
  vault::SecretText secret;
  for (const auto& [key, value] : members) secret.set(key, vault::JsonValue(value));
  return secret;
}

// All the values of up to four characters from the characters that the loader gives a meaning
// to, and a few thousand longer random ones with every byte: written as one .env file, each is
// read back exactly, or left out with a warning. The keys named A and export come first: a "$"
// left unescaped would take A's value, and the loader drops "export" from the start of names.
TEST(DotEnvLines, AFileOfHostileValuesReadsBackExactly) {
  const std::string alphabet = "\"'#$\\\n\r ({}:=A";
  std::vector<std::pair<std::string, std::string>> members = {
      {"A", "expanded"}, {"export", "e#x'p\"o#rt"}, {"exportA", "$A"}, {"export_", "\\$A"}};
  std::vector<std::string> values = {""};
  for (std::size_t begin = 0, length = 1; length <= 4; ++length) {
    std::size_t end = values.size();
    for (std::size_t i = begin; i < end; ++i)
      for (char c : alphabet) values.push_back(values[i] + c);
    begin = end;
  }
  std::mt19937 random(20240611);
  for (int i = 0; i < 5000; ++i) {
    std::string value;
    for (std::size_t n = 1 + random() % 60; n > 0; --n)
      value += random() % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(1 + random() % 255);
    values.push_back(value);
  }
  for (std::size_t i = 0; i < values.size(); ++i) members.emplace_back("V" + std::to_string(i), values[i]);

  std::string outText, errText;
  {
    cli::Output out(&outText), err(&errText);
    writeShellLines(secretOf(members), out, err, ShellForm::dotenv);
  }
  std::map<std::string, std::string> variables = loaded(outText);
  std::size_t skipped = 0;
  for (const auto& [key, value] : members) {
    auto found = variables.find(key);
    if (found != variables.end()) {
      EXPECT_EQ(found->second, value) << key;
      continue;
    }
    ++skipped;
    EXPECT_NE(errText.find("Warning: skipping key \"" + key + "\": "), std::string::npos) << key;
    // Left out when no quotes hold it for every reader, or for the loader's comment rule: a
    // value without a quote is never cut at a "#", the quotes around it make the lone quotes
    // that keep every "#".
    if (noDotEnvQuotesHold(value)) continue;
    EXPECT_NE(value.find('#'), std::string::npos) << key;
    EXPECT_NE(value.find_first_of("\"'"), std::string::npos) << key;
  }
  EXPECT_EQ(variables.size() + skipped, members.size());
  // Most values with both kinds of quotes, or a quote and a line break, fit in no quotes.
  EXPECT_LT(skipped, members.size() / 2);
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

// ---- whole secrets in each form

TEST(ShellLines, EachFormWarnsOfTheValuesItCannotHoldAndWritesTheRest) {
  const std::string secret =
      R"({"A":"it's","Z":"a\u0000b","H":"l1\n\"#x#y","P":"50%","n":42,"o":{"k":["a","it's"]},"path":"x"})";
  struct Case {
    ShellForm form;
    std::string out;
    std::vector<std::string> skipped;  // in key order: the key, its closing quote and the reason's start
  };
  const std::string nul = "a value holding a NUL byte, which no environment variable can hold";
  const std::string code = "a variable that decides what code runs";
  const Case cases[] = {
      {ShellForm::bash,
       "A=$'it\\x27s'; export A;\nH=$'l1\\n\\\"#x#y'; export H;\nP=$'50%'; export P;\nZ=$'a\\x00b'; export "
       "Z;\n"
       "n=$'42'; export n;\no=$'{\\\"k\\\":[\\\"a\\\",\\\"it\\x27s\\\"]}'; export o;\n",
       {"path\": " + code}},
      {ShellForm::posix,
       "A='it'\\''s'; export A\nH='l1\n\"#x#y'; export H\nP='50%'; export P\nn='42'; export n\n"
       "o='{\"k\":[\"a\",\"it'\\''s\"]}'; export o\n",
       {"Z\": " + nul, "path\": " + code}},
      {ShellForm::fish,
       "set -gx A 'it'\\''s'\nset -gx H 'l1\n\"#x#y'\nset -gx P '50%'\nset -gx n '42'\n"
       "set -gx o '{\"k\":[\"a\",\"it'\\''s\"]}'\n",
       {"Z\": " + nul, "path\": " + code}},
      {ShellForm::dotenv,
       "export A=\"it's\"\nexport P=\"50%\"\nexport n=\"42\"\n",
       {"H\": a value that no quoting of a .env line gives back exactly to every dotenv reader", "Z\": " + nul,
        "o\": a value that no quoting", "path\": " + code}},
      {ShellForm::powershell,
       "$Env:A = 'it''s'\n$Env:H = -join ('l1', [char]0x000a, '\"#x#y')\n$Env:P = '50%'\n$Env:n = '42'\n"
       "$Env:o = '{\"k\":[\"a\",\"it''s\"]}'\n",
       {"Z\": " + nul, "path\": " + code}},
      {ShellForm::cmd,
       "set \"A=it's\"\nset \"n=42\"\n",
       {"H\": a value that cmd would change", "P\": a value that cmd would change", "Z\": " + nul,
        "o\": a value that cmd would change", "path\": " + code}},
  };
  for (const Case& c : cases) {
    vault::SecretText text;
    ASSERT_TRUE(text.read(secret));
    std::string outText, errText;
    {
      cli::Output out(&outText), err(&errText);
      writeShellLines(text, out, err, c.form);
    }
    EXPECT_EQ(outText, c.out) << static_cast<int>(c.form);
    std::size_t at = 0;
    for (const std::string& skipped : c.skipped) {
      std::size_t found = errText.find("Warning: skipping key \"" + skipped, at);
      EXPECT_NE(found, std::string::npos) << static_cast<int>(c.form) << " " << skipped << "\n" << errText;
      at = found == std::string::npos ? at : found + 1;
    }
    EXPECT_EQ(std::count(errText.begin(), errText.end(), '\n'), static_cast<long>(c.skipped.size()))
        << errText;
  }
}

// A value of many parts, decoded from escapes a piece at a time, comes out of the streamed forms
// as the same line that the whole value makes.
TEST(ShellLines, LargeValuesAreWrittenInPiecesAsTheWholeValueWouldBe) {
  std::string json = "\"", value;
  for (int i = 0; i < 20000; ++i) {
    json += "ab'\\n\\u2018\\ud83d\\ude00\\\\\\\"$x";
    value += "ab'\n\xE2\x80\x98\xF0\x9F\x98\x80\\\"$x";
  }
  json += "\"";
  for (ShellForm form : {ShellForm::bash, ShellForm::posix, ShellForm::fish, ShellForm::powershell}) {
    vault::SecretText text;
    ASSERT_TRUE(text.read("{\"BIG\":" + json + ",\"after\":\"1\"}"));
    std::string outText, errText;
    {
      cli::Output out(&outText), err(&errText);
      writeShellLines(text, out, err, form);
    }
    EXPECT_EQ(outText, formLine(form, "BIG", value).text + formLine(form, "after", "1").text)
        << static_cast<int>(form);
    EXPECT_EQ(errText, "");
  }
}

}  // namespace
}  // namespace cmd
