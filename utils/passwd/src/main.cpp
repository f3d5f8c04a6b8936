/*
 * Turns passwords into Argon2id hashes on standard output: either one password typed twice at
 * hidden prompts, or one for each line of standard input. main parses the arguments, prepares the
 * hashing library and hands over to one of the two modes, whose return value becomes the exit
 * status. Input errors go to standard error through report. A password that was hashed is wiped
 * before its hash is written.
 */
#include <sodium.h>
#include <unistd.h>

#include <string>

#include "common/cli.hpp"
#include "common/platform.hpp"
#include "common/secret.hpp"
#include "common/terminal.hpp"
#include "common/utf8.hpp"
#include "line_reader.hpp"
#include "password_hash.hpp"

namespace {

struct Args {
  bool from_stdin = false;

  static common::cli::Command command() {
    common::cli::Command command{
        .name = "vessun-passwd", .about = "A password tool for Vessun", .version = "3.0.0-rc.11"};
    command.args.push_back(
        {.id = "stdin",
         .long_name = "stdin",
         .short_name = 's',
         .help = "Read passwords from stdin (one password per line) instead of prompting the user",
         .arity = common::cli::Arity::None});
    return command;
  }
};

// Output that cannot be written ends the process here, so a caller does not take a missing hash
// for success.
void write_output(std::string_view text) {
  auto written = common::write_all(STDOUT_FILENO, text);
  if (!written.ok()) {
    common::fatal("failed to write output", written.error().message);
  }
}

void report(std::string_view what, std::string_view error) {
  std::string line;
  line.append(what).append(": ").append(error).append("\n");
  (void)common::write_all(STDERR_FILENO, line);
}

common::Result<common::Secret> prompt(std::string_view text) {
  auto entered = common::terminal::read_hidden_line(text);
  if (entered.ok() && !common::utf8::is_valid(entered.value().view())) {
    return common::Error{"stream did not contain valid UTF-8"};
  }
  return entered;
}

void forget(common::Secret& password) { ::sodium_memzero(password.data(), password.size()); }

int prompt_and_hash() {
  auto password = prompt("Password: ");
  if (!password.ok()) {
    report("Error reading password", password.error().message);
    return 1;
  }
  auto confirmation = prompt("Confirm password: ");
  if (!confirmation.ok()) {
    report("Error reading password confirmation", confirmation.error().message);
    return 1;
  }
  const std::string_view first = password.value().view();
  const std::string_view second = confirmation.value().view();
  // sodium_memcmp takes one length for both sides, so the sizes must agree first. It compares in
  // constant time; two empty entries match without the call.
  const bool same =
      first.size() == second.size() &&
      (first.empty() || ::sodium_memcmp(first.data(), second.data(), first.size()) == 0);
  forget(confirmation.value());
  if (!same) {
    forget(password.value());
    (void)common::write_all(STDERR_FILENO, "Passwords don't match!\n");
    return 1;
  }
  // first still looks into password, which is why password is wiped after this line and not
  // together with the confirmation.
  const std::string hash = passwd::generate_password_hash(first);
  forget(password.value());
  write_output("The generated password hash: " + hash +
               "\nRefer to the Vessun configuration documentation for information on how to "
               "configure the users with passwords\n");
  return 0;
}

int hash_stdin_lines() {
  passwd::LineReader reader(STDIN_FILENO);
  for (;;) {
    auto line = reader.next_line();
    if (!line.ok()) {
      report("Error reading password", line.error().message);
      return 1;
    }
    if (!line.value()) {
      return 0;
    }
    common::Secret& password = *line.value();
    const std::string hash = passwd::generate_password_hash(password.view());
    forget(password);
    // Written line by line, so the hashes of earlier lines are already out when a later line
    // fails.
    write_output(hash + "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  common::install_fatal_handlers();
  const common::cli::Matches matches = common::cli::parse_or_exit(Args::command(), argc, argv);
  const Args args{.from_stdin = matches.flag("stdin")};
  // Must come before either mode, as both need the library.
  passwd::init_hashing();
  return args.from_stdin ? hash_stdin_lines() : prompt_and_hash();
}
