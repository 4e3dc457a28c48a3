// Fuzzes the command line: any bytes become a list of arguments for
// parse_options, whose outcome must equal that of a small independent model of
// the option table (run, quit, or refused with the right message last).
//
// Input: the arguments after the program name, separated by NUL bytes; an
// empty input is no arguments at all.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/option_text.h"

namespace {

// The starting values are the expected result of a command line with no arguments. Messages are
// kept fully formatted, newline included, because the final check compares them as whole strings.
struct Model {
  OptionAction action = OPTIONS_RUN;
  int screen_w = 640, screen_h = 480;
  bool fullscreen = false;
  long rate = 44100;
  std::vector<std::string> messages;
};

// Formats in two passes: the first snprintf only measures, the second writes. The extra byte holds
// the terminating NUL that snprintf adds, and pop_back drops it so that the text compares equal to
// a plain string.
std::string with_argument(const char* format, const std::string& argument) {
  const int size = std::snprintf(nullptr, 0, format, argument.c_str());
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, argument.c_str());
  text.pop_back();
  return text;
}

// Changing the action also ends the loop in expected_outcome before the next argument, which keeps
// a refusal's message the last one in the list.
void refuse(Model& model, const char* format, const std::string& argument) {
  model.action = OPTIONS_REFUSED;
  model.messages.push_back(with_argument(format, argument));
}

// The six characters isspace accepts in the C locale, spelled out so that neither the locale nor a
// negative char can affect the answer.
bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The rate after "-s", read by hand rather than with the library routine the
// parser uses: blanks, an optional sign, digits, and anything after ignored.
void read_rate(Model& model, const std::string& argument) {
  // Starts past "-s"; the caller has already matched both characters, so index 2 is at most the
  // argument's size.
  std::size_t i = 2;
  while (i < argument.size() && is_c_space(argument[i])) ++i;
  bool negative = false;
  if (i < argument.size() && (argument[i] == '+' || argument[i] == '-'))
    negative = argument[i++] == '-';
  // Reached by "-s", "-s  " and "-sabc", and also by "-s+-5", since only one sign is taken.
  if (i >= argument.size() || !is_digit(argument[i])) {
    refuse(model, "Invalid audio frequency setting '%s'.\n", argument);
    return;
  }
  // Clamping after each digit keeps the next value * 10 within a 64-bit long however many digits
  // follow; once at CAP, the value stays there.
  constexpr long CAP = 1L << 40;  // anything this large is refused anyway
  long value = 0;
  for (; i < argument.size() && is_digit(argument[i]); ++i)
    value = std::min(CAP, value * 10 + (argument[i] - '0'));
  if (negative) value = -value;
  // The sign is applied first, so "-s-44100" becomes -44100 and fails the lower bound. 268435455
  // is the largest rate that passes.
  if (value < 100 || value >= 268435456) {
    refuse(model,
           "Unusable audio frequency '%s', must be at least 100 and below "
           "268435456 Hz.\n",
           argument);
    return;
  }
  // This is only a warning: "-s7999" adds the message, yet the action stays OPTIONS_RUN and the
  // rate becomes 7999.
  if (value < 8000 || value > 96000)
    model.messages.push_back("Unsupported audio frequency " + std::to_string(value) +
                             " Hz, must be 8000 < x < 96000.\n");
  model.rate = value;
}

// Only the character after "-v" counts, so "-v1x" means the same as "-v1". A bare "-v" yields NUL,
// which matches no size and is refused.
void read_video(Model& model, const std::string& argument) {
  const char size = argument.size() > 2 ? argument[2] : '\0';
  if (size == '0') model.screen_w = 320, model.screen_h = 200;
  else if (size == '1') model.screen_w = 640, model.screen_h = 480;
  else if (size == '2') model.screen_w = 1280, model.screen_h = 720;
  else refuse(model, "Invalid video option '%s'.\n", argument);
}

// Reads from left to right and stops after the first quit or refusal, so later arguments leave no
// message. When a setting is repeated, the last one wins.
Model expected_outcome(const std::vector<std::string>& arguments) {
  Model model;
  for (const std::string& argument : arguments) {
    if (model.action != OPTIONS_RUN) break;
    if (argument.empty() || argument[0] != '-') {
      refuse(model, "Invalid argument '%s'.\n", argument);
      continue;
    }
    const char letter = argument.size() > 1 ? argument[1] : '\0';
    // Only the first letter selects the option: "-help" quits. A lone "-" gives NUL and falls
    // through to the refusal.
    if (letter == 'h' || letter == '?') model.action = OPTIONS_QUIT;
    else if (letter == 'f') model.fullscreen = true;
    else if (letter == 's') read_rate(model, argument);
    else if (letter == 'v') read_video(model, argument);
    else refuse(model, "Invalid option '%s'.\n", argument);
  }
  return model;
}

// Each NUL separates two arguments, so n NULs give n + 1 of them, empty ones included: a single
// NUL byte becomes two empty arguments.
std::vector<std::string> split_arguments(const uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  if (size == 0) return arguments;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  arguments.push_back(current);
  return arguments;
}

// Backslash is escaped too, so a printed \x always stands for an escaped byte. The unsigned char
// keeps bytes from 128 up at two hex digits.
void print_escaped(const std::string& text) {
  for (const unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '\\') std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02x", c);
  }
}

void print_messages(const char* label, const std::vector<std::string>& messages) {
  for (const std::string& message : messages) {
    std::fprintf(stderr, "%s: ", label);
    print_escaped(message);
    std::fputc('\n', stderr);
  }
}

// The messages of the arguments parse_options read, rebuilt from argv.
std::vector<std::string> messages_of(const Options& options, const char* const* argv) {
  std::vector<std::string> messages;
  // Starts at 1 to skip the program name; the inclusive bound treats arguments_read as a count of
  // the arguments after it.
  for (int i = 1; i <= options.arguments_read; ++i) {
    std::string text = option_message_text(argv[i]);
    if (!text.empty()) messages.push_back(std::move(text));
  }
  return messages;
}

// Aborting is what makes the fuzzer report the input as a crash and keep it.
[[noreturn]] void mismatch(const std::vector<std::string>& arguments, const char* what,
                           const Options& got, const std::vector<std::string>& got_messages,
                           const Model& want) {
  std::fprintf(stderr, "parse_options disagrees with the option table (%s)\nargs:", what);
  for (const std::string& argument : arguments) {
    std::fputs(" [", stderr);
    print_escaped(argument);
    std::fputc(']', stderr);
  }
  std::fprintf(stderr, "\naction: got %d, want %d\n", got.action, want.action);
  print_messages("got", got_messages);
  print_messages("want", want.messages);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = split_arguments(data, size);

  // Every argument in a heap block of exactly its length plus the NUL, and the
  // vector itself exactly argc long, so any read past either is caught.
  std::vector<std::unique_ptr<char[]>> storage;
  const std::size_t argc = arguments.size() + 1;
  auto argv = std::make_unique<const char*[]>(argc);
  storage.push_back(std::make_unique<char[]>(6));
  std::copy_n("8k624", 6, storage.back().get());
  // The pointer stays valid as storage grows, because the vector moves the unique_ptrs and not the
  // blocks they own.
  argv[0] = storage.back().get();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    storage.push_back(std::make_unique<char[]>(arguments[i].size() + 1));
    std::copy_n(arguments[i].c_str(), arguments[i].size() + 1, storage.back().get());
    argv[i + 1] = storage.back().get();
  }

  const Options got = parse_options(static_cast<int>(argc), argv.get());
  const std::vector<std::string> got_messages = messages_of(got, argv.get());
  const Model want = expected_outcome(arguments);

  if (got.action != want.action) mismatch(arguments, "outcome", got, got_messages, want);
  if (got_messages != want.messages)
    mismatch(arguments, "messages", got, got_messages, want);
  // Settings are compared only for a run; after a quit or a refusal, the action and messages alone
  // must agree.
  if (want.action == OPTIONS_RUN &&
      (got.screen_w != want.screen_w || got.screen_h != want.screen_h ||
       got.full_screen != want.fullscreen || got.rate != want.rate))
    mismatch(arguments, "settings", got, got_messages, want);
  return 0;
}
