// Writes a configuration text of about the requested size to standard
// output, the same text for the same seed. The realistic shape mixes every
// construct a hand-written configuration uses; the pathological shape is a
// long run of top-level directives whose arguments are all words, the case
// where a naive host-header look-ahead turns quadratic.
//
//   vessun-bench-gen-config --bytes 1000000 --seed 7 > in.conf
//   vessun-bench-gen-config --bytes 0 --seed 1 --pathological > worst.conf

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "common/platform.hpp"

namespace {

// The pathological text has this fixed number of lines, whatever --bytes says.
constexpr std::size_t kPathologicalDirectives = 100000;

// Joins texts; "literal" + std::string trips a false -Wrestrict in g++ 12.
template <class... Parts>
std::string cat(const Parts&... parts) {
  // The fold appends the parts from left to right. Each part must convert to a string_view, so
  // numbers have to be turned into text by the caller first.
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// All builders share one random engine and append to one buffer. Any added, removed or reordered
// draw therefore changes everything after it for a given seed. realistic() and pathological() move
// the buffer out at the end, so a generator is meant to produce one text.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  std::string realistic(std::size_t bytes);
  std::string pathological();

 private:
  // Yields 0 to n - 1, so n must not be 0. The engine's sequence is fixed by the C++ standard,
  // while the results of the standard distributions may differ between libraries.
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  // pick(100) gives 0 to 99, so chance(8) holds for the eight values 0 to 7. It uses up a draw
  // whichever way it falls.
  bool chance(unsigned percent) { return pick(100) < percent; }
  std::string number(std::size_t limit) { return std::to_string(pick(limit)); }
  // The array length is deduced, so a table can grow without a change here, though that alters the
  // text produced for a seed.
  template <std::size_t N>
  std::string_view one_of(const std::string_view (&items)[N]) {
    return items[pick(N)];
  }

  void line(int depth, std::string_view text);
  void blank() { out_ += '\n'; }
  void global_block();
  void snippet(std::size_t index);
  void match_block(std::size_t index);
  void host_block(std::size_t index);
  void directive(int depth);
  void proxy_block(int depth);
  std::string host_pattern(std::size_t index);
  std::string argument();

  std::mt19937_64 random_;
  std::string out_;
};

constexpr std::string_view kWords[] = {"on",     "off",   "auto",  "gzip", "br",   "zstd",
                                       "strict", "lax",   "none",  "all",  "GET",  "POST",
                                       "json",   "plain", "index", "html", "deny", "allow"};
constexpr std::string_view kNames[] = {
    "root",       "index",        "encode",    "log_level",     "max_body",  "timeout",
    "try_files",  "file_server",  "header",    "respond",       "redirect",  "rewrite",
    "basic_auth", "tls",          "bind",      "cache_control", "keepalive", "compression",
    "access_log", "request_body", "error_page"};
constexpr std::string_view kPaths[] = {"/var/www/html", "/srv/site",          "/etc/vessun/certs",
                                       "/api/v1/*",     "/static/assets",     "C:\\sites\\main",
                                       "/index.html",   "/var/log/access.log"};
constexpr std::string_view kVariables[] = {"request.path", "request.method", "request.host",
                                           "client.ip", "request.header.user_agent"};
constexpr std::string_view kComments[] = {
    "# keep this in step with the load balancer", "# TODO: tighten after the migration",
    "# see the operations handbook", "# cached for a day", "# staging only"};

// Only the start of the text is indented; a text with a line feed inside must bring the
// indentation of its later lines itself.
void Generator::line(int depth, std::string_view text) {
  out_.append(static_cast<std::size_t>(depth) * 4, ' ');
  out_ += text;
  out_ += '\n';
}

// Twelve equally likely forms, the default standing for a roll of 11. Forms that contain spaces
// are quoted, so that each result stays one argument.
std::string Generator::argument() {
  switch (pick(12)) {
    case 0:
      return std::string(one_of(kWords));
    case 1:
      return std::string(one_of(kPaths));
    case 2:
      return number(100000);
    case 3:
      return cat(number(100), ".", number(1000));
    case 4:
      return cat("\"", one_of(kWords), " value ", number(1000), "\"");
    case 5:
      return cat("\"prefix-{{ ", one_of(kVariables), " }}-suffix\"");
    case 6:
      // With the word gzip this gives r"^/(gzip|x)/(.*)\.php$", a raw string whose backslash
      // stands for itself.
      return cat("r\"^/(", one_of(kWords), "|x)/(.*)\\.php$\"");
    case 7:
      return cat("10.", number(256), ".", number(256), ".1:", number(65536));
    case 8:
      return chance(50) ? "true" : "false";
    case 9:
      return cat("-", number(1000));
    case 10:
      return cat("[::1]:", number(65536));
    default:
      return "\"tab\\there \\\"quoted\\\" \\\\ back\"";
  }
}

void Generator::directive(int depth) {
  std::string text(one_of(kNames));
  // Between 0 and 3 arguments, so a bare directive name occurs too.
  const std::size_t args = pick(4);
  for (std::size_t i = 0; i < args; ++i) {
    text += ' ';
    text += argument();
  }
  if (chance(8)) {
    // A long argument list split over two lines.
    text += " \\\n";
    // line() indents only the first half, so the continuation gets its own indentation, eight
    // columns deeper: 12 spaces at depth 1.
    text.append(static_cast<std::size_t>(depth) * 4 + 8, ' ');
    text += argument();
  }
  // A semicolon is tried only when there is no comment, since after one it would be part of the
  // comment. It thus ends about 2.7 percent of directives (3 percent of the remaining 90).
  if (chance(10)) {
    text += ' ';
    text += one_of(kComments);
  } else if (chance(3)) {
    text += ';';
  }
  line(depth, text);
}

void Generator::proxy_block(int depth) {
  line(depth,
       cat("reverse_proxy http://10.", number(256), ".0.", number(256), ":", number(65536), " {"));
  // Two to five directives, all plain ones, so proxy blocks never nest in each other.
  const std::size_t n = 2 + pick(4);
  for (std::size_t i = 0; i < n; ++i) {
    directive(depth + 1);
  }
  line(depth + 1, cat("health_check /health ", number(60), ".", number(10)));
  line(depth, "}");
}

void Generator::global_block() {
  line(0, "# Global settings");
  line(0, "{");
  line(1, "log_level info");
  line(1, "admin localhost:2019");
  // The only random part of this block, 0 to 63, and the first draw of a realistic text.
  line(1, cat("workers ", number(64)));
  line(1, "storage file {");
  line(2, "root /var/lib/vessun");
  line(1, "}");
  line(0, "}");
  blank();
}

void Generator::snippet(std::size_t index) {
  line(0, cat("snippet common_", std::to_string(index), " {"));
  const std::size_t n = 2 + pick(5);
  for (std::size_t i = 0; i < n; ++i) {
    directive(1);
  }
  line(0, "}");
  blank();
}

// Writes one to three conditions. Variable, operator and operand are drawn independently, so a
// line such as "client.ip in 42" can appear: the text varies in form and need not make sense as a
// rule.
void Generator::match_block(std::size_t index) {
  static constexpr std::string_view kOperators[] = {"==", "!=", "~", "!~", "in"};
  if (chance(30)) {
    line(0, one_of(kComments));
  }
  line(0, cat("match rule_", std::to_string(index), " {"));
  const std::size_t n = 1 + pick(3);
  for (std::size_t i = 0; i < n; ++i) {
    std::string condition(one_of(kVariables));
    condition += ' ';
    condition += one_of(kOperators);
    condition += ' ';
    switch (pick(4)) {
      case 0:
        condition += cat("^/api/v", number(4), "/");
        break;
      case 1:
        condition += cat("\"", one_of(kWords), "\"");
        break;
      case 2:
        condition += number(600);
        break;
      default:
        condition += one_of(kWords);
    }
    line(1, condition);
    if (chance(20)) {
      line(1, "# dropped inside a match block");
    }
  }
  line(0, "}");
  blank();
}

std::string Generator::host_pattern(std::size_t index) {
  const std::string name = cat("site", std::to_string(index), ".example.com");
  switch (pick(6)) {
    case 0:
      return cat(name, ":", number(65536));
    case 1:
      return cat("www.", name, " ", name);
    case 2:
      return cat("*.", name);
    case 3:
      return cat("192.168.", number(256), ".", number(256), ":443");
    case 4:
      return cat("[2001:db8::", number(10000), "]:8443");
    default:
      return name;
  }
}

void Generator::host_block(std::size_t index) {
  if (chance(40)) {
    line(0, one_of(kComments));
  }
  line(0, cat(host_pattern(index), " {"));
  // Three to twelve entries; the blank lines and comments between them are extra and do not count.
  const std::size_t n = 3 + pick(10);
  for (std::size_t i = 0; i < n; ++i) {
    if (chance(12)) {
      blank();
    }
    if (chance(8)) {
      line(1, one_of(kComments));
    }
    // The second chance is rolled only if the first fails, so about 10 percent of entries are
    // proxy blocks, 7 percent routes and 83 percent plain directives.
    if (chance(10)) {
      proxy_block(1);
    } else if (chance(8)) {
      line(1, cat("route ", one_of(kPaths), " {"));
      directive(2);
      directive(2);
      line(1, "}");
    } else {
      directive(1);
    }
  }
  line(0, "}");
  blank();
}

std::string Generator::realistic(std::size_t bytes) {
  global_block();
  std::size_t index = 0;
  // The size is checked between blocks, so the text ends with a closed block at or past the
  // target. With a target of 0 the global block is still written.
  while (out_.size() < bytes) {
    // Of 20 rolls, one gives a snippet, two a match block and 17 a host block. They share one
    // index, so snippet and rule names are unique but have gaps.
    const std::size_t roll = pick(20);
    if (roll == 0) {
      snippet(index);
    } else if (roll < 3) {
      match_block(index);
    } else {
      host_block(index);
    }
    ++index;
  }
  // A member is not moved implicitly on return; without std::move the whole text would be copied.
  return std::move(out_);
}

std::string Generator::pathological() {
  for (std::size_t i = 0; i < kPathologicalDirectives; ++i) {
    // A line looks like "directive_0 gzip word417", with no brace or punctuation to end a run of
    // words early.
    out_ += cat("directive_", std::to_string(i), " ", one_of(kWords), " word", number(1000), "\n");
  }
  return std::move(out_);
}

// from_chars takes no leading space or sign for an unsigned value and reports overflow and empty
// text as errors. The end check rejects leftovers, as in "10k".
bool read_number(std::string_view text, std::uint64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

int usage() {
  std::fputs("usage: vessun-bench-gen-config --bytes N --seed S [--pathological]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t bytes = 0;
  std::uint64_t seed = 0;
  bool have_bytes = false;
  bool have_seed = false;
  bool pathological = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--pathological") {
      pathological = true;
    } else if ((arg == "--bytes" || arg == "--seed") && i + 1 < argc) {
      std::uint64_t& target = arg == "--bytes" ? bytes : seed;
      (arg == "--bytes" ? have_bytes : have_seed) = true;
      if (!read_number(argv[++i], target)) {
        return usage();
      }
    } else {
      return usage();
    }
  }
  // Both are required in either mode, even though the pathological text does not depend on the
  // size.
  if (!have_bytes || !have_seed) {
    return usage();
  }
  Generator generator(seed);
  const std::string text = pathological ? generator.pathological()
                                        : generator.realistic(static_cast<std::size_t>(bytes));
  // Descriptor 1 is standard output. fatal() does not return, so status 0 means that every byte
  // was written.
  auto written = common::write_all(1, text);
  if (!written.ok()) {
    common::fatal("Error writing stdout", written.error().message);
  }
  return 0;
}
