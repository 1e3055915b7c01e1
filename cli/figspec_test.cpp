// Tests of the Fig spec generator on trees and records that the program's own tree does not
// have: quotes and line breaks in descriptions, hidden flags, persistent flags below the root,
// list defaults, and every optional key of the writer.
#include "cli/figspec.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// Each case pairs a raw description with its expected form: double and single quotes both gain a
// backslash and every line break becomes one blank, so "two\nlines\n" keeps its length and ends in
// a blank, while backslashes and tabs pass through unchanged.
TEST(FigSpecGenerator, DescriptionsEscapeQuotesAndFlattenLineBreaks) {
  struct Case {
    std::string text;
    std::string sanitized;
  };
  // The last case applies all three rules in one string, showing that each character is handled in
  // place and in order.
  const Case cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"it's", "it\\'s"},
      {"two\nlines\n", "two lines "},
      {"back\\slash\tand tab", "back\\slash\tand tab"},  // left alone
      {"'\"\n", "\\'\\\" "},
  };
  // Streaming the input after the check names the failing case when an expectation breaks.
  for (const Case& c : cases) EXPECT_EQ(sanitizeFigDescription(c.text), c.sanitized) << c.text;
}

// The writer puts each key in a fixed order, with isRequired after args, and ends every list item
// with a comma. It leaves out empty vectors, defaults and templates, so "path" shows only its
// name. A command's names always form an array, while the spec's name is a plain string.
TEST(FigSpecGenerator, WriterPutsEveryOptionalKeyInItsPlace) {
  FigArgument file{"file", "a.txt", {"filepaths", "folders"}};
  FigOption option{{"--in", "-i"}, "read \"it\"", true, true, true, true, {file}};
  // The names are listed aliases first, so "g" is written before "get"; the line break in the
  // description comes out as a blank.
  FigCommand sub{{"g", "get"}, "it's\nhere", true, {}, {option}, {FigArgument{"path", "", {}}}};
  FigSpec spec{"prog", "the \"prog\"", {sub}, {}, {FigArgument{"x", "", {"folders"}}}};
  EXPECT_EQ(
      writeFigSpec(spec),
      "const completionSpec: Fig.Spec = {name: \"prog\",description: \"the \\\"prog\\\"\","
      "subcommands: [{name: [\"g\",\"get\",],description: \"it\\'s here\",hidden: true,"
      "options: [{name: [\"--in\",\"-i\",],description: \"read \\\"it\\\"\",isPersistent: true,hidden: true,"
      "isRepeatable: true,args: [{name: \"file\",default: \"a.txt\",template: "
      "[\"filepaths\",\"folders\",],},],"
      "isRequired: true,},],args: [{name: \"path\",},],},],"
      "args: [{name: \"x\",template: [\"folders\",],},],}; export default completionSpec;");
}

// Own flags before persistent ones, each group by name; the spec command, help commands and
// hidden commands (unless asked for) stay out; a "[]" default is no default.
TEST(FigSpecGenerator, BuildsFromAnyTree) {
  Command root;
  root.use = "prog";
  root.shortText = "Prog";
  root.flags.addBool("zeta", "z", false, "own");
  // A "[]" default is treated as no default, so --list gets args with a name but no default key.
  root.persistentFlags.addString("list", "", "[]", "a list");
  auto child = std::make_unique<Command>();
  // Only the first word of use becomes the name; the "<x>" in it adds no args to the entry.
  child->use = "child <x>";
  child->aliases = {"c"};
  child->shortText = "Child";
  child->persistentFlags.addString("b", "", "", "persistent b");
  // The hidden flag is still listed, with hidden: true. Being own, --a comes before the persistent
  // --b.
  child->flags.addString("a", "", "dflt", "own a").hidden = true;
  auto grandchild = std::make_unique<Command>();
  grandchild->use = "leaf";
  grandchild->shortText = "Leaf";
  // The leaf gets no options entry: child's persistent --b is written only on child, and root's
  // persistent --list only on the root.
  child->add(std::move(grandchild));
  root.add(std::move(child));
  auto secret = std::make_unique<Command>();
  secret->use = "secret";
  secret->shortText = "Secret";
  secret->hidden = true;
  root.add(std::move(secret));
  // This command is dropped because its whole use string equals the specCommandUse passed in
  // below.
  auto spec = std::make_unique<Command>();
  spec->use = "print-spec now";
  spec->shortText = "Spec";
  root.add(std::move(spec));
  // This user-added help command does not appear; the generated help entry takes its place.
  auto help = std::make_unique<Command>();
  help->use = "help";
  help->shortText = "Help";
  root.add(std::move(help));

  const std::string head =
      "const completionSpec: Fig.Spec = {name: \"prog\",description: \"Prog\",subcommands: [";
  const std::string childEntry =
      "{name: [\"c\",\"child\",],description: \"Child\",subcommands: [{name: [\"leaf\",],description: "
      "\"Leaf\",},],"
      "options: [{name: [\"--a\",],description: \"own a\",hidden: true,args: [{name: \"a\",default: "
      "\"dflt\",},],},"
      "{name: [\"--b\",],description: \"persistent b\",isPersistent: true,args: [{name: \"b\",},],},],},";
  // The generated help entry lists every listed command again, down to the leaf, with names and
  // descriptions only.
  const std::string helpHead = "{name: [\"help\",],description: \"Help about any command\",subcommands: [";
  const std::string childNames =
      "{name: [\"c\",\"child\",],description: \"Child\",subcommands: [{name: [\"leaf\",],description: "
      "\"Leaf\",},],},";
  // The --help flag comes last among the root's options and is persistent, although the test never
  // adds it.
  const std::string tail =
      "],},],options: [{name: [\"--zeta\",\"-z\",],description: \"own\",},"
      "{name: [\"--list\",],description: \"a list\",isPersistent: true,args: [{name: \"list\",},],},"
      "{name: [\"--help\",\"-h\",],description: \"Display help\",isPersistent: true,},],}; export default "
      "completionSpec;";
  const std::string secretEntry = "{name: [\"secret\",],description: \"Secret\",hidden: true,},";

  EXPECT_EQ(writeFigSpec(buildFigSpec(root, false, "print-spec now")),
            head + childEntry + helpHead + childNames + tail);
  // With includeHidden, the secret command shows up twice: once among the root's subcommands and
  // once under help.
  EXPECT_EQ(writeFigSpec(buildFigSpec(root, true, "print-spec now")),
            head + childEntry + secretEntry + helpHead + childNames + secretEntry + tail);
}

}  // namespace
}  // namespace cli
