/*
 * Tests the subcommand search on one small tree, built anew for every case so that one search's
 * calledAs stays out of the next: which command a word list reaches and what remains, the
 * unknown-command message with its suggestions, and the first word tried as a child's name.
 */
#include "cli/search.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

Handler noop() {
  return [](Command&, const std::vector<std::string>&) -> Result { return std::nullopt; };
}

// secrex's shape: global flags, a command with a boolean flag, a hidden one and one with aliases.
std::unique_ptr<Command> tree() {
  // The root gets no argument rule, so a leftover word that could name a subcommand makes
  // findCommand fail at the root instead of passing the word on.
  auto root = std::make_unique<Command>();
  root->use = "secrex";
  root->persistentFlags.addString("addr", "a", "", "");
  root->persistentFlags.addString("token", "t", "", "");
  for (const char* use : {"read <path>", "write <path> <key> [value]", "docs", "generate-fig-spec"}) {
    auto child = std::make_unique<Command>();
    child->use = use;
    child->run = noop();
    // docs alone keeps no argument rule; as it is not the root, the search still leaves it any
    // words.
    if (child->name() != "docs") child->args = minimumArgs(0);
    Command& added = root->add(std::move(child));
    if (added.name() == "read") added.flags.addBool("shell", "s", false, "");
    if (added.name() == "docs") added.hidden = true;
    if (added.name() == "generate-fig-spec") added.aliases = {"genFigSpec"};
  }
  return root;
}

TEST(Search, FindsTheCommandAndSkipsFlagsAndTheirValues) {
  struct Case {
    std::vector<std::string> args;
    std::string target;
    std::vector<std::string> rest;
  };
  // Trace of the third case: -a is the root's string shorthand, so it takes h; read is then found
  // and only that word is erased, leaving -a, h and x.
  const Case cases[] = {
      {{}, "secrex", {}},
      {{"read", "x"}, "read", {"x"}},
      {{"-a", "h", "read", "x"}, "read", {"-a", "h", "x"}},
      {{"--addr=h", "read", "x"}, "read", {"--addr=h", "x"}},
      {{"read", "-s", "x"}, "read", {"-s", "x"}},
      {{"-h", "read"}, "secrex", {"-h", "read"}},  // unknown while searching: takes "read" as its value
      {{"--", "read", "x"}, "secrex", {"--", "read", "x"}},
      {{"read", "--", "-x"}, "read", {"--", "-x"}},
      {{"genFigSpec"}, "generate-fig-spec", {}},
      {{"docs", "any", "words"}, "docs", {"any", "words"}},
  };
  for (const Case& c : cases) {
    auto root = tree();
    SearchResult found = findCommand(*root, c.args);
    ASSERT_FALSE(found.error) << found.error->message;
    EXPECT_EQ(found.target->name(), c.target);
    EXPECT_EQ(found.rest, c.rest);
  }
}

TEST(Search, AWordThatNamesNoCommandIsAnErrorWithSuggestions) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Traces: -s is read's own flag and unknown at the root, so it takes read as its value and
  // secret/app is left; -st is longer than two characters, so it is skipped alone; wirte is two
  // substitutions from write, within the limit of 2.
  const Case cases[] = {
      {{"rea"}, "unknown command \"rea\" for \"secrex\"\n\nDid you mean this?\n\tread\n"},
      {{"wirte", "a"}, "unknown command \"wirte\" for \"secrex\"\n\nDid you mean this?\n\twrite\n"},
      {{"READ"}, "unknown command \"READ\" for \"secrex\"\n\nDid you mean this?\n\tread\n"},
      {{"gen"}, "unknown command \"gen\" for \"secrex\"\n\nDid you mean this?\n\tgenerate-fig-spec\n"},
      {{"doc"}, "unknown command \"doc\" for \"secrex\""},        // hidden commands are never suggested
      {{"genFig"}, "unknown command \"genFig\" for \"secrex\""},  // nor aliases
      {{"-s", "read", "secret/app"}, "unknown command \"secret/app\" for \"secrex\""},
      {{"--version", "read", "x"}, "unknown command \"x\" for \"secrex\""},
      {{"-st", "tok", "read"}, "unknown command \"tok\" for \"secrex\""},  // a group takes no value
      {{"x", "read"}, "unknown command \"x\" for \"secrex\""},
  };
  for (const Case& c : cases) {
    auto root = tree();
    SearchResult found = findCommand(*root, c.args);
    ASSERT_TRUE(found.error) << c.message;
    EXPECT_EQ(found.error->message, c.message);
    // The search stopped at the root, so the root is the target even on failure.
    EXPECT_EQ(found.target, root.get());
  }
}

TEST(Search, FirstCommandWord) {
  auto root = tree();
  // -t takes x as its value, so __complete comes first although no child has that name.
  EXPECT_EQ(firstCommandWord(*root, {"-t", "x", "__complete", "read"}), "__complete");
  EXPECT_EQ(firstCommandWord(*root, {"read", "__complete"}), "read");
  EXPECT_EQ(firstCommandWord(*root, {"--", "__complete"}), std::nullopt);
  EXPECT_EQ(firstCommandWord(*root, {"-", ""}), std::nullopt);
}

}  // namespace
}  // namespace cli
