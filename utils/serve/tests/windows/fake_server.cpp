// Stands in for the server in the launcher's tests on Windows, where the
// POSIX tests' shell script cannot run: writes the folder it was started
// from, its argument count and arguments into %RECORD%/args and the
// configuration it was given into %RECORD%/config, then ends with
// %FAKE_STATUS%.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("RECORD");
  const char* status = std::getenv("FAKE_STATUS");
  if (record == nullptr) {
    return 125;
  }
  std::ofstream args(std::string(record) + "/args", std::ios::binary);
  args << std::filesystem::path(argv[0]).parent_path().filename().string() << "\n"
       << argc - 1 << "\n";
  for (int i = 1; i < argc; ++i) {
    args << argv[i] << "\n";
  }
  if (argc > 3) {
    std::ifstream config(argv[3], std::ios::binary);
    std::ostringstream text;
    text << config.rdbuf();
    std::ofstream(std::string(record) + "/config", std::ios::binary) << text.str();
  }
  return status != nullptr ? std::atoi(status) : 0;
}
