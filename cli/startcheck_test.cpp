/*
 * Checks that only the exact parent name explorer.exe stops the run: other letter case, a trailing
 * blank, another shell, an empty name and no name all let it go on, with no text and no pause.
 */
#include "cli/startcheck.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(StartCheck, StopsOnlyWhenStartedByTheDesktopShell) {
  struct Case {
    std::optional<std::string> parent;
    bool stops;
  };
  const Case cases[] = {
      {"explorer.exe", true},   {"Explorer.exe", false}, {"cmd.exe", false},
      {"explorer.exe ", false}, {std::nullopt, false},   {"", false},
  };
  for (const Case& c : cases) {
    int pauses = 0;
    std::string written;
    Output err(&written);
    platform::StartCheck check{[&] { return c.parent; }, [&] { ++pauses; }};
    std::optional<int> status = runStartCheck(check, err);
    EXPECT_EQ(status, c.stops ? std::optional<int>(1) : std::nullopt) << c.parent.value_or("(none)");
    EXPECT_EQ(pauses, c.stops ? 1 : 0);
    // Flushing moves the buffered notice into written so it can be compared.
    err.flush();
    EXPECT_EQ(
        written,
        c.stops ? "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n" : "");
  }
}

}  // namespace
}  // namespace cli
