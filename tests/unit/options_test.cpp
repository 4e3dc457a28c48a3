// The command line: every row of the option table, the messages byte for byte,
// and the refused rates.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "shell/option_text.h"

namespace {

// The arguments of the last parse, whose messages joined() rebuilds.
std::vector<const char*> argv;

// Puts a program name at index 0, as main() would pass it, so the arguments under test start at
// index 1. The array is kept in the global argv because joined() reads it after the parse. The
// next parse replaces it, so call joined() on a result before parsing again.
Options parse_arguments(const std::vector<const char*>& arguments) {
  argv = {"8k624"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

Options parse(std::initializer_list<const char*> arguments) { return parse_arguments(arguments); }

// Asks for the text of each argument from 1 to arguments_read, in order, and strings the answers
// together. An argument with nothing to report adds an empty text.
std::string joined(const Options& options) {
  std::string all;
  for (int i = 1; i <= options.arguments_read; ++i) {
    all += option_message_text(argv[static_cast<std::size_t>(i)]);
  }
  return all;
}

// The message is the whole text expected from the parse, not just a part of it.
struct RefusedCase {
  std::vector<const char*> arguments;
  std::string message;
};

// Begins with the closing quote, so a row only adds the argument as typed. It has to stay above
// REFUSED_CASES, whose initializer reads it: globals in one source file are initialized in the
// order they are written.
const std::string UNUSABLE_RATE =
    "', must be at least 100 and below 268435456 Hz.\n";

// "Invalid" rows have no number right after -s, so "-s" followed by a separate "22050" is refused
// at "-s". "Unusable" rows do have a number, but out of range. 4294967296 is 2 to the 32nd, which
// would wrap to 0 in 32 bits, and the longest row does not fit in 64 bits either.
const std::vector<RefusedCase> REFUSED_CASES = {
    {{"-x", "-h"}, "Invalid option '-x'.\n"},
    {{"-"}, "Invalid option '-'.\n"},
    {{""}, "Invalid argument ''.\n"},
    {{"demo"}, "Invalid argument 'demo'.\n"},
    {{"-f", "v1"}, "Invalid argument 'v1'.\n"},
    {{"-s"}, "Invalid audio frequency setting '-s'.\n"},
    {{"-s", "22050"}, "Invalid audio frequency setting '-s'.\n"},
    {{"-sx44100"}, "Invalid audio frequency setting '-sx44100'.\n"},
    {{"-s+"}, "Invalid audio frequency setting '-s+'.\n"},
    {{"-v3"}, "Invalid video option '-v3'.\n"},
    {{"-v"}, "Invalid video option '-v'.\n"},
    {{"-vx", "-v9"}, "Invalid video option '-vx'.\n"},
    {{"-s99"}, "Unusable audio frequency '-s99" + UNUSABLE_RATE},
    {{"-s0"}, "Unusable audio frequency '-s0" + UNUSABLE_RATE},
    {{"-s-44100"}, "Unusable audio frequency '-s-44100" + UNUSABLE_RATE},
    {{"-s268435456"}, "Unusable audio frequency '-s268435456" + UNUSABLE_RATE},
    {{"-s4294967296"}, "Unusable audio frequency '-s4294967296" + UNUSABLE_RATE},
    {{"-s99999999999999999999999"},
     "Unusable audio frequency '-s99999999999999999999999" + UNUSABLE_RATE},
};

TEST(Options, RefusedArgumentsNameTheArgumentAsTypedAndStopTheReading) {
  for (const RefusedCase& c : REFUSED_CASES) {
    const Options options = parse_arguments(c.arguments);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(options.action, OPTIONS_REFUSED);
    // Comparing the whole text also shows where reading stopped: after "-vx", reading on to "-v9"
    // would add a second message.
    EXPECT_EQ(joined(options), c.message);
  }
}

TEST(Options, NoArgumentsGiveTheDefaults) {
  const Options options = parse({});
  EXPECT_EQ(options.action, OPTIONS_RUN);
  EXPECT_EQ(options.screen_w, 640);
  EXPECT_EQ(options.screen_h, 480);
  EXPECT_FALSE(options.full_screen);
  EXPECT_EQ(options.rate, 44100);
  EXPECT_EQ(joined(options), "");
}

TEST(Options, HelpEndsSilentlyWhateverFollows) {
  // The first element spells out its type so that the loop's list has one; the bare braces after
  // it are converted to that type.
  for (auto arguments : {std::vector<const char*>{"-h"}, {"-?"}, {"-help"},
                         {"-f", "-h"}, {"-h", "-x"}, {"-v2", "-?", ""}}) {
    const Options options = parse_arguments(arguments);
    // "-x" and "" are refused when they are read, so this result shows that nothing after the help
    // option was looked at.
    EXPECT_EQ(options.action, OPTIONS_QUIT);
    EXPECT_EQ(joined(options), "");
  }
}

TEST(Options, VideoModesAndTheLastOneWins) {
  // "-v1x" shows that text after the mode digit is ignored.
  struct Case { std::vector<const char*> arguments; int w, h; };
  const std::vector<Case> cases = {
      {{"-v0"}, 320, 200}, {{"-v1"}, 640, 480},  {{"-v2"}, 1280, 720},
      {{"-v1x"}, 640, 480}, {{"-v2", "-v0"}, 320, 200},
  };
  for (const Case& c : cases) {
    const Options options = parse_arguments(c.arguments);
    EXPECT_EQ(options.action, OPTIONS_RUN);
    EXPECT_EQ(options.screen_w, c.w);
    EXPECT_EQ(options.screen_h, c.h);
  }
}

TEST(Options, FullScreenIsNeverUndone) {
  EXPECT_TRUE(parse({"-f"}).full_screen);
  EXPECT_TRUE(parse({"-fullscreen"}).full_screen);
  // A switch that toggled would be off again after the second -f, and a mode option between the
  // two does not clear it either.
  EXPECT_TRUE(parse({"-f", "-v0", "-f"}).full_screen);
}

TEST(Options, RatesInsideTheUsualRangePassSilently) {
  // Both ends, 8000 and 96000, count as inside. A leading space or plus sign and trailing letters
  // are accepted, and "-s 44100" is one argument with a space in it.
  for (const char* argument : {"-s8000", "-s22050", "-s96000", "-s 44100",
                               "-s+48000", "-s11025Hz"}) {
    const Options options = parse({argument});
    EXPECT_EQ(options.action, OPTIONS_RUN) << argument;
    EXPECT_EQ(joined(options), "") << argument;
  }
  EXPECT_EQ(parse({"-s22050"}).rate, 22050);
  EXPECT_EQ(parse({"-s 44100"}).rate, 44100);
  EXPECT_EQ(parse({"-s11025Hz"}).rate, 11025);
  // With several rates the last one is used.
  EXPECT_EQ(parse({"-s8000", "-s48000"}).rate, 48000);
}

TEST(Options, UnusualRatesWarnAndAreStillUsed) {
  const Options low = parse({"-s7999"});
  EXPECT_EQ(low.action, OPTIONS_RUN);
  EXPECT_EQ(low.rate, 7999);
  EXPECT_EQ(joined(low),
            "Unsupported audio frequency 7999 Hz, must be 8000 < x < 96000.\n");

  // These are the lowest and highest usable rates; 99 and 268435456 are in REFUSED_CASES. Each
  // gives its own warning, although only the last is kept as the rate.
  const Options edges = parse({"-s100", "-s268435455"});
  EXPECT_EQ(edges.action, OPTIONS_RUN);
  EXPECT_EQ(edges.rate, 268435455);
  EXPECT_EQ(joined(edges),
            "Unsupported audio frequency 100 Hz, must be 8000 < x < 96000.\n"
            "Unsupported audio frequency 268435455 Hz, must be 8000 < x < "
            "96000.\n");
}

// An unusual rate does not stop the reading, so the bad argument after it is still reached, and
// its message must not displace the earlier warning.
TEST(Options, AWarningComesBeforeTheMessageOfALaterBadArgument) {
  const Options options = parse({"-s96001", "-q"});
  EXPECT_EQ(options.action, OPTIONS_REFUSED);
  EXPECT_EQ(joined(options),
            "Unsupported audio frequency 96001 Hz, must be 8000 < x < 96000.\n"
            "Invalid option '-q'.\n");
}

}  // namespace
