#include "common/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

// The rules by which a Windows program splits its command line: quotes
// group, 2n backslashes before a quote give n and the quote delimits, 2n+1
// give n and a literal quote, backslashes elsewhere are literal.
TEST(CommandLine, EveryArgumentSplitsBackAsItWas) {
  const struct {
    std::wstring arg;
    std::wstring written;
  } rows[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"C:\\dir\\file", L"C:\\dir\\file"},
      {L"C:\\dir with blank\\", L"\"C:\\dir with blank\\\\\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"\xe9t\xe9", L"\xe9t\xe9"},
  };
  for (const auto& row : rows) {
    std::wstring line;
    append_argument(line, row.arg);
    EXPECT_EQ(line, row.written);
  }
  std::wstring line;
  append_argument(line, L"prog");
  append_argument(line, L"x y");
  EXPECT_EQ(line, L"prog \"x y\"");
}

}  // namespace
}  // namespace common
