#include "cli/startcheck.h"

#include <gtest/gtest.h>

#include <sstream>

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
    std::ostringstream err;
    StartCheck check{[&] { return c.parent; }, [&] { ++pauses; }};
    std::optional<int> status = runStartCheck(check, err);
    EXPECT_EQ(status, c.stops ? std::optional<int>(1) : std::nullopt) << c.parent.value_or("(none)");
    EXPECT_EQ(pauses, c.stops ? 1 : 0);
    EXPECT_EQ(
        err.str(),
        c.stops ? "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n" : "");
  }
}

}  // namespace
}  // namespace cli
