#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/cli.hpp"
#include "common/directory.hpp"
#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/process.hpp"
#include "common/temp_file.hpp"
#include "config.hpp"

namespace {

// The configuration holds the users' password hashes, so it is removed on
// every way out that this program controls, before the failure is reported.
[[noreturn]] void fail_after_creation(const std::string& config_path, std::string_view message,
                                      std::string_view error) {
  common::files::remove(config_path);
  common::fatal(message, error);
}

std::string server_path(const std::string& config_path) {
  auto own_path = common::process::executable_path();
  if (!own_path.ok()) {
    fail_after_creation(config_path, "Failed to get current executable path",
                        own_path.error().message);
  }
  std::string beside = common::process::parent_directory(own_path.value());
  if (beside.back() != '/') {
    beside += '/';
  }
  beside += common::process::executable_name("vessun");
  if (common::directory::status(beside).ok()) {
    return beside;
  }
  const char* path_value = std::getenv("PATH");
  auto found = common::process::find_in_path(common::process::executable_name("vessun"),
                                             path_value != nullptr ? path_value : "");
  if (!found) {
    fail_after_creation(config_path, "Failed to execute vessun", common::os_error_text(ENOENT));
  }
  return *found;
}

}  // namespace

int main(int argc, char** argv) {
  common::install_fatal_handlers();
  const serve::Cli cli =
      serve::Cli::from_matches(common::cli::parse_or_exit(serve::Cli::command(), argc, argv));
  const std::string config = serve::generate_config(cli);

  // From here a `kill` or a closed terminal must not end the launcher before
  // the server, or the file would stay behind and the server run on alone.
  common::process::TerminationForwarded terminations;
  auto directory = common::temporary_directory();
  if (!directory.ok()) {
    common::fatal("Failed to create temporary file", directory.error().message);
  }
  auto file = common::create_temporary_file(directory.value(), "vessun-serve-", ".conf");
  if (!file.ok()) {
    common::fatal("Failed to create temporary file", file.error().message);
  }
  const std::string& config_path = file.value().path;
  // The descriptor stays open until the process ends, as the server only
  // needs the path.
  auto written = common::write_all(file.value().fd, config);
  if (!written.ok()) {
    fail_after_creation(config_path, "Failed to write to temporary file", written.error().message);
  }

  const std::string program = server_path(config_path);
  // Ctrl+C is how a quick-start server is stopped; it must not end the
  // launcher before the server, or the file would stay behind.
  const common::process::InterruptsIgnored interrupts;
  auto child = common::process::spawn(program, {"run", "-c", config_path}, &interrupts.to_default(),
                                      &terminations.child_mask());
  if (!child.ok()) {
    fail_after_creation(config_path, "Failed to execute vessun", child.error().message);
  }
  terminations.forward_to(child.value());
  auto status = terminations.wait_for(child.value());
  if (!status.ok()) {
    fail_after_creation(config_path, "Failed to wait for vessun", status.error().message);
  }
  common::files::remove(config_path);
  if (const int signal_number = terminations.received(); signal_number != 0) {
    common::process::end_by_signal(signal_number);
  }
  common::process::exit_like(status.value());
}
