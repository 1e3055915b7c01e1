#include "cli/completion.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cli/complete.h"
#include "cli/quote.h"

// The script templates, built into the program from cli/scripts/ (see CMakeLists.txt). They hold
// the placeholders {{PROGRAM}}, {{PROGRAM_PADDED}}, {{PROGRAM_IDENT}} and {{REQUEST}}.
namespace cli::scripts {
extern const std::string_view bash;
extern const std::string_view zsh;
extern const std::string_view fish;
extern const std::string_view powershell;
}  // namespace cli::scripts

namespace cli {
namespace {

// No arguments: a word given anyway is reported like an unknown command.
Result noArgs(const Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  return Error{"unknown command " + quote(args[0]) + " for " + quote(cmd.commandPath())};
}

struct Shell {
  const char* name;
  const char* shortName;  // as the short help names it
  std::string longText;
};

std::vector<Shell> shells(const std::string& program) {
  const std::string& p = program;
  return {
      {"bash", "bash",
       "Generate the autocompletion script for the bash shell.\n\n"
       "This script depends on the 'bash-completion' package.\n"
       "If it is not installed already, you can install it via your OS's package manager.\n\n"
       "To load completions in your current shell session:\n\n"
       "\tsource <(" +
           p +
           " completion bash)\n\n"
           "To load completions for every new session, execute once:\n\n"
           "#### Linux:\n\n"
           "\t" +
           p + " completion bash > /etc/bash_completion.d/" + p +
           "\n\n"
           "#### macOS:\n\n"
           "\t" +
           p + " completion bash > /usr/local/etc/bash_completion.d/" + p +
           "\n\n"
           "You will need to start a new shell for this setup to take effect.\n"},
      {"zsh", "zsh",
       "Generate the autocompletion script for the zsh shell.\n\n"
       "If shell completion is not already enabled in your environment you will need\n"
       "to enable it.  You can execute the following once:\n\n"
       "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
       "To load completions for every new session, execute once:\n\n"
       "#### Linux:\n\n"
       "\t" +
           p + " completion zsh > \"${fpath[1]}/_" + p +
           "\"\n\n"
           "#### macOS:\n\n"
           "\t" +
           p + " completion zsh > /usr/local/share/zsh/site-functions/_" + p +
           "\n\n"
           "You will need to start a new shell for this setup to take effect.\n"},
      {"fish", "fish",
       "Generate the autocompletion script for the fish shell.\n\n"
       "To load completions in your current shell session:\n\n"
       "\t" +
           p +
           " completion fish | source\n\n"
           "To load completions for every new session, execute once:\n\n"
           "\t" +
           p + " completion fish > ~/.config/fish/completions/" + p +
           ".fish\n\n"
           "You will need to start a new shell for this setup to take effect.\n"},
      {"powershell", "powershell",
       "Generate the autocompletion script for powershell.\n\n"
       "To load completions in your current shell session:\n\n"
       "\t" +
           p +
           " completion powershell | Out-String | Invoke-Expression\n\n"
           "To load completions for every new session, add the output of the above command\n"
           "to your powershell profile.\n"},
  };
}

// The program name in a field of 36 characters, as the scripts' first lines show it; a longer
// name is not cut.
std::string paddedName(const std::string& program) {
  std::size_t characters = 0;
  for (std::size_t pos = 0; pos < program.size(); pos += decodeRune(program, pos).size) ++characters;
  return program + std::string(characters < 36 ? 36 - characters : 0, ' ');
}

// The program name as fish allows it in function and variable names.
std::string fishIdentifier(std::string program) {
  std::replace_if(
      program.begin(), program.end(), [](char c) { return c == '-' || c == ':'; }, '_');
  return program;
}

// The script template with its placeholders ({{PROGRAM}} and the like) filled in, in one pass
// over the template, so a value is never read as a placeholder itself. "{{" that starts no known
// placeholder stays as it is.
std::string fillTemplate(std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  out.reserve(text.size() + 1024);
  std::size_t pos = 0;
  for (std::size_t open; (open = text.find("{{", pos)) != std::string_view::npos;) {
    out.append(text, pos, open - pos);
    pos = open + 2;
    out += "{{";
    for (const auto& [name, value] : values) {
      if (text.substr(open).starts_with("{{" + name + "}}")) {
        out.resize(out.size() - 2);
        out += value;
        pos = open + name.size() + 4;
        break;
      }
    }
  }
  out.append(text.substr(pos));
  return out;
}

std::string_view scriptTemplate(const std::string& shell) {
  if (shell == "bash") return scripts::bash;
  if (shell == "zsh") return scripts::zsh;
  if (shell == "fish") return scripts::fish;
  return scripts::powershell;
}

// Prints the script of the shell the command is named after, for the program at the root.
Result printScript(Command& cmd, const std::vector<std::string>&) {
  const std::string program = cmd.root().name();
  const std::string request =
      cmd.flagBool("no-descriptions") ? kCompleteNoDescCommandName : kCompleteCommandName;
  const std::string script =
      fillTemplate(scriptTemplate(cmd.name()), {
                                                   {"PROGRAM_PADDED", paddedName(program)},
                                                   {"PROGRAM_IDENT", fishIdentifier(program)},
                                                   {"PROGRAM", program},
                                                   {"REQUEST", request},
                                               });
  cmd.out() << script;
  return flushOutput(cmd);
}

// Nothing to offer after these commands, and no file names either.
Completions noFileCompletion(Command&, const std::vector<std::string>&, const std::string&) {
  return {{}, kDirectiveNoFileComp};
}

}  // namespace

void attachCompletionCommand(Command& root) {
  if (root.children.empty() || root.findChild("completion")) return;
  const std::string program = root.name();
  auto completion = std::make_unique<Command>();
  completion->use = "completion";
  completion->shortText = "Generate the autocompletion script for the specified shell";
  completion->longText = "Generate the autocompletion script for " + program +
                         " for the specified shell.\n"
                         "See each sub-command's help for details on how to use the generated script.\n";
  completion->args = noArgs;
  completion->candidates = noFileCompletion;
  for (const Shell& shell : shells(program)) {
    auto child = std::make_unique<Command>();
    child->use = shell.name;
    child->shortText = std::string("Generate the autocompletion script for ") + shell.shortName;
    child->longText = shell.longText;
    child->args = noArgs;
    child->candidates = noFileCompletion;
    child->disableFlagsInUseLine = std::string(shell.name) == "bash";
    child->flags.addBool("no-descriptions", "", false, "disable completion descriptions");
    child->run = printScript;
    completion->add(std::move(child));
  }
  root.add(std::move(completion));
}

}  // namespace cli
